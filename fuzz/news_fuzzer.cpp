// libFuzzer target: arbitrary bytes as the news source of one news phase.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "news_fuzz_entry.h"

namespace {

std::filesystem::path& privateDir() {
  static std::filesystem::path dir;
  return dir;
}

void removePrivateDir() {
  std::error_code ignored;
  std::filesystem::remove_all(privateDir(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every run writes NEWS.TXT and KAVRO.ANS; keep them out of the caller's folder.
  char pattern[] = "/tmp/kavro-fuzz-XXXXXX";
  if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) abort();
  privateDir() = pattern;
  atexit(removePrivateDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavro::runNewsPhaseOn(data, size);
  if (!kavro::linesReadAlike()) abort();
  return 0;
}
