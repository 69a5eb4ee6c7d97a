#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::init {

/// The tool files the programs start, in the order the report names them.
extern const std::vector<std::string> kToolFiles;

/// Which of the board's tools a tool file stands for.
enum class ToolRole { Converter, Compiler };

/// The tool file's role by its name: ANS2MEC.EXE and ANS2MECP.EXE convert,
/// MECCA.EXE and MECCAP.EXE compile.
ToolRole roleOfToolFile(std::string_view name);

/// A /bin/sh wrapper that starts the board's tool (by absolute path) on the
/// run's file under the spelling the program would find, lets it write a
/// temporary file and moves that onto KAVRO.MEC or KAVRO.BBS only when the
/// tool succeeded; otherwise it removes it and fails, so that the run ends
/// with "File not found" and the earlier file stays. The tool's output passes
/// on and the last run's stays in ANS2MEC.LOG or MECCA.LOG. Without the
/// marker line.
std::string wrapperScript(std::string_view toolPath, ToolRole role);

/// The wrapper as kavro-init wrote it before it checked the tool's result
/// and marked its files, byte for byte.
std::string earlierWrapperScript(std::string_view toolPath, ToolRole role);

/// The tool path a wrapper of either form starts, or nullopt for any other
/// text.
std::optional<std::string> wrappedToolPath(std::string_view script);

}  // namespace kavro::init
