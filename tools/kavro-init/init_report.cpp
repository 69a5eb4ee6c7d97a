/*
 * Writes the lines the user reads: failures to standard error, file lines and run instructions to
 * standard output. The int results are exit statuses, so a caller can return them directly.
 * sayHowToRun asks what the folder lacks first and prints commands only when that list is empty.
 */
#include "kavro-init/init_report.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/tool_main.h"
#include "common/visible_text.h"
#include "kavro-init/folder_setup.h"
#include "kavro-init/tool_wrapper.h"
#include "platform/build_variant.h"

namespace kavro::init {
namespace {

using tools::writeText;

/// "kavrodos" when PATH finds the program beside us, else its full path, so
/// that the printed line runs as written.
std::string programWord(const std::string& bin, std::string_view program) {
  const std::filesystem::path beside = std::filesystem::path(bin) / std::string(program);
  std::error_code error;
  // Compares the files themselves, not their paths, so a link on PATH that leads to our program
  // counts as ours. When the comparison fails it gives false, and the full path is printed.
  if (auto found = findBoardTool(program, "")) {
    if (std::filesystem::equivalent(*found, beside, error)) return std::string(program);
  }
  return tools::shellWord(beside.string());
}

}  // namespace

int sayFailure(const std::string& text) {
  writeText(stderr, "kavro-init: " + text + "\n");
  return 1;
}

void sayFile(std::string_view name, std::string_view text) {
  std::string line = "  " + std::string(name);
  // Pads to column 13: "MECCA.EXE" gets four spaces, "ANS2MECP.EXE" one. The size is compared
  // first because 13 - size is unsigned and would wrap for a longer name, which gets a single
  // space.
  line.append(name.size() < 13 ? 13 - name.size() : 1, ' ');
  writeText(stdout, line + std::string(text) + "\n");
}

int sayHowToRun(const std::string& folder) {
  const std::vector<std::string> lacking = whatTheRunLacks(folder, kToolFiles);
  if (!lacking.empty()) {
    writeText(stdout, "\nThe folder is not ready for a run:\n");
    for (const std::string& line : lacking) writeText(stdout, "  " + line + "\n");
    return 1;
  }
  std::error_code error;
  // Linux's link to the running program, which gives its folder whatever the working directory or
  // argv[0].
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string selfBin = error ? std::string(".") : self.parent_path().string();
  // The programs start the interpreter installed beside them: no COMSPEC.
  writeText(stdout, "\nTo run there (" + programWord(selfBin, "kavro-check") +
                        " first says what the run will make of NEWS.TXT):\n  cd " +
                        tools::shellWord(folder) + "\n  " +
                        programWord(selfBin, dosVariant().programName) +
                        "\nor for the OS/2 program:\n  " +
                        programWord(selfBin, os2Variant().programName) + "\n");
  return 0;
}

std::string absoluteFolder(const std::string& folder) {
  // Normalising works on the text alone and follows no links. It can leave a slash at the end, as
  // "/srv/news/." becomes "/srv/news/", which the loop strips; the size test keeps "/" itself.
  std::string path = std::filesystem::absolute(folder).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace kavro::init
