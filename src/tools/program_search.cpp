/*
 * Finds the executable file that a command word stands for. A word with a slash is tried as the
 * path it is, letter case kept, with each suffix in turn. Any other word is compared in upper case
 * with the entries of the current directory and then of the PATH directories in their order. The
 * first directory with a match ends the search.
 */
#include "tools/program_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/host_files.h"

namespace kavro::tools {
namespace {

// The order ranks matches within one directory: FOO goes before FOO.COM there, yet FOO.BAT in an
// earlier directory beats FOO in a later one.
constexpr std::array<std::string_view, 4> kSuffixes{"", ".COM", ".EXE", ".BAT"};

bool isRunnable(const std::string& path) {
  struct stat status;
  // A directory can pass the X_OK test too, hence the check for a regular file; stat follows
  // links, so a link to a program counts.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::vector<std::string> entryNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(directory.c_str());
  // A directory that cannot be opened counts as empty, and the search goes on with the next.
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  return names;
}

// The same choice the program makes in its own directory: of several
// spellings the upper-case one, else the first in byte order.
std::optional<std::string> matchIn(const std::string& directory,
                                   const std::vector<std::string>& names,
                                   const std::string& wanted) {
  std::optional<std::string> best;
  for (const std::string& name : names) {
    if (host::upperName(name) != wanted || !isRunnable(joinPath(directory, name))) continue;
    if (name == wanted) return joinPath(directory, name);
    // readdir promises no order, so the smallest name is kept to make the choice repeatable: of
    // foo and Foo, Foo wins.
    if (!best || name < *best) best = name;
  }
  if (!best) return std::nullopt;
  return joinPath(directory, *best);
}

std::vector<std::string> searchDirectories() {
  std::vector<std::string> directories{"."};
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view part = rest.substr(0, colon);
    // An empty part would be the current directory, already searched first.
    if (!part.empty()) directories.emplace_back(part);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return directories;
}

}  // namespace

std::optional<std::string> findProgram(std::string_view word) {
  if (word.empty()) return std::nullopt;
  if (word.find('/') != std::string_view::npos) {
    for (std::string_view suffix : kSuffixes) {
      std::string path = std::string(word) + std::string(suffix);
      if (isRunnable(path)) return path;
    }
    return std::nullopt;
  }
  std::string upper = host::upperName(word);
  for (const std::string& directory : searchDirectories()) {
    // Read once and used for every suffix, so the directory is not listed again for each.
    auto names = entryNames(directory);
    for (std::string_view suffix : kSuffixes) {
      if (auto found = matchIn(directory, names, upper + std::string(suffix))) return found;
    }
  }
  return std::nullopt;
}

}  // namespace kavro::tools
