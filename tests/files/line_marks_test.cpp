#include "files/line_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace kavro {
namespace {

using namespace std::string_literals;

// A block full of the bytes a line rule looks at, and of their neighbours,
// past its count too, which no mark may cover.
TEST(LineMarks, EveryFormAgreesWithTheRule) {
  std::mt19937 random(12);
  const std::string alphabet =
      "\x00\x0A\x0D\x1A\x1B\x10\x01\x0B\x8A\x9A\x8D\x80\xFF"
      "a/"s;
  for (int round = 0; round < 2000; ++round) {
    char block[512];
    for (char& byte : block) {
      byte = round % 2 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    }
    const std::size_t count = round < 513 ? static_cast<std::size_t>(round) : random() % 513;
    SCOPED_TRACE(count);
    LineMarks expected{};
    for (std::size_t i = 0; i < count; ++i) {
      const char byte = block[i];
      if (byte == '\r' || byte == '\n' || byte == '\0' || byte == '\x1A') {
        expected[i / 64] |= std::uint64_t{1} << (i % 64);
      }
    }
    ASSERT_EQ(markLineBytesPortable(block, count), expected);
#if defined(__SSE2__)
    ASSERT_EQ(markLineBytesSse2(block, count), expected);
#endif
#if defined(KAVRO_AVX2_MARKER)
    if (avx2Available()) {
      ASSERT_EQ(markLineBytesAvx2(block, count), expected);
    }
#endif
  }
}

}  // namespace
}  // namespace kavro
