// Word-at-a-time scans of the line workers: runs of bytes copied unchanged, up to the first byte
// that a worker must look at, eight bytes at a time. Every word scan of the workers lives here.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/result.h"

namespace morvane {

inline constexpr uint64_t kByteOnes = 0x0101010101010101ull;
inline constexpr uint64_t kByteHighs = 0x8080808080808080ull;

// The high bit of each byte of `word` that equals `b`. Exact up to the lowest such byte, which is
// all that the scans use: a byte above it may be marked wrongly.
constexpr uint64_t BytesEqual(uint64_t word, Byte b) {
  const uint64_t other = word ^ (kByteOnes * b);
  return (other - kByteOnes) & ~other & kByteHighs;
}

// The high bit of each byte of `word` that equals `b`, exactly.
constexpr uint64_t BytesEqualExactly(uint64_t word, Byte b) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t other = word ^ (kByteOnes * b);
  return ~(((other & kLow7) + kLow7) | other | kLow7);
}

// Copies the bytes from `input` on, up to `end`, to `output`, while `stops(word)` marks none of
// eight bytes read as a little-endian word (with the high bit of each byte that ends the run,
// exact up to the lowest) and `stopsAt(p)` is false for the last few (p points at the byte).
// Returns the end of the run; writes nothing past it.
template <class WordStops, class ByteStops>
[[gnu::always_inline]] inline const Byte* CopyRun(const Byte* input, const Byte* end,
                                                  Byte* __restrict output, WordStops stops,
                                                  ByteStops stopsAt) {
  for (; end - input >= 8; input += 8, output += 8) {
    uint64_t word;
    __builtin_memcpy(&word, input, 8);
    if (const uint64_t marked = stops(word)) {
      if constexpr (std::endian::native != std::endian::little) break;
      // The run ends in this word: its bytes are stored four, two and one at a time.
      const int n = std::countr_zero(marked) / 8;
      if (n & 4) {
        __builtin_memcpy(output, &word, 4);
        output += 4;
        word >>= 32;
      }
      if (n & 2) {
        __builtin_memcpy(output, &word, 2);
        output += 2;
        word >>= 16;
      }
      if (n & 1) *output = static_cast<Byte>(word);
      return input + n;
    }
    __builtin_memcpy(output, &word, 8);
  }
  for (; input < end && !stopsAt(input); ++input) *output++ = *input;
  return input;
}

// CopyRun into an output with room for eight bytes past the end of the run (as the UTF-8 codecs
// have): each word read is stored whole, so a short run costs no branches on its length. The
// bytes past the run's end are left written with what followed it.
template <class WordStops, class ByteStops>
[[gnu::always_inline]] inline const Byte* CopyRunWide(const Byte* input, const Byte* end,
                                                      Byte* __restrict output, WordStops stops,
                                                      ByteStops stopsAt) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - input >= 8; input += 8, output += 8) {
      uint64_t word;
      __builtin_memcpy(&word, input, 8);
      __builtin_memcpy(output, &word, 8);
      if (const uint64_t marked = stops(word)) return input + std::countr_zero(marked) / 8;
    }
  }
  for (; input < end && !stopsAt(input); ++input) *output++ = *input;
  return input;
}

// CopyRun for runs that are often short (as in markup): the first eight bytes are looked at one
// at a time, and only a longer run goes on a word at a time.
template <class WordStops, class ByteStops>
[[gnu::always_inline]] inline const Byte* CopyShortRun(const Byte* input, const Byte* end,
                                                       Byte* __restrict output, WordStops stops,
                                                       ByteStops stopsAt) {
  const Byte* const limit = end - input > 8 ? input + 8 : end;
  for (; input < limit; ++input, ++output) {
    if (stopsAt(input)) return input;
    *output = *input;
  }
  return input == end ? input : CopyRun(input, end, output, stops, stopsAt);
}

// The end of the run from `input` on, up to `end`, as CopyRun finds it, without copying.
template <class WordStops, class ByteStops>
[[gnu::always_inline]] inline const Byte* FindRunEnd(const Byte* input, const Byte* end,
                                                     WordStops stops, ByteStops stopsAt) {
  for (; end - input >= 8; input += 8) {
    uint64_t word;
    __builtin_memcpy(&word, input, 8);
    if (const uint64_t marked = stops(word)) {
      if constexpr (std::endian::native != std::endian::little) break;
      return input + std::countr_zero(marked) / 8;
    }
  }
  for (; input < end && !stopsAt(input); ++input) {
  }
  return input;
}

// The first byte from `input` on, up to `end`, that `stopsAt` marks (or `end`), looked for as
// CopyShortRun does, without copying.
template <class WordStops, class ByteStops>
[[gnu::always_inline]] inline const Byte* FindShortRunEnd(const Byte* input, const Byte* end,
                                                          WordStops stops, ByteStops stopsAt) {
  const Byte* const limit = end - input > 8 ? input + 8 : end;
  for (; input < limit; ++input)
    if (stopsAt(input)) return input;
  return FindRunEnd(input, end, stops, stopsAt);
}

// The stops of a run of seven-bit bytes: every byte from 0x80 up and the bytes `kStops` (each
// below 0x80), for both the word test and the byte test of the runs above.
template <Byte... kStops>
struct SevenBitStops {
  static_assert(((kStops < 0x80) && ...));
  constexpr uint64_t operator()(uint64_t word) const {
    return (word & kByteHighs) | (BytesEqual(word, kStops) | ... | 0);
  }
  constexpr bool operator()(const Byte* p) const { return *p >= 0x80 || ((*p == kStops) || ...); }
};

// The stops of a run: the bytes `kStops`, whatever their value, for both the word test and the
// byte test of the runs above.
template <Byte... kStops>
struct AnyOfBytes {
  constexpr uint64_t operator()(uint64_t word) const { return (BytesEqual(word, kStops) | ...); }
  constexpr bool operator()(const Byte* p) const { return ((*p == kStops) || ...); }
};

#if defined(__SSE2__)
// The high bits of the bytes of `v` that equal one of `kStops`, one bit per byte.
template <Byte... kStops>
[[gnu::always_inline]] inline unsigned BytesAnyOf16(__m128i v) {
  return static_cast<unsigned>(
      _mm_movemask_epi8((_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kStops))) | ...)));
}

// One bit per byte of the 32 bytes at `p`, set where the byte is one of `kStops`.
template <Byte... kStops>
[[gnu::always_inline]] inline uint32_t BytesAnyOf32(const Byte* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  return BytesAnyOf16<kStops...>(low) | BytesAnyOf16<kStops...>(high) << 16;
}
#endif

// The first byte from `input` on, up to `end`, that is one of `kStops` (or `end`), with the bytes
// before it copied to `output`, sixteen at a time where SSE2 is there: a copy may store up to 16
// bytes past where the run ends in `output`, though never past `output + (end - input)`, so an
// output with room for every byte up to `end` needs no more.
template <Byte... kStops>
[[gnu::always_inline]] inline const Byte* CopyUntilAny(const Byte* input, const Byte* end,
                                                       Byte* __restrict output) {
#if defined(__SSE2__)
  for (; end - input >= 16; input += 16, output += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output), v);
    if (const unsigned hits = BytesAnyOf16<kStops...>(v)) return input + __builtin_ctz(hits);
  }
#endif
  return CopyRun(input, end, output, AnyOfBytes<kStops...>{}, AnyOfBytes<kStops...>{});
}

// The first byte from `input` on, up to `end`, that is one of `kStops`, or `end`.
template <Byte... kStops>
[[gnu::always_inline]] inline const Byte* FindAny(const Byte* input, const Byte* end) {
#if defined(__SSE2__)
  for (; end - input >= 16; input += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
    if (const unsigned hits = BytesAnyOf16<kStops...>(v)) return input + __builtin_ctz(hits);
  }
#endif
  return FindRunEnd(input, end, AnyOfBytes<kStops...>{}, AnyOfBytes<kStops...>{});
}

// The first byte from `input` on, up to `end`, that is none of `kBytes`, or `end`.
template <Byte... kBytes>
[[gnu::always_inline]] inline const Byte* FindNoneOf(const Byte* input, const Byte* end) {
#if defined(__SSE2__)
  for (; end - input >= 16; input += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
    if (const unsigned others = ~BytesAnyOf16<kBytes...>(v) & 0xFFFF)
      return input + __builtin_ctz(others);
  }
#endif
  for (; input < end && ((*input == kBytes) || ...); ++input) {
  }
  return input;
}

// Bit k set for each byte p[k] of the sixteen at `p` that equals `a` or `b`. Reads exactly the
// sixteen bytes.
inline uint32_t BytesEqualMask16(const Byte* p, Byte a, Byte b) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(a))),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))));
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
#else
  uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) mask |= static_cast<uint32_t>(p[k] == a || p[k] == b) << k;
  return mask;
#endif
}

// The first byte from `p` on, up to `end`, that equals `a` or `b` (or `end`). Sixteen bytes are
// looked at in one step while that many are left.
inline const Byte* FindEither(const Byte* p, const Byte* end, Byte a, Byte b) {
  for (; end - p >= 16; p += 16)
    if (const uint32_t hits = BytesEqualMask16(p, a, b)) return p + std::countr_zero(hits);
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

}  // namespace morvane
