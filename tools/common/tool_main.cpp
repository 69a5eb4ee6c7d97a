#include "common/tool_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "common/news_folder_lock.h"
#include "common/tool_signals.h"
#include "platform/failure.h"

namespace kavro::tools {

namespace {

// Whether standard output refused bytes, and why, for the tool's end to say.
bool outputLost = false;
int lostOutputErrno = 0;

void noteLost(std::FILE* stream, int error) {
  if (stream != stdout) return;
  outputLost = true;
  if (error != 0) lostOutputErrno = error;
}

}  // namespace

void writeText(std::FILE* stream, std::string_view text) {
  // Through the stream's buffer, so that text keeps its place among the
  // stream's other text and a row at a time costs no write of its own; what
  // the buffer cannot take now, or its flush later, is noted for the tool's
  // end. The caller's errno stays as it was.
  const int callersErrno = errno;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) noteLost(stream, errno);
  errno = callersErrno;
}

bool flushText(std::FILE* stream) {
  errno = 0;
  const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
  if (!flushed) noteLost(stream, errno);
  return flushed;
}

namespace {

// A report that did not reach standard output is a failed run of the tool,
// whatever the tool found.
int statusAfterOutput(std::string_view tool, int status) {
  if (flushText(stdout) && !outputLost) return status;
  errno = lostOutputErrno;
  std::string line(tool);
  line += ": the report could not be written to standard output";
  if (errno != 0) {
    line += ": ";
    line += std::strerror(errno);
  }
  line += '\n';
  writeText(stderr, line);
  return 2;
}

}  // namespace

int guardedMain(std::string_view tool, int (*body)(int, char**), int argc, char** argv) {
  endOnSignals();
  std::string what;
  try {
    return statusAfterOutput(tool, body(argc, argv));
  } catch (const ToolExit& exit) {
    return statusAfterOutput(tool, exit.status);
  } catch (const RunFailure& failure) {
    what = failureMessage(failure.failure);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "an unexpected error";
  }
  std::string line(tool);
  line += ": ";
  line += what;
  line += '\n';
  writeText(stderr, line);
  return 2;
}

}  // namespace kavro::tools
