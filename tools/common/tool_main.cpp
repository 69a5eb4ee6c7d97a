#include "common/tool_main.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "platform/failure.h"

namespace kavro::tools {

void writeText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int guardedMain(std::string_view tool, int (*body)(int, char**), int argc, char** argv) {
  std::string what;
  try {
    return body(argc, argv);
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
