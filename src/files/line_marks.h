#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Where the bytes that end or cut a line stand in an input block, found for
// the whole block at once so that a line costs a bit search, not a scan.

namespace kavro {

/// The input block the marks cover, and the bytes a line rule looks at.
inline constexpr std::size_t kMarkedBlock = 512;
inline constexpr char kCr = 0x0D;
inline constexpr char kLf = 0x0A;
inline constexpr char kNul = 0x00;
inline constexpr char kEndOfData = 0x1A;

/// One bit for each byte of block[0..count) that a line rule looks at (CR,
/// LF, NUL, 0x1A): bit i % 64 of word i / 64. The block has room for 512
/// bytes; count is at most 512. Every form is built where it can be, so
/// that a test holds them equal.
using LineMarks = std::array<std::uint64_t, kMarkedBlock / 64>;
/// With the widest form the processor has: AVX2 (asked once, at the first
/// call), then SSE2, else the portable one.
LineMarks markLineBytes(const char* block, std::size_t count);
LineMarks markLineBytesPortable(const char* block, std::size_t count);
#if defined(__SSE2__)
LineMarks markLineBytesSse2(const char* block, std::size_t count);
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KAVRO_AVX2_MARKER 1
/// Only where avx2Available() holds.
LineMarks markLineBytesAvx2(const char* block, std::size_t count);
bool avx2Available();
#endif

}  // namespace kavro
