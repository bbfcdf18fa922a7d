// Conversion between the three encodings of JIS X 0208: Shift_JIS, EUC-JP and 7-bit JIS code
// (escape form: ESC $ B kanji, ESC ( I half-width katakana, ESC ( B ASCII; shift-byte form:
// 0x07 before kanji, 0x08 after them).
//
// Shift_JIS: lead bytes 0x81-0x9F and 0xE0-0xFC, trail bytes 0x40-0x7E and 0x80-0xFC,
// half-width katakana 0xA1-0xDF. EUC-JP: two bytes from 0x81 up, half-width katakana as 0x8E
// and the Shift_JIS byte; three-byte sequences (0x8F) are not supported. Two-byte codes are
// 16-bit values, first byte high, converted by arithmetic alone, so every code the byte ranges
// admit (user-defined and vendor areas included) is converted.
//
// The line workers carry two values from line to line, owned by the caller and set to 0 before
// the first line of a text: the shift state (ASCII, kanji or half-width katakana) and a lead byte
// left pending at the end of a line, held shifted into the high byte (a first half 0x00 in JIS
// kanji state is held as 0x10000, since 0 means that nothing is pending).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/byte_runs.h"
#include "core/output_cursor.h"
#include "core/result.h"
#include "core/simd.h"
#include "core/stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

using JisShiftState = int32_t;
using JisPendingLead = int32_t;

inline constexpr JisShiftState kShiftAscii = 0;
inline constexpr JisShiftState kShiftKanji = 1;
inline constexpr JisShiftState kShiftKana = 2;

inline constexpr Byte kEucKanaPrefix = 0x8E;  // EUC-JP: a half-width katakana follows

constexpr bool IsSjisLead(int32_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsSjisTrail(int32_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
constexpr bool IsHalfWidthKana(int32_t b) {
  return b >= 0xA1 && b <= 0xDF;
}

// The code transforms. They do no range checks; each byte of a result is taken modulo 256.

// Shift_JIS lead and trail byte to the JIS row and cell.
constexpr int32_t SjisToJis(int32_t code) {
  int32_t s1 = (code >> 8) & 0xFF;
  int32_t s2 = code & 0xFF;
  int32_t row = s1 <= 0x9F ? 2 * (s1 - 0x71) + 1 : 2 * (s1 - 0xB1) + 1;
  if (s2 > 0x7F) --s2;
  int32_t cell;
  if (s2 >= 0x9E) {
    cell = s2 - 0x7D;
    ++row;
  } else {
    cell = s2 - 0x1F;
  }
  return ((row & 0xFF) << 8) | (cell & 0xFF);
}

// JIS row and cell to the Shift_JIS lead and trail byte.
constexpr int32_t JisToSjis(int32_t code) {
  int32_t j1 = (code >> 8) & 0xFF;
  int32_t j2 = code & 0xFF;
  int32_t s2 = (j1 & 1) != 0 ? j2 + 0x1F : j2 + 0x7D;
  if (s2 >= 0x7F) ++s2;
  int32_t s1 = ((j1 - 0x21) >> 1) + 0x81;
  if (s1 > 0x9F) s1 += 0x40;
  return ((s1 & 0xFF) << 8) | (s2 & 0xFF);
}

// JIS to EUC-JP: 0x80 added to both bytes.
constexpr int32_t JisToEuc(int32_t code) {
  return ((((code >> 8) + 0x80) & 0xFF) << 8) | ((code + 0x80) & 0xFF);
}

// EUC-JP to JIS: the second byte alone after 0x8E (a half-width katakana), else 0x80 taken from
// both bytes. A second byte below 0x80 makes the result negative; its low byte is then the
// second byte plus 0x80, which the workers write as a one-byte value.
constexpr int32_t EucToJis(int32_t code) {
  int32_t e1 = (code >> 8) & 0xFF;
  int32_t e2 = code & 0xFF;
  if (e1 == 0x8E) return e2;
  return ((e1 - 0x80) * 256) | (e2 - 0x80);
}

// The transforms as compile-time tables for the workers' runs: one index per byte in place of the
// comparisons above, from which the tables are built and against which they are checked.

// SjisToJis as the sum of a part for the lead byte (the row) and one for the trail byte (the
// cell, and one row more for the upper half of the trail bytes). A byte that cannot take its
// place has kNotSjisPair, so the sum of the parts is at least kNotSjisPair for any other pair.
inline constexpr uint32_t kNotSjisPair = 0x10000;
inline constexpr std::array<uint32_t, 256> kSjisLeadRow = [] {
  std::array<uint32_t, 256> table{};
  for (int32_t b = 0; b < 256; ++b)
    table[b] =
        IsSjisLead(b) ? static_cast<uint32_t>(SjisToJis((b << 8) | 0x40) & 0xFF00) : kNotSjisPair;
  return table;
}();
inline constexpr std::array<uint32_t, 256> kSjisTrailCell = [] {
  std::array<uint32_t, 256> table{};
  for (int32_t b = 0; b < 256; ++b)
    table[b] =
        IsSjisTrail(b) ? static_cast<uint32_t>(SjisToJis(0x8100 | b) - 0x2100) : kNotSjisPair;
  return table;
}();
// SjisToJis of a lead byte and a trail byte, or a value of kNotSjisPair and more for any other
// pair of bytes.
constexpr uint32_t SjisPairToJis(Byte lead, Byte trail) {
  return kSjisLeadRow[lead] + kSjisTrailCell[trail];
}

// JisToSjis as the lead byte of the row and the trail byte of the cell, which depends on the
// row's parity.
inline constexpr std::array<uint16_t, 256> kJisRowLead = [] {
  std::array<uint16_t, 256> table{};
  for (int32_t b = 0; b < 256; ++b)
    table[b] = static_cast<uint16_t>(JisToSjis((b << 8) | 0x21) & 0xFF00);
  return table;
}();
inline constexpr std::array<std::array<Byte, 256>, 2> kJisCellTrail = [] {
  std::array<std::array<Byte, 256>, 2> table{};
  for (int32_t b = 0; b < 256; ++b) {
    table[0][b] = static_cast<Byte>(JisToSjis(0x2200 | b));
    table[1][b] = static_cast<Byte>(JisToSjis(0x2100 | b));
  }
  return table;
}();
// JisToSjis of a row byte and a cell byte.
constexpr int32_t JisPairToSjis(Byte row, Byte cell) {
  return kJisRowLead[row] | kJisCellTrail[row & 1][cell];
}

// JisToSjis of the EUC-JP bytes of a kanji-set character (a first byte from 0x81 up but 0x8E, a
// second byte from 0x80 up) as the union of a part for each byte; either part has kNotSjisPair
// for a byte that cannot take its place.
inline constexpr std::array<uint32_t, 256> kEucLeadToSjis = [] {
  std::array<uint32_t, 256> table{};
  for (int32_t b = 0; b < 256; ++b)
    table[b] = b > 0x80 && b != kEucKanaPrefix ? kJisRowLead[b - 0x80] : kNotSjisPair;
  return table;
}();
inline constexpr std::array<std::array<uint32_t, 256>, 2> kEucTrailToSjis = [] {
  std::array<std::array<uint32_t, 256>, 2> table{};
  for (int32_t parity = 0; parity < 2; ++parity)
    for (int32_t b = 0; b < 256; ++b)
      table[parity][b] = b >= 0x80 ? kJisCellTrail[parity][b - 0x80] : kNotSjisPair;
  return table;
}();
// The Shift_JIS code of an EUC-JP kanji-set character, or a value of kNotSjisPair and more for
// any other pair of bytes.
constexpr uint32_t EucPairToSjis(Byte first, Byte second) {
  return kEucLeadToSjis[first] | kEucTrailToSjis[first & 1][second];
}

// A few codes at the edges of the tables; every pair is checked by the tests.
static_assert(SjisPairToJis(0x81, 0x40) == 0x2121 && SjisPairToJis(0x82, 0xA0) == 0x2422 &&
              SjisPairToJis(0x81, 0x9E) == 0x217E && SjisPairToJis(0x81, 0x9F) == 0x2221 &&
              SjisPairToJis(0xEA, 0xA4) == 0x7426 && SjisPairToJis(0xFC, 0xFC) == 0x987E);
static_assert(SjisPairToJis(0x80, 0x40) >= kNotSjisPair &&
              SjisPairToJis(0x82, 0x7F) >= kNotSjisPair);
static_assert(JisPairToSjis(0x24, 0x22) == 0x82A0 && JisPairToSjis(0x21, 0x60) == 0x8180 &&
              JisPairToSjis(0x00, 0x00) == 0x707D && JisPairToSjis(0xFF, 0xFF) == 0x301F);
static_assert(EucPairToSjis(0xA4, 0xA2) == 0x82A0 && EucPairToSjis(0x8E, 0xB1) >= kNotSjisPair &&
              EucPairToSjis(0xA4, 0x41) >= kNotSjisPair);

// The kinds of two-byte runs the workers take whole. Each gives, for the two bytes at `q`, a code
// below kNotSjisPair to which `offset` is added (byte-wise modulo 256) for the two bytes written,
// or a value of kNotSjisPair and more where the run ends; and, where SSE2 is there, the same for
// eight pairs at once: Codes(bytes, taken) gives the sixteen bytes written, with `taken` all ones
// in the 16-bit lane of each pair that the run takes.

#if defined(__SSE2__)
namespace pair_lanes {

// The first and the second byte of each pair, one per 16-bit lane.
inline __m128i First(__m128i v) {
  return _mm_and_si128(v, _mm_set1_epi16(0xFF));
}
inline __m128i Second(__m128i v) {
  return _mm_srli_epi16(v, 8);
}
inline __m128i Above(__m128i x, int16_t b) {
  return _mm_cmpgt_epi16(x, _mm_set1_epi16(b));
}
// `first` in the first byte of each lane, `second` in the second (each modulo 256).
inline __m128i Pair(int first, int second) {
  return _mm_set1_epi16(static_cast<int16_t>((first & 0xFF) | (second & 0xFF) << 8));
}

// Vectors of 16-bit lanes of the compiler's own, whose operators act on each lane (a comparison
// gives all ones where it holds), signed and unsigned: eight lanes for the SSE2 steps, sixteen for
// the AVX2 ones.
using Lanes8 = int16_t __attribute__((vector_size(16)));
using UnsignedLanes8 = uint16_t __attribute__((vector_size(16)));
using Lanes16 = int16_t __attribute__((vector_size(32)));
using UnsignedLanes16 = uint16_t __attribute__((vector_size(32)));

// JisToSjis of any two bytes in each lane of `v`, written once for either width (in place, as a
// wide vector passed by value would change the calling convention of a function built without
// AVX).
template <class Lanes, class UnsignedLanes>
[[gnu::always_inline]] inline void JisToSjisLanes(Lanes& v) {
  const Lanes j1 = v & 0xFF;
  const Lanes j2 = reinterpret_cast<Lanes>(reinterpret_cast<UnsignedLanes>(v) >> 8);
  const Lanes odd = v << 15 >> 15;  // all ones in an odd row
  Lanes s2 = j2 + 0x7D - (odd & 0x5E);
  s2 -= s2 > 0x7E;
  Lanes s1 = ((j1 - 0x21) >> 1) + 0x81;
  s1 += (s1 > 0x9F) & 0x40;
  v = (s1 & 0xFF) | s2 << 8;
}

// JisToSjis of any two bytes.
inline __m128i JisToSjis(__m128i v) {
  auto lanes = reinterpret_cast<Lanes8>(v);
  JisToSjisLanes<Lanes8, UnsignedLanes8>(lanes);
  return reinterpret_cast<__m128i>(lanes);
}

// The pairs of an EUC-JP kanji-set character: a first byte from 0x81 up but 0x8E, a second byte
// from 0x80 up.
inline __m128i EucPairs(__m128i v) {
  const __m128i e1 = First(v);
  return _mm_andnot_si128(_mm_cmpeq_epi16(e1, _mm_set1_epi16(kEucKanaPrefix)),
                          _mm_and_si128(Above(e1, 0x80), Above(Second(v), 0x7F)));
}

// 0x80 added to every byte.
inline __m128i FlipHigh(__m128i v) {
  return _mm_xor_si128(v, _mm_set1_epi8(-128));
}

// Stores the first `n` bytes of `codes` at `out`, where sixteen bytes (kHalf: eight) are
// writable, leaving the others as they were (read and written back unchanged).
template <bool kHalf = false>
inline void StoreFirst(Byte* out, __m128i codes, int n) {
  auto* const at = reinterpret_cast<__m128i*>(out);
  const __m128i first =
      _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)),
                     _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m128i old = kHalf ? _mm_loadl_epi64(at) : _mm_loadu_si128(at);
  const __m128i bytes = _mm_or_si128(_mm_and_si128(first, codes), _mm_andnot_si128(first, old));
  if constexpr (kHalf) {
    _mm_storel_epi64(at, bytes);
  } else {
    _mm_storeu_si128(at, bytes);
  }
}

// The codes of the kinds that also take pairs of seven-bit bytes (but `kPlain`) unchanged.
template <int kPlain>
inline __m128i WithPlain(__m128i v, __m128i codes, __m128i& taken) {
  if constexpr (kPlain < 0) {
    return codes;
  } else {
    __m128i other = _mm_and_si128(v, _mm_set1_epi8(-128));
    if constexpr (kPlain < 0x80)
      other = _mm_or_si128(other, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kPlain))));
    const __m128i plain = _mm_cmpeq_epi16(other, _mm_setzero_si128());
    taken = _mm_or_si128(taken, plain);
    return _mm_or_si128(_mm_andnot_si128(plain, codes), _mm_and_si128(plain, v));
  }
}

}  // namespace pair_lanes

// Blocks of sixteen bytes in which one-byte and two-byte characters mix at any offset. A block
// begins on a character; its two-byte characters are told by the runs of bytes from 0x80 up, each
// taken two at a time from its first byte, and the block stops before the first byte that this
// does not settle (a byte that is neither, a pair that is not one, a lead byte whose trail byte
// lies in the next block) or that its kind writes otherwise.
namespace mixed_lanes {

// The bytes of `v` from `low` to `high`, or equal to `b`, one bit each.
inline uint32_t BitsIn(__m128i v, Byte low, Byte high) {
  return BitsOf(v, ByteIn{low, high});
}
inline uint32_t BitsEqual(__m128i v, Byte b) {
  return BitsOf(v, ByteEquals{b});
}
inline uint32_t BitsHigh(__m128i v) {
  return BitsOf(v, ByteHigh{});
}

// The sixteen bytes with `leads` and `trails` (byte masks) replaced by `leadCodes` and
// `trailCodes`.
inline __m128i Blend(__m128i v, __m128i leads, __m128i leadCodes, __m128i trails,
                     __m128i trailCodes) {
  return _mm_or_si128(
      _mm_andnot_si128(_mm_or_si128(leads, trails), v),
      _mm_or_si128(_mm_and_si128(leads, leadCodes), _mm_and_si128(trails, trailCodes)));
}

}  // namespace mixed_lanes
#endif

#if MORVANE_HAVE_AVX2
// The same for blocks of 32 bytes, in functions built for AVX2.
namespace mixed_lanes32 {

// The bytes of `v` from `low` to `high`, or equal to `b`, one bit each.
MORVANE_AVX2 inline uint32_t BitsIn(__m256i v, Byte low, Byte high) {
  const __m256i above = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low)));
  const __m256i span = _mm256_set1_epi8(static_cast<char>(high - low));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(above, span), above)));
}
MORVANE_AVX2 inline uint32_t BitsEqual(__m256i v, Byte b) {
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)))));
}
MORVANE_AVX2 inline uint32_t BitsHigh(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}
// All ones in the bytes whose bit is set in `bits`.
MORVANE_AVX2 inline __m256i BytesOfBits32(uint32_t bits) {
  const __m256i x =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                           2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(x, bit), bit);
}
// The 32 bytes with `leads` and `trails` (byte masks) replaced by `leadCodes` and `trailCodes`.
MORVANE_AVX2 inline __m256i Blend(__m256i v, __m256i leads, __m256i leadCodes, __m256i trails,
                                  __m256i trailCodes) {
  return _mm256_blendv_epi8(_mm256_blendv_epi8(v, leadCodes, leads), trailCodes, trails);
}

}  // namespace mixed_lanes32
#endif

// The kinds of mixed blocks, for PutMixedRun: their blocks go where SSE2 is there (elsewhere
// PutMixedRun takes no bytes and the line loop takes them).

// EUC-JP to Shift_JIS, the kanji-set characters with both bytes in 0xA1-0xFE; one-byte
// characters below 0x80 unchanged, but LF, which becomes CR LF where `kCrLf` is set.
template <bool kCrLf>
struct EucToSjisMixed {
  static constexpr int kSpecialLength = kCrLf ? 2 : 0;
  static constexpr Byte kSpecialBytes[2] = {'\r', '\n'};
  // The bytes written for the block `v` (`prev` and `next`: the sixteen bytes before and after
  // each of its bytes; `carry`: its first byte is the trail byte of the one before), with a bit
  // in `leads` for each lead byte, in `stops` for each byte where the block stops and in
  // `specials` for each special byte.
#if defined(__SSE2__)
  static __m128i Codes(__m128i v, __m128i prev, __m128i next, uint32_t carry, uint32_t& leads,
                       uint32_t& stops, uint32_t& specials) {
    using namespace mixed_lanes;
    const uint32_t high = BitsOf(v, ByteHigh{});
    leads = RunLeads(high & ~carry);
    const uint32_t trails = (leads << 1) | carry;
    specials = kCrLf ? BitsEqual(v, '\n') : 0;
    stops = (leads & ~(BitsIn(v, 0xA1, 0xFE) & BitsIn(next, 0xA1, 0xFE))) | specials;
    // The lead byte: the row less 0x21, halved, from 0x81 on, with 0x40 more past 0x9F.
    __m128i lead = _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(v, _mm_set1_epi8(-0x5F)), 1),
                                 _mm_set1_epi8(0x7F));
    lead = _mm_add_epi8(lead, _mm_set1_epi8(-0x7F));
    lead = _mm_add_epi8(
        lead, _mm_and_si128(_mm_cmpgt_epi8(lead, _mm_set1_epi8(-0x61)), _mm_set1_epi8(0x40)));
    // The trail byte: the cell plus 0x1F after an odd row, 0x7D after an even one, one more from
    // 0x7F up.
    const __m128i odd = _mm_cmpeq_epi8(_mm_and_si128(prev, _mm_set1_epi8(1)), _mm_set1_epi8(1));
    __m128i trail =
        _mm_sub_epi8(_mm_sub_epi8(v, _mm_set1_epi8(3)), _mm_and_si128(odd, _mm_set1_epi8(0x5E)));
    trail = _mm_sub_epi8(trail, _mm_cmpeq_epi8(_mm_max_epu8(trail, _mm_set1_epi8(0x7F)), trail));
    return Blend(v, BytesOfBits(leads), lead, BytesOfBits(trails), trail);
  }
#endif
#if MORVANE_HAVE_AVX2
  // The same for a block of 32 bytes.
  MORVANE_AVX2 static __m256i Codes(__m256i v, __m256i prev, __m256i next, uint32_t carry,
                                    uint32_t& leads, uint32_t& stops, uint32_t& specials) {
    using namespace mixed_lanes32;
    const uint32_t high = BitsHigh(v);
    leads = RunLeads(high & ~carry);
    const uint32_t trails = (leads << 1) | carry;
    specials = kCrLf ? BitsEqual(v, '\n') : 0;
    stops = (leads & ~(BitsIn(v, 0xA1, 0xFE) & BitsIn(next, 0xA1, 0xFE))) | specials;
    __m256i lead = _mm256_and_si256(
        _mm256_srli_epi16(_mm256_sub_epi8(v, _mm256_set1_epi8(-0x5F)), 1), _mm256_set1_epi8(0x7F));
    lead = _mm256_add_epi8(lead, _mm256_set1_epi8(-0x7F));
    lead = _mm256_add_epi8(lead, _mm256_and_si256(_mm256_cmpgt_epi8(lead, _mm256_set1_epi8(-0x61)),
                                                  _mm256_set1_epi8(0x40)));
    const __m256i odd =
        _mm256_cmpeq_epi8(_mm256_and_si256(prev, _mm256_set1_epi8(1)), _mm256_set1_epi8(1));
    __m256i trail = _mm256_sub_epi8(_mm256_sub_epi8(v, _mm256_set1_epi8(3)),
                                    _mm256_and_si256(odd, _mm256_set1_epi8(0x5E)));
    trail = _mm256_sub_epi8(
        trail, _mm256_cmpeq_epi8(_mm256_max_epu8(trail, _mm256_set1_epi8(0x7F)), trail));
    return Blend(v, BytesOfBits32(leads), lead, BytesOfBits32(trails), trail);
  }
#endif
};

// Shift_JIS to EUC-JP, the two-byte characters; one-byte characters below 0x80 unchanged but CR,
// which is dropped.
struct SjisToEucMixed {
  static constexpr int kSpecialLength = 0;
  static constexpr Byte kSpecialBytes[2] = {};
#if defined(__SSE2__)
  static __m128i Codes(__m128i v, __m128i /*prev*/, __m128i next, uint32_t carry, uint32_t& leads,
                       uint32_t& stops, uint32_t& specials) {
    using namespace mixed_lanes;
    const uint32_t high = BitsHigh(v);
    leads = RunLeads(high & ~carry);
    const uint32_t trails = (leads << 1) | carry;
    const uint32_t validLead = BitsIn(v, 0x81, 0x9F) | BitsIn(v, 0xE0, 0xFC);
    const uint32_t validTrail = BitsIn(next, 0x40, 0x7E) | BitsIn(next, 0x80, 0xFC);
    specials = BitsEqual(v, '\r');
    stops = (leads & ~(validLead & validTrail)) | specials;
    // The row: twice the lead byte (with 0x40 more from 0xE0 up) and 0x1F, one more before a
    // trail byte from 0x9F up; the cell: the trail byte less 0x1F, one less from 0x80 up and 0x5E
    // less from 0x9F up. Both with 0x80 added.
    const __m128i c9F = _mm_set1_epi8(static_cast<char>(0x9F));
    __m128i lead = _mm_add_epi8(v, _mm_and_si128(v, _mm_set1_epi8(0x40)));
    lead = _mm_add_epi8(_mm_add_epi8(lead, lead), _mm_set1_epi8(static_cast<char>(0x9F)));
    lead = _mm_sub_epi8(lead, _mm_cmpeq_epi8(_mm_max_epu8(next, c9F), next));
    __m128i trail = _mm_add_epi8(v, _mm_set1_epi8(0x61));
    trail = _mm_add_epi8(trail, _mm_cmplt_epi8(v, _mm_setzero_si128()));
    trail = _mm_sub_epi8(
        trail, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, c9F), v), _mm_set1_epi8(0x5E)));
    return Blend(v, BytesOfBits(leads), lead, BytesOfBits(trails), trail);
  }
#endif
#if MORVANE_HAVE_AVX2
  // The same for a block of 32 bytes.
  MORVANE_AVX2 static __m256i Codes(__m256i v, __m256i /*prev*/, __m256i next, uint32_t carry,
                                    uint32_t& leads, uint32_t& stops, uint32_t& specials) {
    using namespace mixed_lanes32;
    const uint32_t high = BitsHigh(v);
    leads = RunLeads(high & ~carry);
    const uint32_t trails = (leads << 1) | carry;
    const uint32_t validLead = BitsIn(v, 0x81, 0x9F) | BitsIn(v, 0xE0, 0xFC);
    const uint32_t validTrail = BitsIn(next, 0x40, 0x7E) | BitsIn(next, 0x80, 0xFC);
    specials = BitsEqual(v, '\r');
    stops = (leads & ~(validLead & validTrail)) | specials;
    const __m256i c9F = _mm256_set1_epi8(static_cast<char>(0x9F));
    __m256i lead = _mm256_add_epi8(v, _mm256_and_si256(v, _mm256_set1_epi8(0x40)));
    lead = _mm256_add_epi8(_mm256_add_epi8(lead, lead), c9F);
    lead = _mm256_sub_epi8(lead, _mm256_cmpeq_epi8(_mm256_max_epu8(next, c9F), next));
    __m256i trail = _mm256_add_epi8(v, _mm256_set1_epi8(0x61));
    trail = _mm256_add_epi8(trail, _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
    trail = _mm256_sub_epi8(trail, _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(v, c9F), v),
                                                    _mm256_set1_epi8(0x5E)));
    return Blend(v, BytesOfBits32(leads), lead, BytesOfBits32(trails), trail);
  }
#endif
};

// A kind of run whose eight-pair steps take only two-byte characters (kNoPlain), or also pairs
// of seven-bit bytes, copied unchanged: all of them (kAnyPlain) or all but one byte. Which pairs a
// run takes makes no difference to the bytes written, only to how far one run goes.
inline constexpr int kNoPlain = -1;
inline constexpr int kAnyPlain = 0x80;

// Shift_JIS characters to JIS, or to EUC-JP (0x80 added to both bytes).
template <bool kToEuc, int kPlain = kNoPlain>
struct SjisPairs {
  static constexpr uint32_t offset = kToEuc ? 0x8080 : 0;
  static uint32_t Code(const Byte* q) { return SjisPairToJis(q[0], q[1]); }
#if defined(__SSE2__)
  static __m128i Codes(__m128i v, __m128i& taken) {
    // Byte-wise, with a constant for the first and one for the second byte in each lane. A lead
    // byte with 0x20 flipped lies in 0xA1-0xDC; a trail byte in 0x40-0xFC but 0x7F.
    using pair_lanes::Pair;
    const __m128i flipped = _mm_xor_si128(v, Pair(0x20, 0));
    const __m128i within = _mm_cmplt_epi8(_mm_add_epi8(flipped, Pair(0x80 - 0xA1, 0x80 - 0x40)),
                                          Pair(0xDC - 0xA1 + 1 - 0x80, 0xFC - 0x40 + 1 - 0x80));
    const __m128i bytes = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), within);
    taken = _mm_cmpeq_epi16(bytes, _mm_cmpeq_epi16(v, v));
    // The row: twice the lead byte (with 0x40 more from 0xE0 up) and 0x1F, modulo 256, and one
    // more for the upper cells. The cell: the trail byte less 0x1F, one less from 0x80 up and 0x5E
    // less in the upper cells (from 0x9F up).
    __m128i codes = _mm_add_epi8(v, _mm_and_si128(v, Pair(0x40, 0)));
    codes = _mm_add_epi8(codes, _mm_and_si128(codes, Pair(0xFF, 0)));
    codes = _mm_add_epi8(codes, Pair(0x1F, 0x100 - 0x1F));
    const __m128i high = _mm_and_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), Pair(0, 0xFF));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x9E - 0x100)), high);
    codes = _mm_add_epi8(codes, high);
    codes = _mm_sub_epi8(codes, _mm_and_si128(upper, Pair(0, 0x5E)));
    codes = _mm_sub_epi8(codes, _mm_srli_epi16(upper, 8));
    return pair_lanes::WithPlain<kPlain>(v, kToEuc ? pair_lanes::FlipHigh(codes) : codes, taken);
  }
#endif
};

// EUC-JP kanji-set characters to Shift_JIS.
template <int kPlain = kNoPlain>
struct EucToSjisPairs {
  static constexpr uint32_t offset = 0;
  static uint32_t Code(const Byte* q) { return EucPairToSjis(q[0], q[1]); }
#if defined(__SSE2__)
  static __m128i Codes(__m128i v, __m128i& taken) {
    taken = pair_lanes::EucPairs(v);
    return pair_lanes::WithPlain<kPlain>(v, pair_lanes::JisToSjis(pair_lanes::FlipHigh(v)), taken);
  }
#endif
};

// EUC-JP kanji-set characters to JIS: the same pairs, with 0x80 taken from both bytes.
struct EucToJisPairs {
  static constexpr uint32_t offset = 0u - 0x8080u;
  static uint32_t Code(const Byte* q) {
    return (EucPairToSjis(q[0], q[1]) & kNotSjisPair) | q[0] << 8 | q[1];
  }
#if defined(__SSE2__)
  static __m128i Codes(__m128i v, __m128i& taken) {
    taken = pair_lanes::EucPairs(v);
    return pair_lanes::FlipHigh(v);
  }
#endif
};

// JIS kanji to Shift_JIS (`toEuc` false) or EUC-JP: every pair of bytes but those with a byte that
// switches the JIS state.
inline constexpr std::array<uint32_t, 256> kJisSwitches = [] {
  std::array<uint32_t, 256> table{};
  table[0x1B] = table[0x07] = table[0x08] = kNotSjisPair;
  return table;
}();
template <bool kToEuc>
struct JisPairs {
  static constexpr uint32_t offset = 0;
  static uint32_t Code(const Byte* q) {
    return kJisSwitches[q[0]] | kJisSwitches[q[1]] |
           (kToEuc ? JisToEuc((q[0] << 8) | q[1]) : JisPairToSjis(q[0], q[1]));
  }
#if defined(__SSE2__)
  static __m128i Codes(__m128i v, __m128i& taken) {
    const __m128i switches = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B)),
                                                       _mm_cmpeq_epi8(v, _mm_set1_epi8(0x07))),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8(0x08)));
    taken = _mm_cmpeq_epi16(switches, _mm_setzero_si128());
    return kToEuc ? pair_lanes::FlipHigh(v) : pair_lanes::JisToSjis(v);
  }
#endif
};

// The two-byte characters of a source for the JIS windows, defined where SSE2 is there (elsewhere
// the windows take no bytes).
struct EucWindow;
struct SjisWindow;

#if defined(__SSE2__)
// The two-byte characters of a source for the JIS windows: `Stops` gives the lead bytes of the 64
// bytes at `p` and marks the bytes (a lead byte for its trail byte) where a window stops; `Kanji`
// gives the JIS code of the pairs of sixteen bytes that begin on a lead byte.
struct EucWindow {
  static uint64_t Stops(const Byte* p, uint64_t& leads) {
    const auto [high, valid] = MarkBytesIf(p, p, p + 64, ByteHigh{}, ByteIn{0xA1, 0xFE});
    leads = RunLeads(high);
    return (high & ~valid) | (((leads << 1) & ~valid) >> 1);
  }
  static __m128i Kanji(__m128i v) { return _mm_and_si128(v, _mm_set1_epi8(0x7F)); }
};
struct SjisWindow {
  static uint64_t Stops(const Byte* p, uint64_t& leads) {
    // Lead bytes with 0x20 flipped lie in 0xA1-0xDC; trail bytes in 0x40-0xFC but 0x7F.
    const auto [high, lead, trail] = MarkBytesIf(
        p, p, p + 64, ByteHigh{},
        [](__m128i v) {
          return ByteIn{0xA1, 0xDC}(_mm_xor_si128(v, _mm_set1_epi8(0x20)));
        },
        [](__m128i v) {
          return _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), ByteIn{0x40, 0xFC}(v));
        });
    leads = RunLeads(high);
    return (leads & ~lead) | (((leads << 1) & ~trail) >> 1);
  }
  static __m128i Kanji(__m128i v) {
    __m128i taken;
    return SjisPairs<false>::Codes(v, taken);
  }
};
#endif

// Writes the two-byte characters of kind `pairs` from `p` on, up to `end`; returns where it
// stopped and moves `o` past what it wrote. With SSE2 the pairs go sixteen bytes at a time while
// sixteen remain, then eight while eight do: what a step writes past the end of the run is
// written over later or lies past the output, as the caller has room for one output byte for
// each input byte up to `end`.
template <class Pairs>
[[gnu::always_inline]] inline const Byte* PutPairRun(const Byte* p, const Byte* end, Byte*& o,
                                                     const Pairs& pairs) {
  Byte* out = o;
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16, out += 16) {
    __m128i taken;
    const __m128i codes = pairs.Codes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), taken);
    const int n = std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(taken)));
    if (n < 16) {
      pair_lanes::StoreFirst(out, codes, n);
      o = out + n;
      return p + n;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
  }
  if (end - p >= 8) {
    __m128i taken;
    const __m128i codes = pairs.Codes(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), taken);
    const int n = std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(taken)) & 0xFF);
    pair_lanes::StoreFirst<true>(out, codes, n);
    p += n;
    out += n;
    if (n < 8) {
      o = out;
      return p;
    }
  }
#endif
  const Byte* const lastLead = end - 1;  // where the last whole pair may begin
  for (; p < lastLead; p += 2, out += 2) {
    const uint32_t code = pairs.Code(p);
    if (code >= kNotSjisPair) break;
    const uint32_t value = code + pairs.offset;
    out[0] = static_cast<Byte>(value >> 8);
    out[1] = static_cast<Byte>(value);
  }
  o = out;
  return p;
}

// PutPairRun into `out`, whole characters only, as far as its room goes.
template <bool kChecked, class Pairs>
[[gnu::always_inline]] inline const Byte* PutPairs(OutputCursor<kChecked>& out, const Byte* p,
                                                   const Byte* end, const Pairs& pairs) {
  const Byte* limit = end;
  if constexpr (kChecked) {
    const int32_t room = out.Room() / 2;
    if (end - p > 2 * room) limit = p + 2 * room;
  }
  Byte* o = out.At();
  p = PutPairRun(p, limit, o, pairs);
  out.MoveTo(o);
  return p;
}

#if defined(__SSE2__)
// The steps of PutMixedRun: blocks of sixteen bytes (SSE2) or 32 (AVX2). Compute gives the codes
// of the block at `p` and its marks (Mixed::Codes) from the byte before it, `before`, which
// counts only where `carry` is set; Store stores the codes, StoreFirst their first `n` bytes,
// leaving the others as they were. The wide codes are kept in memory, since a wide vector passed
// by value would change the calling convention of a function built without AVX.
struct MixedSteps16 {
  static constexpr int kWidth = 16;
  using Block = __m128i;
  static __m128i Load(const Byte* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  template <class Mixed>
  static void Compute(const Byte* p, Byte before, uint32_t carry, Block& codes, uint32_t& leads,
                      uint32_t& stops, uint32_t& specials) {
    const __m128i v = Load(p);
    const __m128i prev = _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(before));
    codes = Mixed::Codes(v, prev, Load(p + 1), carry, leads, stops, specials);
  }
  static void Store(Byte* o, const Block& codes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), codes);
  }
  static void StoreFirst(Byte* o, const Block& codes, int n) {
    pair_lanes::StoreFirst(o, codes, n);
  }
  // Stores the codes with the special byte at `n` dropped (kLength 0: kWidth bytes at `o`, of
  // which the first kWidth - 1 count) or with `before` written ahead of it (kLength 2: kWidth + 1
  // bytes).
  template <int kLength>
  static void StoreAround(Byte* o, const Block& codes, int n, Byte before) {
    const __m128i at = _mm_set1_epi8(static_cast<char>(n));
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i here = _mm_cmpeq_epi8(at, index);
    const __m128i after = _mm_cmplt_epi8(at, index);
    if constexpr (kLength == 0) {
      // Each byte from `n` on replaced by the one after it.
      const __m128i from = _mm_or_si128(here, after);
      Store(o, _mm_or_si128(_mm_andnot_si128(from, codes),
                            _mm_and_si128(from, _mm_srli_si128(codes, 1))));
    } else {
      // Each byte after `n` replaced by the one before it, and `before` at `n`.
      Store(o, _mm_or_si128(_mm_or_si128(_mm_andnot_si128(_mm_or_si128(after, here), codes),
                                         _mm_and_si128(after, _mm_slli_si128(codes, 1))),
                            _mm_and_si128(here, _mm_set1_epi8(static_cast<char>(before)))));
      o[kWidth] = static_cast<Byte>(_mm_extract_epi16(codes, 7) >> 8);
    }
  }
};

#if MORVANE_HAVE_AVX2
struct MixedSteps32 {
  static constexpr int kWidth = 32;
  struct Block {
    alignas(32) Byte bytes[32];
  };
  MORVANE_AVX2 static __m256i Load(const Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  template <class Mixed>
  MORVANE_AVX2 static void Compute(const Byte* p, Byte before, uint32_t carry, Block& codes,
                                   uint32_t& leads, uint32_t& stops, uint32_t& specials) {
    const __m256i v = Load(p);
    // Each half shifted up one byte, the high half behind the last byte of the low one.
    const __m256i lowUp = _mm256_permute2x128_si256(v, v, 0x08);
    const __m256i prev = _mm256_or_si256(_mm256_alignr_epi8(v, lowUp, 15),
                                         _mm256_zextsi128_si256(_mm_cvtsi32_si128(before)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(codes.bytes),
                       Mixed::Codes(v, prev, Load(p + 1), carry, leads, stops, specials));
  }
  MORVANE_AVX2 static void Store(Byte* o, const Block& codes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), Load(codes.bytes));
  }
  MORVANE_AVX2 static void StoreFirst(Byte* o, const Block& codes, int n) {
    const __m256i first = _mm256_cmpgt_epi8(
        _mm256_set1_epi8(static_cast<char>(n)),
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_blendv_epi8(Load(o), Load(codes.bytes), first));
  }
  template <int kLength>
  MORVANE_AVX2 static void StoreAround(Byte* o, const Block& codes, int n, Byte before) {
    const __m256i v = Load(codes.bytes);
    const __m256i at = _mm256_set1_epi8(static_cast<char>(n));
    const __m256i index =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    if constexpr (kLength == 0) {
      // Each byte from `n` on replaced by the one after it.
      const __m256i back = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
      const __m256i from = _mm256_cmpgt_epi8(index, _mm256_sub_epi8(at, _mm256_set1_epi8(1)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_blendv_epi8(v, back, from));
    } else {
      // Each byte after `n` replaced by the one before it, and `before` at `n`.
      const __m256i ahead = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15);
      __m256i bytes = _mm256_blendv_epi8(v, ahead, _mm256_cmpgt_epi8(index, at));
      bytes = _mm256_blendv_epi8(bytes, _mm256_set1_epi8(static_cast<char>(before)),
                                 _mm256_cmpeq_epi8(index, at));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
      o[kWidth] = codes.bytes[kWidth - 1];
    }
  }
};
#endif

// Writes the characters of kind `Mixed` from `p` on (which begins on a character), a block of
// Steps::kWidth bytes a step while one more can be read and the room holds a step and its special
// bytes; returns where it stopped. A step that ends on a lead byte leaves its trail byte to the
// next step, which takes it as a carried first byte. A step that stops early goes on after its
// special byte, or ends there; the last step is stored up to where it stopped only, as each step
// that goes on is written over by the next past its characters.
template <class Mixed, class Steps, bool kChecked>
[[gnu::always_inline]] inline const Byte* PutMixedSteps(OutputCursor<kChecked>& out, const Byte* p,
                                                        const Byte* end) {
  constexpr int kWidth = Steps::kWidth;
  constexpr ptrdiff_t kRead = kWidth + 1;
  constexpr ptrdiff_t kWrite = kWidth + Mixed::kSpecialLength;
  Byte* o = out.At();
  const Byte* const outEnd = o + out.Room();
  auto goesOn = [&](const Byte* from, const Byte* to) {
    return end - from >= kRead && (!kChecked || outEnd - to >= kWrite);
  };
  if (!goesOn(p, o)) return p;
  uint32_t carry = 0;  // whether p[0] is the trail byte of p[-1]
  for (;;) {
    typename Steps::Block codes;
    uint32_t leads, stops, specials;
    Steps::template Compute<Mixed>(p, carry != 0 ? p[-1] : 0, carry, codes, leads, stops, specials);
    const bool last = !goesOn(p + kWidth, o + kWidth);
    if (last) stops |= leads & (uint32_t{1} << (kWidth - 1));  // no next step takes the trail byte
    if (stops == 0) {
      Steps::Store(o, codes);
      p += kWidth;
      o += kWidth;
      if (last) break;
      carry = leads >> (kWidth - 1);
      continue;
    }
    const int n = std::countr_zero(stops);
    const bool special = ((specials >> n) & 1) != 0;
    const Byte* const next = p + n + (special ? 1 : 0);
    Byte* const nextOut = o + n + (special ? Mixed::kSpecialLength : 0);
    if (special && (stops & (stops - 1)) == 0 &&
        goesOn(p + kWidth, o + kWidth - 1 + Mixed::kSpecialLength)) {
      // The only stop of the block is its special byte, and a next step follows: the block is
      // written around the special byte whole.
      Steps::template StoreAround<Mixed::kSpecialLength>(o, codes, n, Mixed::kSpecialBytes[0]);
      p += kWidth;
      o += kWidth - 1 + Mixed::kSpecialLength;
      carry = leads >> (kWidth - 1);
      continue;
    }
    if (special && goesOn(next, nextOut)) {
      Steps::Store(o, codes);
      if constexpr (Mixed::kSpecialLength > 0)
        std::memcpy(o + n, Mixed::kSpecialBytes, Mixed::kSpecialLength);
      p = next;
      o = nextOut;
      carry = 0;
      continue;
    }
    Steps::StoreFirst(o, codes, n);
    if constexpr (Mixed::kSpecialLength > 0)
      if (special) std::memcpy(o + n, Mixed::kSpecialBytes, Mixed::kSpecialLength);
    p = next;
    o = nextOut;
    break;
  }
  out.MoveTo(o);
  return p;
}

#if MORVANE_HAVE_AVX2
template <class Mixed, bool kChecked>
MORVANE_AVX2 [[gnu::flatten]] inline const Byte* PutMixedStepsAvx2(OutputCursor<kChecked>& out,
                                                                   const Byte* p, const Byte* end) {
  return PutMixedSteps<Mixed, MixedSteps32>(out, p, end);
}
#endif
#endif

// PutMixedSteps with the widest steps the processor has, then with sixteen bytes for the rest
// that the wide steps leave (none without SSE2: the line loop takes those bytes).
template <class Mixed, bool kChecked>
[[gnu::always_inline]] inline const Byte* PutMixedRun(OutputCursor<kChecked>& out, const Byte* p,
                                                      const Byte* end) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) p = PutMixedStepsAvx2<Mixed>(out, p, end);
#endif
#if defined(__SSE2__)
  return PutMixedSteps<Mixed, MixedSteps16>(out, p, end);
#else
  static_cast<void>(out), static_cast<void>(end);
  return p;
#endif
}

// The line workers, one per source code set. Arguments: the line, its length, the output area,
// `produced` (capacity in, bytes written out), the mode, the shift state, the pending lead byte.
//
// A write of n bytes is made only when at least n + 1 bytes of the output are free (the last byte
// of the area is never written). Each returns
//   1 with ResultOk when the line is done;
//   0 with ResultCodeOutputFull when a write does not fit: the worker stops there and leaves
//     `produced` and both carries as they were before that write (ConvertFromSjisLine skips a
//     one-byte character that does not fit, without error, and goes on);
//   0 with ResultBadArgument for a missing input or output, a length of 0 or below, a negative
//     capacity or a mode outside its range: nothing is written, `produced` is 0 and the carries
//     are left alone.
// The escape and shift-byte writers leave a kanji or half-width katakana state open when a line
// ends with a lead byte pending (an over-long line cut inside a character), so that the output is
// that of the unbroken line; CloseShiftState closes it at the end of the text.

// Modes 121 (to EUC-JP), 122 (to JIS, escape form), 123 (to JIS, shift-byte form).
int ConvertFromSjisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                        int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead);
// Modes 124 (to Shift_JIS), 125 (to JIS, escape form), 126 (to JIS, shift-byte form). An LF taken
// as the second half of a character returns to ASCII after it, as the end of a line does.
int ConvertFromEucLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                       int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead);
// Modes 127 (to Shift_JIS) and 128 (to EUC-JP); reads both JIS forms and 8-bit bytes too. The
// state and a pending byte carry over to the next line, as the input's own sequences set them.
int ConvertFromJisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                       int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead);

// At the end of a text: returns to ASCII (ESC ( B in modes 122 and 125, 0x08 in modes 123 and
// 126) when the state was left open, under the same room rule, and drops a pending lead byte,
// which nothing follows to complete. Result and `produced` as for the line workers.
int CloseShiftState(Byte* output, int32_t& produced, int32_t mode, JisShiftState& shift,
                    JisPendingLead& pendingLead);

// Output room that keeps any line of up to 16383 bytes whole in every mode: an escape sequence
// and a byte for each input byte, the closing sequence and the byte the room rule keeps free.
inline constexpr int32_t kCodeSetCapacity = 4 * kLineLimit + 4;

}  // namespace morvane
