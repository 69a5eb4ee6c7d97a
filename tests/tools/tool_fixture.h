#pragma once

// What the tools' tests add to the shared support: the helper programs'
// paths, scripts for the interpreter to find, read-only files and folders.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace kavro::test {

inline std::string helperProgram(std::string_view name) {
  return (libexecDir() / std::string(name)).string();
}

/// A shell script that the interpreter can execute directly.
inline void writeScript(const TempDir& dir, std::string_view name, std::string_view body) {
  dir.write(name, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(dir.path() / name, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
}

inline void writeReadOnly(const TempDir& dir, std::string_view name, std::string_view bytes) {
  dir.write(name, bytes);
  std::filesystem::permissions(dir.path() / name,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

inline void makeFolder(const TempDir& dir, std::string_view name) {
  std::filesystem::create_directory(dir.path() / name);
}

/// Runs a helper in the folder with the arguments after argv[0].
inline RunResult runIn(const TempDir& dir, const std::string& program,
                       std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.env = std::move(env);
  return runProgram(program, options);
}

/// A tool's text output as its lines, without their LF.
inline std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> all;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    all.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return all;
}

}  // namespace kavro::test
