// Letter case, width, kana and ruled-line conversions of Shift_JIS text (modes 141 to 144 and
// 151 to 156): the line worker and the table lookups it is built on.
#pragma once

#include <cstdint>

#include "chars/code_set.h"
#include "chars/kana_tables.h"
#include "core/result.h"

namespace morvane {

// The lead byte of a two-byte character whose trail byte has not been seen yet (it ended the
// previous line or chunk), or 0.
using KanaPendingLead = int32_t;

// The rows the width lookups may use.
using WidthClasses = uint32_t;
inline constexpr WidthClasses WidthAscii = 1;  // printable ASCII and its full-width twin
inline constexpr WidthClasses WidthKana = 2;   // the kana rows

namespace kana_detail {

// The position of `value` in `row`, searched from the first entry up to the zero end; -1 when
// it is not there.
template <class Row>
constexpr int RowIndex(const Row& row, unsigned value) {
  for (size_t i = 0; row[i] != 0; ++i)
    if (row[i] == value) return static_cast<int>(i);
  return -1;
}

}  // namespace kana_detail

// The full-width code of the one-byte character at `bytes` (with `available` bytes readable from
// there), or 0. `matched` is set to the input bytes the result stands for: 2 when a half-width
// kana and the voiced or semi-voiced mark after it form one character, else 1.
constexpr uint16_t ToWide(const Byte* bytes, int32_t available, WidthClasses classes,
                          int32_t& matched) {
  matched = 1;
  if (available < 1) return 0;
  if (classes & WidthAscii) {
    int i = kana_detail::RowIndex(AsciiRow, bytes[0]);
    if (i >= 0) return WideAsciiRow[i];
  }
  if (classes & WidthKana) {
    if (available >= 2) {
      int i = kana_detail::RowIndex(HalfVoicedRow, (unsigned{bytes[0]} << 8) | bytes[1]);
      if (i >= 0) {
        matched = 2;
        return WideVoicedRow[i];
      }
    }
    int i = kana_detail::RowIndex(HalfKanaRow, bytes[0]);
    if (i >= 0) return WideKanaRow[i];
  }
  return 0;
}

// The half-width form of a two-byte code: 0 for none, a byte (1 to 255), or a half-width kana
// and its mark (first byte high).
constexpr uint16_t ToHalf(uint16_t code, WidthClasses classes) {
  if (classes & WidthAscii) {
    int i = kana_detail::RowIndex(WideAsciiRow, code);
    if (i >= 0) return AsciiRow[i];
  }
  if (classes & WidthKana) {
    int i = kana_detail::RowIndex(WideVoicedRow, code);
    if (i >= 0) return HalfVoicedRow[i];
    i = kana_detail::RowIndex(VoicedHiraganaRow, code);
    if (i >= 0) return HalfVoicedRow[i];
    i = kana_detail::RowIndex(WideKanaRow, code);
    if (i >= 0) return HalfKanaRow[i];
    i = kana_detail::RowIndex(HiraganaRow, code);
    if (i >= 0) return HalfKanaRow[i];
  }
  return 0;
}

// The hiragana of a full-width katakana, or 0.
constexpr uint16_t KatakanaToHiragana(uint16_t code) {
  int i = kana_detail::RowIndex(WideKanaRow, code);
  if (i >= 0) return HiraganaRow[i];
  i = kana_detail::RowIndex(WideVoicedRow, code);
  return i >= 0 ? VoicedHiraganaRow[i] : 0;
}

// The full-width katakana of a hiragana, or 0.
constexpr uint16_t HiraganaToKatakana(uint16_t code) {
  int i = kana_detail::RowIndex(HiraganaRow, code);
  if (i >= 0) return WideKanaRow[i];
  i = kana_detail::RowIndex(VoicedHiraganaRow, code);
  return i >= 0 ? WideVoicedRow[i] : 0;
}

// The box-drawing character of a ruled-line element; any other code comes back unchanged.
constexpr uint16_t RuledLineToBoxDrawing(uint16_t code) {
  for (size_t i = 0; RuledLineTable[i].ruledSjis != 0; ++i)
    if (RuledLineTable[i].ruledSjis == code)
      return static_cast<uint16_t>(RuledLineTable[i].boxSjis);
  return code;
}

// The first ruled-line element of a box-drawing character; any other code comes back unchanged.
constexpr uint16_t BoxDrawingToRuledLine(uint16_t code) {
  for (size_t i = 0; RuledLineTable[i].boxSjis != 0; ++i)
    if (RuledLineTable[i].boxSjis == code)
      return static_cast<uint16_t>(RuledLineTable[i].ruledSjis);
  return code;
}

// A line worker. Rewrites the characters of one line of Shift_JIS text for `mode` (141 to 144,
// 151 to 156) and leaves every other byte as it is. A lead byte that ends the line is kept in
// `pending` and joined with the first byte of the next line. When the output has no room for the
// next character the worker stops, clears `pending` and returns 0 with ResultOutputFull; the rest
// of the line is dropped. A line of length 0 produces nothing and clears `pending`.
int KanaWidthLine(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                  KanaPendingLead& pending);

}  // namespace morvane
