#pragma once

#include <cstdio>
#include <string_view>

namespace kavro::tools {

/// The text as it is, on a standard stream of the tool.
void writeText(std::FILE* stream, std::string_view text);

/// Flushes the stream; false when it could not be written, the reason kept
/// for the line that ends the tool.
bool flushText(std::FILE* stream);

/// Runs a tool's whole body. Whatever it throws ends in one line
/// "<tool>: <what went wrong>" on standard error and status 2, so that no
/// tool ever ends in an abort.
int guardedMain(std::string_view tool, int (*body)(int, char**), int argc, char** argv);

}  // namespace kavro::tools
