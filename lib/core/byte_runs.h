// Word-at-a-time scans of the line workers: runs of bytes copied unchanged, up to the first byte
// that a worker must look at, eight bytes at a time. Every word scan of the workers lives here.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/result.h"
#include "core/simd.h"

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

// CopyRun without branches on where the run ends in its last word: that word is stored whole,
// with the bytes past the run read from the output and written back as they were. Reads and
// writes no byte past `output` + (`end` - `input`). On other processors it is CopyRun.
template <class WordStops, class ByteStops>
[[gnu::always_inline]] inline const Byte* CopyRunWords(const Byte* input, const Byte* end,
                                                       Byte* __restrict output, WordStops stops,
                                                       ByteStops stopsAt) {
  if constexpr (std::endian::native != std::endian::little)
    return CopyRun(input, end, output, stops, stopsAt);
  for (; end - input >= 8; input += 8, output += 8) {
    uint64_t word;
    __builtin_memcpy(&word, input, 8);
    if (const uint64_t marked = stops(word)) {
      const int n = std::countr_zero(marked) / 8;
      const uint64_t run = (uint64_t{1} << (8 * n)) - 1;
      uint64_t old;
      __builtin_memcpy(&old, output, 8);
      word = (word & run) | (old & ~run);
      __builtin_memcpy(output, &word, 8);
      return input + n;
    }
    __builtin_memcpy(output, &word, 8);
  }
  for (; input < end && !stopsAt(input); ++input) *output++ = *input;
  return input;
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

// Copies `n` bytes (0 to 15) from `from` to `to` in at most two overlapping stores of each size,
// reading and writing none past them.
[[gnu::always_inline]] inline void CopyShort(Byte* __restrict to, const Byte* __restrict from,
                                             ptrdiff_t n) {
  if (n >= 8) {
    uint64_t head, tail;
    __builtin_memcpy(&head, from, 8);
    __builtin_memcpy(&tail, from + n - 8, 8);
    __builtin_memcpy(to, &head, 8);
    __builtin_memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    __builtin_memcpy(&head, from, 4);
    __builtin_memcpy(&tail, from + n - 4, 4);
    __builtin_memcpy(to, &head, 4);
    __builtin_memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Copies the `n` bytes at `from` to `to` sixteen at a time while sixteen can be read before
// `readable` (at least once then, whatever `n`), and the last few exactly: up to 16 bytes past
// the `n` may be written, as many as are read past them, all before `readable`.
[[gnu::always_inline]] inline void CopyAhead(Byte* __restrict to, const Byte* __restrict from,
                                             ptrdiff_t n, const Byte* readable) {
  const Byte* const stop = from + n;
  if (readable - from >= 16) {
    do {
      __builtin_memcpy(to, from, 16);
      from += 16;
      to += 16;
    } while (from < stop && readable - from >= 16);
  }
  if (from < stop) CopyShort(to, from, stop - from);
}

// The first bytes of the pairs of the runs of set bits in `high`, each run taken two at a time
// from its start: the bits at even offsets of a run that starts at an even bit, at odd ones of a
// run that starts at an odd bit. Adding the start bit of each run that starts at an even bit
// clears that run (its carry lands on the clear bit after it).
template <class Word>
constexpr Word RunLeads(Word high) {
  constexpr Word kEven = static_cast<Word>(0x5555555555555555ull);
  const Word starts = high & ~(high << 1);
  const Word carried = high + (starts & kEven);
  return (high & ~carried & kEven) | (high & carried & ~kEven);
}
// Tests of bytes for MarkBytesIf: a byte equal to one of kValues (ByteIs for one value), and a
// byte from `low` to `high`.
template <Byte... kValues>
struct ByteIsAny {
  constexpr bool operator()(Byte b) const { return ((b == kValues) || ...); }
#if defined(__SSE2__)
  __m128i operator()(__m128i bytes) const {
    return (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kValues))) | ...);
  }
#endif
};
template <Byte kValue>
using ByteIs = ByteIsAny<kValue>;
struct ByteIn {
  Byte low, high;
  constexpr bool operator()(Byte b) const { return static_cast<Byte>(b - low) <= high - low; }
#if defined(__SSE2__)
  __m128i operator()(__m128i bytes) const {
    const __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
    return _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(static_cast<char>(high - low))), above);
  }
#endif
};

// Copies the run from `from` up to `to` (at most 64 bytes, as between two marks of a window of
// MarkBytesIf) to `output` as one or two stores of 32 bytes: reads up to 64 bytes from `from` and
// writes up to 64 bytes from `output`, whatever the run's length. Returns the end of the run in
// `output`.
[[gnu::always_inline]] inline Byte* CopyWindowRun(const Byte* from, const Byte* to, Byte* output) {
  __builtin_memcpy(output, from, 32);
  if (to - from > 32) __builtin_memcpy(output + 32, from + 32, 32);
  return output + (to - from);
}

// Tests of bytes for MarkBytesIf: a byte equal to `value`, or to `value` or `other`, known only
// at run time; a byte from 0x80 up (whose high bit is the mark).
struct ByteEquals {
  Byte value;
  constexpr bool operator()(Byte b) const { return b == value; }
#if defined(__SSE2__)
  __m128i operator()(__m128i bytes) const {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
  }
#endif
};
struct ByteEqualsEither {
  Byte value, other;
  constexpr bool operator()(Byte b) const { return b == value || b == other; }
#if defined(__SSE2__)
  __m128i operator()(__m128i bytes) const {
    return _mm_or_si128(ByteEquals{value}(bytes), ByteEquals{other}(bytes));
  }
#endif
};
struct ByteHigh {
  constexpr bool operator()(Byte b) const { return b >= 0x80; }
#if defined(__SSE2__)
  __m128i operator()(__m128i bytes) const {
    return bytes;
  }
#endif
};

#if defined(__SSE2__)
// All ones in byte k for each bit k (of the low sixteen) of `bits`.
[[gnu::always_inline]] inline __m128i BytesOfBits(uint32_t bits) {
  __m128i x = _mm_cvtsi32_si128(static_cast<int>(bits));
  x = _mm_unpacklo_epi8(x, x);
  x = _mm_unpacklo_epi16(x, x);
  x = _mm_unpacklo_epi32(x, x);  // the low byte of `bits` eight times, then the second
  const __m128i bit = _mm_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  return _mm_cmpeq_epi8(_mm_and_si128(x, bit), bit);
}

// The bytes of `v` that `test` (a test of MarkBytesIf) marks, one bit each.
template <class Test>
[[gnu::always_inline]] inline uint32_t BitsOf(__m128i v, Test test) {
  return static_cast<uint32_t>(_mm_movemask_epi8(test(v)));
}
#endif

// Bit k set for each byte p[k] of the sixteen at `p` that `test` (a test of MarkBytesIf) marks.
// Reads exactly the sixteen bytes.
template <class Test>
[[gnu::always_inline]] inline uint32_t MarkBytes16(const Byte* p, Test test) {
#if defined(__SSE2__)
  return BitsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), test);
#else
  uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) mask |= static_cast<uint32_t>(test(p[k])) << k;
  return mask;
#endif
}

// The bytes that each of `tests` marks among the up to 64 bytes from `p` on, up to `end`: bit i
// of mask k is set when the k-th test holds for p[i]. Bits past `end` are 0. Reads only bytes
// from `begin` (at most `p`) up to `end`, sixteen at a time where it can.
template <class... Tests>
[[gnu::always_inline]] inline std::array<uint64_t, sizeof...(Tests)> MarkBytesIf(const Byte* begin,
                                                                                 const Byte* p,
                                                                                 const Byte* end,
                                                                                 Tests... tests) {
  std::array<uint64_t, sizeof...(Tests)> marks{};
  const ptrdiff_t n = end - p < 64 ? end - p : 64;
#if defined(__SSE2__)
  if (n == 64) {
    // A whole window: four pieces, with no test of where the bytes end.
    for (ptrdiff_t i = 0; i < 64; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      size_t k = 0;
      ((marks[k++] |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(tests(bytes)))} << i), ...);
    }
    return marks;
  }
  for (ptrdiff_t i = 0; i < n; i += 16) {
    const Byte* const piece = p + i;
    if (end - piece < 16 && end - begin < 16) {
      // A line shorter than sixteen bytes (p is its start): the first and the last eight (or
      // four) of them, whose marks are put in place below; of fewer than four, each byte.
      const ptrdiff_t left = end - piece;
      uint64_t head = 0, tail = 0;
      if (left >= 8) {
        __builtin_memcpy(&head, piece, 8);
        __builtin_memcpy(&tail, end - 8, 8);
      } else if (left >= 4) {
        uint32_t head4, tail4;
        __builtin_memcpy(&head4, piece, 4);
        __builtin_memcpy(&tail4, end - 4, 4);
        head = head4;
        tail = tail4;
      } else {
        for (ptrdiff_t j = 0; j < left; ++j) head |= uint64_t{piece[j]} << (8 * j);
      }
      const int half = left >= 8 ? 8 : 4;
      const __m128i halves = _mm_set_epi64x(static_cast<int64_t>(tail), static_cast<int64_t>(head));
      size_t k = 0;
      ((marks[k++] |=
        [&] {
          const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(tests(halves)));
          const uint64_t low = m & ((1u << half) - 1);
          return left < 4 ? low : low | uint64_t{m >> 8} << (left - half);
        }()),
       ...);
      break;
    }
    // A last piece of fewer than sixteen bytes is read as the sixteen bytes that end at `end`,
    // with the marks of those before the piece shifted out.
    const bool whole = end - piece >= 16;
    const int shift = whole ? 0 : static_cast<int>(16 - (end - piece));
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole ? piece : end - 16));
    size_t k = 0;
    ((marks[k++] |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(tests(bytes))) >> shift} << i),
     ...);
  }
  if (n < 64)
    for (uint64_t& mark : marks) mark &= (uint64_t{1} << n) - 1;
#else
  static_cast<void>(begin);
  for (ptrdiff_t i = 0; i < n; ++i) {
    size_t k = 0;
    ((marks[k++] |= uint64_t{tests(p[i])} << i), ...);
  }
#endif
  return marks;
}

// The offset just past the highest of `marks` (the marks of a window that starts at `offset`),
// or `otherwise` when there is none, without a branch.
[[gnu::always_inline]] inline ptrdiff_t PastLastMark(uint64_t marks, ptrdiff_t offset,
                                                     ptrdiff_t otherwise) {
  const ptrdiff_t past = offset + 64 - std::countl_zero(marks | 1);
  const ptrdiff_t keep = -static_cast<ptrdiff_t>(marks == 0);  // all ones, or none
  return (otherwise & keep) | (past & ~keep);
}

// The lines of a window that hold one of `marks` (0 past the window's end), as the bits of their
// line feeds: adding the marks to `others`, the mask of all bytes but the line feeds, carries a 1
// from a line's marks up to its line feed. `seen` (0 or 1) tells that the line going on from
// before the window holds one, and is set to whether the line going on past it does.
[[gnu::always_inline]] inline uint64_t LinesHolding(uint64_t marks, uint64_t lineFeeds,
                                                    uint64_t& seen) {
  const uint64_t others = ~lineFeeds;
  const uint64_t partial = others + marks;
  const uint64_t sum = partial + seen;
  seen = static_cast<uint64_t>(partial < others) | static_cast<uint64_t>(sum < partial);
  return sum & lineFeeds;
}

// MarkBytesIf for bytes equal to each of `kValues`.
template <Byte... kValues>
[[gnu::always_inline]] inline std::array<uint64_t, sizeof...(kValues)> MarkBytes(const Byte* begin,
                                                                                 const Byte* p,
                                                                                 const Byte* end) {
  return MarkBytesIf(begin, p, end, ByteIs<kValues>{}...);
}

// MarkBytes over many whole windows at once, for a loop that steps 64 bytes at a time from the
// start: the marks of each of the whole 64-byte windows from `p` on, up to `end` (at most
// kMarkedWindows of them), go to `marks[w]`, 32 bytes at a time where the processor has AVX2.
// Returns how many windows are marked.
inline constexpr ptrdiff_t kMarkedWindows = 256;

#if MORVANE_HAVE_AVX2
// The bits of the bytes equal to `value` among the 64 in `low` and `high`.
MORVANE_AVX2 inline uint64_t MarkAvx2(__m256i low, __m256i high, Byte value) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, v)))} |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, v)))} << 32;
}

template <Byte... kValues>
MORVANE_AVX2 void MarkWindowsAvx2(const Byte* p, ptrdiff_t windows,
                                  std::array<uint64_t, sizeof...(kValues)>* marks) {
  for (ptrdiff_t w = 0; w < windows; ++w, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    marks[w] = {MarkAvx2(low, high, kValues)...};
  }
}
#endif

template <Byte... kValues>
ptrdiff_t MarkWindows(const Byte* p, const Byte* end,
                      std::array<uint64_t, sizeof...(kValues)>* marks) {
  const ptrdiff_t windows = (end - p) / 64 < kMarkedWindows ? (end - p) / 64 : kMarkedWindows;
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) {
    MarkWindowsAvx2<kValues...>(p, windows, marks);
    return windows;
  }
#endif
  for (ptrdiff_t w = 0; w < windows; ++w) marks[w] = MarkBytes<kValues...>(p, p + 64 * w, end);
  return windows;
}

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
  return BitsOf(v, ByteIsAny<kStops...>{});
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

#if MORVANE_HAVE_AVX2
// All ones in each byte of `v`, or of the 32 at `p`, that is one of `kStops`.
template <Byte... kStops>
MORVANE_AVX2 inline __m256i BytesAnyOfAvx2(__m256i v) {
  return (_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kStops))) | ...);
}
template <Byte... kStops>
MORVANE_AVX2 inline __m256i BytesAnyOfAvx2(const Byte* p) {
  return BytesAnyOfAvx2<kStops...>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// FindAny 64 bytes a step, for a processor with AVX2.
template <Byte... kStops>
MORVANE_AVX2 const Byte* FindAnyAvx2(const Byte* input, const Byte* end) {
  for (; end - input >= 64; input += 64) {
    const __m256i low = BytesAnyOfAvx2<kStops...>(input);
    const __m256i high = BytesAnyOfAvx2<kStops...>(input + 32);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    const uint64_t marks = static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
                           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
    return input + std::countr_zero(marks);
  }
  return FindAny<kStops...>(input, end);
}
#endif

// FindAny with the widest steps the processor has, for runs that are mostly long.
template <Byte... kStops>
inline const Byte* FindAnyFar(const Byte* input, const Byte* end) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return FindAnyAvx2<kStops...>(input, end);
#endif
  return FindAny<kStops...>(input, end);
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

// Bit k set for each byte p[k] of the sixteen at `p` that equals `a` or `b`, that is one of
// `kStops`, or that is below `limit` (1 to 255). Each reads exactly the sixteen bytes.
inline uint32_t BytesEqualMask16(const Byte* p, Byte a, Byte b) {
  return MarkBytes16(p, ByteEqualsEither{a, b});
}
template <Byte... kStops>
[[gnu::always_inline]] inline uint32_t BytesAnyOfMask16(const Byte* p) {
  return MarkBytes16(p, ByteIsAny<kStops...>{});
}
inline uint32_t BytesBelowMask16(const Byte* p, Byte limit) {
  return MarkBytes16(p, ByteIn{0, static_cast<Byte>(limit - 1)});
}

}  // namespace morvane
