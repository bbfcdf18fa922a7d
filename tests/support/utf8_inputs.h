// Inputs for the tests that run every row of the mode table: the strict UTF-8 encoders (UTF-8
// to Shift_JIS, EUC-JP or ISO-2022-JP) stop at the first character without a code, so they are
// given text they can convert whole; the mode that guesses the code set refuses binary bytes, so
// it is given text.
#pragma once

#include <cstdint>
#include <string>

#include "core/memory_conversion.h"

namespace morvane::test {

// The modes that fail with ResultUnmappable on a character without a code.
inline bool FailsOnUnmappable(int32_t mode) {
  return mode == 521 || mode == 523 || mode == 525;
}

// `text` (bytes of any kind) as UTF-8 that each of those modes converts whole: read as
// Shift_JIS, every character without an EUC-JP code made a reference, and SO, SI and ESC left
// out (ISO-2022-JP cannot write them).
inline std::string MappableUtf8(const std::string& text) {
  std::string utf8 =
      ConvertInMemory(512, ConvertInMemory(524, ConvertInMemory(511, text).output).output).output;
  std::erase_if(utf8, [](char c) { return c == 0x0E || c == 0x0F || c == 0x1B; });
  return utf8;
}

// The mode that guesses the code set and fails with ResultInvalidSource on bytes that are not
// text (NUL bytes, many controls or invalid sequences, UTF-16).
inline bool RefusesBinary(int32_t mode) {
  return mode == 514;
}

// `text` (bytes of any kind) as Shift_JIS text that mode 514 takes for text: read as Shift_JIS,
// NUL and the other C0 controls but TAB, LF and CR left out, and written back (a reference for
// every character without a Shift_JIS code).
inline std::string DetectableText(const std::string& text) {
  std::string utf8 = ConvertInMemory(511, text).output;
  std::erase_if(utf8, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\t' && c != '\n' && c != '\r') || b == 0x7F;
  });
  return ConvertInMemory(522, utf8).output;
}

// The input a row's test gives to `mode`: `text` itself, MappableUtf8(text) or
// DetectableText(text).
inline std::string InputFor(int32_t mode, const std::string& text) {
  if (FailsOnUnmappable(mode)) return MappableUtf8(text);
  return RefusesBinary(mode) ? DetectableText(text) : text;
}

}  // namespace morvane::test
