#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "support/test_support.h"

namespace kavro::test {

/// Which of the two programs a test runs, with the names that go with it.
struct Program {
  std::string_view exe;
  std::string_view converterFile;  ///< required file, upper case
  std::string_view compilerFile;
  std::string_view converterLine;
  std::string_view compilerLine;
  std::string_view buildLine;
  std::string_view moduleName;
};

inline constexpr Program kDos{"kavrodos",
                              "ANS2MEC.EXE",
                              "MECCA.EXE",
                              "Running ANS2MEC.EXE on KAVRO.ANS . . . ",
                              "Running MECCA.EXE on KAVRO.MEC . . . ",
                              "Compiled for DOS - 16-bit - Text Based.",
                              "KAVRODOS"};
inline constexpr Program kOs2{"kavroos2",
                              "ANS2MECP.EXE",
                              "MECCAP.EXE",
                              "Running ANS2MECP.EXE on KAVRO.ANS . . . ",
                              "Running MECCAP.EXE on KAVRO.MEC . . . ",
                              "Compiled for OS/2 - 16-bit - Text Based.",
                              "KAVROOS2"};

/// The report as the last line of the output: CR LF, message, module,
/// location, CR LF.
inline std::regex reportAtEnd(std::string_view message, const Program& p = kDos) {
  return std::regex("\r\n" + reportPattern(message, p.moduleName) + "\r\n$");
}

/// A news folder with the tool stand-ins under the program's tool names and
/// the shipped interpreter as COMSPEC.
class RunFolder {
 public:
  explicit RunFolder(const Program& program, bool withTools = true) : program_(program) {
    if (withTools) {
      installTool("ans2mec", program.converterFile);
      installTool("mecca", program.compilerFile);
    }
  }

  const TempDir& dir() const { return dir_; }
  const std::filesystem::path& path() const { return dir_.path(); }

  void installTool(std::string_view standIn, std::string_view asName) const {
    std::filesystem::copy_file(libexecDir() / standIn, dir_.path() / asName,
                               std::filesystem::copy_options::overwrite_existing);
  }

  RunOptions options(std::vector<std::string> args = {}) const {
    RunOptions o;
    o.args = std::move(args);
    o.cwd = dir_.path();
    o.env = {{"COMSPEC", (libexecDir() / "kavrocmd").string()}};
    return o;
  }

  std::filesystem::path exe() const { return binDir() / program_.exe; }

  RunResult run(std::vector<std::string> args = {}) const {
    return runProgram(exe(), options(std::move(args)));
  }

 private:
  const Program& program_;
  TempDir dir_;
};

/// One record in DOS line ends.
inline std::string newsRecord(std::string_view date, std::string_view title,
                              std::initializer_list<std::string_view> body = {}) {
  std::string text = std::string(date) + "\r\n" + std::string(title) + "\r\n";
  for (std::string_view line : body) text += std::string(line) + "\r\n";
  return text + "/***/\r\n";
}

}  // namespace kavro::test
