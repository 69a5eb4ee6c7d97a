/*
 * Turns a command word into the path of the file to execute. The directories to try come from PATH
 * with the current one in front, and in each the suffixes are tried in turn, while the host's
 * entry matching settles letter case. Nothing is kept between calls, so a changed PATH counts from
 * the next search.
 */
#include "common/program_search.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/host_files.h"

namespace kavro::tools {
namespace {

constexpr std::array<std::string_view, 4> kSuffixes{"", ".COM", ".EXE", ".BAT"};

// "" is the current directory, searched first; an empty PATH part would be
// it again.
std::vector<std::string> searchDirectories() {
  std::vector<std::string> directories{""};
  for (const std::string& part : pathFolders()) {
    // The slash is added here because findProgram joins by plain concatenation: "/bin" and "ls"
    // become "/bin/ls".
    if (!part.empty()) directories.push_back(part.back() == '/' ? part : part + "/");
  }
  return directories;
}

}  // namespace

std::vector<std::string> pathFolders() {
  std::vector<std::string> folders;
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  for (;;) {
    const std::size_t colon = rest.find(':');
    folders.emplace_back(rest.substr(0, colon));
    // Tested after the part is stored, so "/bin:" gives "/bin" and "".
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

std::optional<std::string> runnableSpelling(const std::string& name) {
  for (const host::Entry& entry : host::matchingEntries(name)) {
    if (entry.kind == host::EntryKind::Ordinary && ::access(entry.path.c_str(), X_OK) == 0) {
      return entry.path;
    }
  }
  return std::nullopt;
}

std::optional<std::string> findProgram(std::string_view word) {
  if (word.empty()) return std::nullopt;
  // A word with a slash names its own directory; PATH is not searched.
  std::vector<std::string> directories =
      word.find('/') == std::string_view::npos ? searchDirectories() : std::vector<std::string>{""};
  for (const std::string& directory : directories) {
    // All suffixes are tried before the next directory: RUN.BAT here wins over RUN in a PATH
    // folder.
    for (std::string_view suffix : kSuffixes) {
      std::string name = directory;
      name += word;
      name += suffix;
      if (auto found = runnableSpelling(name)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace kavro::tools
