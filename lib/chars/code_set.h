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
#include <cstddef>
#include <cstdint>

#include "core/output_cursor.h"
#include "core/result.h"
#include "core/stream.h"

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

// Writes the two-byte characters from `p` on, up to `end`, while `pairCode(p)` gives a code
// (below kNotSjisPair) for the two bytes at p, each with `offset` added (byte-wise modulo 256);
// returns where it stopped and moves `o` past what it wrote.
template <class PairCode>
[[gnu::always_inline]] inline const Byte* PutPairRun(const Byte* p, const Byte* end, Byte*& o,
                                                     uint32_t offset, PairCode pairCode) {
  const Byte* const lastLead = end - 1;  // where the last whole pair may begin
  Byte* out = o;
  for (; p < lastLead; p += 2, out += 2) {
    const uint32_t code = pairCode(p);
    if (code >= kNotSjisPair) break;
    const uint32_t value = code + offset;
    out[0] = static_cast<Byte>(value >> 8);
    out[1] = static_cast<Byte>(value);
  }
  o = out;
  return p;
}

// PutPairRun into `out`, whole characters only, as far as its room goes.
template <bool kChecked, class PairCode>
[[gnu::always_inline]] inline const Byte* PutPairs(OutputCursor<kChecked>& out, const Byte* p,
                                                   const Byte* end, uint32_t offset,
                                                   PairCode pairCode) {
  const Byte* limit = end;
  if constexpr (kChecked) {
    const int32_t pairs = out.Room() / 2;
    if (end - p > 2 * pairs) limit = p + 2 * pairs;
  }
  Byte* o = out.At();
  p = PutPairRun(p, limit, o, offset, pairCode);
  out.MoveTo(o);
  return p;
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
// Modes 124 (to Shift_JIS), 125 (to JIS, escape form), 126 (to JIS, shift-byte form).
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
