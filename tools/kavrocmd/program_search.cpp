#include "kavrocmd/program_search.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/host_files.h"

namespace kavro::tools {
namespace {

constexpr std::array<std::string_view, 4> kSuffixes{"", ".COM", ".EXE", ".BAT"};

// Of the spellings that match, best first (upper case, then byte order), the
// first ordinary file this process may execute.
std::optional<std::string> runnableMatch(const std::string& name) {
  for (const host::Entry& entry : host::matchingEntries(name)) {
    if (entry.kind == host::EntryKind::Ordinary && ::access(entry.path.c_str(), X_OK) == 0) {
      return entry.path;
    }
  }
  return std::nullopt;
}

// "" is the current directory; an empty PATH part would be it again.
std::vector<std::string> searchDirectories() {
  std::vector<std::string> directories{""};
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view part = rest.substr(0, colon);
    if (!part.empty())
      directories.emplace_back(part.back() == '/' ? part : std::string(part) + "/");
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return directories;
}

}  // namespace

std::optional<std::string> findProgram(std::string_view word) {
  if (word.empty()) return std::nullopt;
  // A word with a slash names its own directory; PATH is not searched.
  std::vector<std::string> directories =
      word.find('/') == std::string_view::npos ? searchDirectories() : std::vector<std::string>{""};
  for (const std::string& directory : directories) {
    for (std::string_view suffix : kSuffixes) {
      std::string name = directory;
      name += word;
      name += suffix;
      if (auto found = runnableMatch(name)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace kavro::tools
