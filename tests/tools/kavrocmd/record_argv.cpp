// kavro_record_argv: a recording command interpreter for the tests, built
// into the helper folder beside kavrocmd (build/libexec/kavro) but never
// installed. Each invocation appends one line to the file that
// KAVRO_ARGV_LOG names: every argv element, argv[0] included, separated by
// the byte 0x1F, then LF. With KAVRO_RECORD_THEN_RUN set it then runs the
// line as kavrocmd does, so a full run still makes its files; otherwise it
// exits 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kavrocmd/interpreter.h"

int main(int argc, char** argv) {
  if (const char* log = std::getenv("KAVRO_ARGV_LOG")) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
      if (i > 0) line += '\x1F';
      line += argv[i];
    }
    line += '\n';
    int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // One write with O_APPEND, so that lines of nested runs never interleave.
    bool written =
        fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
      std::perror(log);
      return 1;
    }
  }
  if (std::getenv("KAVRO_RECORD_THEN_RUN") != nullptr) return kavro::tools::interpret(argc, argv);
  return 0;
}
