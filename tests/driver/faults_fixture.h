#pragma once

// Shared pieces of the fault tests: a run folder with scripted tools, the
// report line, and snapshots of what a run left on disk.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "driver/run_fixture.h"

namespace kavro::test {

/// A run folder whose tools can be shell scripts; their data live in a side
/// folder so that the run folder holds only what a run sees.
class FaultFolder : public RunFolder {
 public:
  explicit FaultFolder(const Program& program, bool withTools = true)
      : RunFolder(program, withTools), program_(program) {}

  const TempDir& side() const { return side_; }

  /// A script under a file name of the folder, executable.
  void installScript(std::string_view asName, std::string_view body) const {
    dir().write(asName, "#!/bin/sh\n" + std::string(body));
    ::chmod((path() / asName).c_str(), 0755);
  }

  /// The program's converter, replaced by one that writes exactly these bytes
  /// as KAVRO.MEC.
  void installConverter(std::string_view mecBytes) const {
    side().write("converted.bin", mecBytes);
    installScript(program_.converterFile,
                  "cat '" + (side().path() / "converted.bin").string() + "' > KAVRO.MEC\n");
  }

 private:
  const Program& program_;
  TempDir side_;
};

/// The report as a row of a terminal screen (screenText form).
inline std::regex reportRow(std::string_view message, const Program& p) {
  return std::regex("(^|\n)" + reportPattern(message, p.moduleName) + "\n");
}

/// Every entry of a folder: a file's bytes, "<folder>" for a folder, "-> "
/// and the target for a link.
inline std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : dir.names()) {
    const std::filesystem::path entry = dir.path() / name;
    if (std::filesystem::is_symlink(entry)) {
      entries[name] = "-> " + std::filesystem::read_symlink(entry).string();
    } else if (std::filesystem::is_directory(entry)) {
      entries[name] = "<folder>";
    } else {
      entries[name] = dir.read(name);
    }
  }
  return entries;
}

/// Records with bodies of `bodyLines` lines, enough bytes to fill blocks.
inline std::string manyRecords(int records, int bodyLines) {
  std::string text;
  for (int r = 1; r <= records; ++r) {
    text += "24-12-95\r\nNews item number " + std::to_string(r) + "\r\n";
    for (int l = 1; l <= bodyLines; ++l) {
      text += "Line " + std::to_string(l) + " of item " + std::to_string(r) +
              ": the board was down for two hours tonight.\r\n";
    }
    text += "/***/\r\n";
  }
  return text;
}

/// MECCA-like lines in CR LF, `bytes` long in all (no 0x1A anywhere).
inline std::string mecLines(std::size_t bytes, char tag = 'A') {
  std::string text;
  for (int n = 0;; ++n) {
    std::string line = "[lightblue]" + std::string(1, tag) + std::to_string(n) + " converted\r\n";
    if (text.size() + line.size() + 2 > bytes) break;
    text += line;
  }
  // The last line takes up the rest, so that every line ends in CR LF.
  return text + std::string(bytes - text.size() - 2, 'x') + "\r\n";
}

}  // namespace kavro::test
