/*
 * Runs one command line: interpret parses the arguments, takes off a null redirection and splits
 * the rest into words, then either copies a file in this process or replaces the process with the
 * program found. The redirection is set up before that choice, so it covers both the copy message
 * and the program's output. Failures worded here through complain go to standard error and return
 * 1.
 */
#include "kavrocmd/interpreter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/program_search.h"
#include "common/tool_files.h"
#include "kavrocmd/command_line.h"
#include "platform/ascii_text.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"

namespace kavro::tools {
namespace {

void complain(const std::string& text) {
  // Flushed first so that buffered output appears ahead of the error when both streams share a
  // destination.
  std::fflush(stdout);
  std::fputs((text + "\n").c_str(), stderr);
}

bool sendOutputToNull() {
  host::FileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // dup2 leaves close-on-exec clear on the copy, so standard output survives execv while the
  // original descriptor does not.
  return null.isOpen() && ::dup2(null.get(), STDOUT_FILENO) >= 0;
}

// Byte for byte, replacing the target; the file rules apply to both names.
int copyCommand(const std::vector<std::string>& words) {
  if (words.size() < 3) {
    complain("Required parameter missing");
    return 1;
  }
  if (words.size() > 3) {
    complain("Too many parameters - " + words[3]);
    return 1;
  }
  const std::string& source = words[1];
  const std::string& target = words[2];
  std::string subject = source;
  try {
    std::string bytes = readFile(source);
    // From here a failure concerns the target, so the report names that file.
    subject = target;
    writeFile(target, bytes);
  } catch (const RunFailure& failure) {
    return reportToolFailure("copy", subject, failure);
  }
  std::fputs("        1 file(s) copied\n", stdout);
  return 0;
}

int execProgram(std::vector<std::string> words) {
  auto path = findProgram(words[0]);
  if (!path) {
    complain("Bad command or file name");
    return 1;
  }
  std::vector<char*> argv;
  argv.push_back(path->data());
  for (std::size_t i = 1; i < words.size(); ++i) {
    argv.push_back(words[i].data());
  }
  argv.push_back(nullptr);
  // execv discards this process's stdio buffers, so pending output must be written out first; it
  // returns only on failure.
  std::fflush(stdout);
  ::execv(path->c_str(), argv.data());
  complain(words[0] + ": " + std::strerror(errno));
  return 1;
}

}  // namespace

int interpret(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  Invocation invocation = parseInvocation(arguments);
  if (!invocation.valid) {
    complain("usage: kavrocmd /C command line");
    return 1;
  }
  Redirection redirection = takeNullRedirection(invocation.line);
  const std::vector<std::string_view> split = splitAtBlanks(redirection.command);
  std::vector<std::string> words(split.begin(), split.end());
  if (words.empty()) return 0;
  if (redirection.toNull && !sendOutputToNull()) {
    complain(std::string("/dev/null: ") + std::strerror(errno));
    return 1;
  }
  if (asciiUpper(words[0]) == "COPY") return copyCommand(words);
  return execProgram(std::move(words));
}

}  // namespace kavro::tools
