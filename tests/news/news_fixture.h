#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "console/console.h"
#include "driver/failure_report.h"
#include "files/file_fixture.h"
#include "files/text_channel.h"
#include "news/news_reader.h"
#include "support/test_support.h"

namespace kavro::test {

inline void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}
inline std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Each test in a fresh temporary folder, as for the channels, with a fresh
/// news record.
class NewsFixture : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    resetNewsRecord();
  }
  void TearDown() override {
    resetNewsRecord();
    FileFixture::TearDown();
  }

  /// Runs body in a child process the way the programs end a failed run:
  /// the raised failure goes through the report. Gives what reached
  /// standard output and the exit status.
  static std::pair<std::string, int> reportOf(const std::function<void()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {"pipe failed", -1};
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      int status = 0;
      try {
        body();
        closeAll();
      } catch (const RunFailure& failure) {
        // The report is console text, here a plain stream, as in the programs.
        console::start();
        status = reportFailure(failure);
      }
      std::_Exit(status);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
};

}  // namespace kavro::test
