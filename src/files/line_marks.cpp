#include "files/line_marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(KAVRO_AVX2_MARKER)
#include <immintrin.h>
#endif

namespace kavro {
namespace {

constexpr std::size_t kBlock = kMarkedBlock;
constexpr std::size_t kMarkWords = std::tuple_size_v<LineMarks>;

}  // namespace

LineMarks markLineBytes(const char* block, std::size_t count) {
#if defined(KAVRO_AVX2_MARKER)
  // Asked once: the processor does not change while the program runs.
  static const auto marker = avx2Available() ? markLineBytesAvx2 : markLineBytesSse2;
  return marker(block, count);
#elif defined(__SSE2__)
  return markLineBytesSse2(block, count);
#else
  return markLineBytesPortable(block, count);
#endif
}

LineMarks markLineBytesPortable(const char* block, std::size_t count) {
  constexpr std::uint32_t kRuled =
      1u << kNul | 1u << kLf | 1u << kCr | 1u << static_cast<unsigned>(kEndOfData);
  LineMarks marks{};
  for (std::size_t i = 0; i < count; ++i) {
    auto byte = static_cast<unsigned char>(block[i]);
    const bool ruled = byte < 32 && (kRuled >> byte & 1u) != 0;
    marks[i / 64] |= std::uint64_t{ruled} << (i % 64);
  }
  return marks;
}

namespace {

// Bytes past the data carry no bit; only the last block of a file is short.
[[maybe_unused]] void cutAtCount(LineMarks& marks, std::size_t count) {
  for (std::size_t w = 0; w < kMarkWords; ++w) {
    if (w * 64 >= count) {
      marks[w] = 0;
    } else if (count - w * 64 < 64) {
      marks[w] &= (std::uint64_t{1} << (count - w * 64)) - 1;
    }
  }
}

#if defined(KAVRO_AVX2_MARKER)
// A table look-up by each byte's low half finds NUL, LF and CR in one
// comparison (a byte with its top bit set looks up 0, and no other byte
// finds itself); 0x1A, which shares LF's low half, takes a second one.
__attribute__((target("avx2"))) std::uint64_t avx2Hits(const char* at) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  constexpr char kNone = '\x80';
  const __m256i ruled =
      _mm256_setr_epi8(kNul, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kLf,
                       kNone, kNone, kCr, kNone, kNone, kNul, kNone, kNone, kNone, kNone, kNone,
                       kNone, kNone, kNone, kNone, kLf, kNone, kNone, kCr, kNone, kNone);
  const __m256i found = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(ruled, bytes), bytes),
                                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndOfData)));
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(found))};
}
#endif

}  // namespace

#if defined(__SSE2__)
LineMarks markLineBytesSse2(const char* block, std::size_t count) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i nul = _mm_setzero_si128();
  // LF and 0x1A differ only in bit 4: one comparison finds both.
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i eod = _mm_set1_epi8(kEndOfData);
  static_assert((kLf | 0x10) == kEndOfData);
  LineMarks marks;
  for (std::size_t w = 0; w < kMarkWords; ++w) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + w * 64 + k * 16));
      __m128i hits =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, nul)),
                       _mm_cmpeq_epi8(_mm_or_si128(bytes, bit4), eod));
      bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hits))} << (16 * k);
    }
    marks[w] = bits;
  }
  if (count < kBlock) cutAtCount(marks, count);
  return marks;
}
#endif

#if defined(KAVRO_AVX2_MARKER)
bool avx2Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

__attribute__((target("avx2"))) LineMarks markLineBytesAvx2(const char* block, std::size_t count) {
  LineMarks marks;
  for (std::size_t w = 0; w < kMarkWords; ++w) {
    marks[w] = avx2Hits(block + w * 64) | avx2Hits(block + w * 64 + 32) << 32;
  }
  if (count < kBlock) cutAtCount(marks, count);
  return marks;
}
#endif

}  // namespace kavro
