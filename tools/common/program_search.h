#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the interpreter finds a program, for the interpreter itself and for
// the tools that ask what it would start.

namespace kavro::tools {

/// PATH's parts in order, each as it is: an empty part ("" here) stands for
/// the current folder, and a PATH that is not set reads as one empty part.
std::vector<std::string> pathFolders();

/// Of the spellings of the name that match without regard to letter case,
/// best first (upper case, then byte order), the first ordinary file this
/// process may execute: the one the interpreter starts.
std::optional<std::string> runnableSpelling(const std::string& name);

/// The program a command word names: looked for in the current directory,
/// then in each directory of PATH, as given and then with .COM, .EXE and .BAT
/// appended, without regard to letter case. Only ordinary files the caller
/// may execute count; of several spellings the upper-case one, else the
/// first in byte order. A word holding a slash is looked for in its own
/// directory only. Returns the path to execute.
std::optional<std::string> findProgram(std::string_view word);

}  // namespace kavro::tools
