// Round trips and agreements between modes, shared by the round-trip fuzz target and the
// robustness tests. Each property first shapes arbitrary bytes into the texts it is about (valid
// Shift_JIS, text without CR, lines without markup characters ...), then runs `first` and
// `second` over the shaped text in memory and compares the result with what `expect` derives
// from the shaped text (the text itself for a round trip, another mode's output for an
// agreement).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/memory_conversion.h"
#include "core/mode_table.h"

namespace morvane::test {

using Shape = std::string (*)(std::string_view raw);
using Expect = std::string (*)(const std::string& shaped);

struct RoundTrip {
  const char* name;
  Shape shape;
  int32_t first;
  int32_t second;
  Expect expect;
};

namespace round_trip_detail {

inline std::string Converted(int32_t mode, std::string_view input) {
  return ConvertInMemory(mode, input).output;
}

inline std::string AnyBytes(std::string_view raw) {
  return std::string(raw);
}

// Every byte but CR (replaced by LF, so line ends stay frequent).
inline std::string WithoutCr(std::string_view raw) {
  std::string s(raw);
  for (char& c : s)
    if (c == '\r') c = '\n';
  return s;
}

// Every byte but LF.
inline std::string WithoutLf(std::string_view raw) {
  std::string s(raw);
  for (char& c : s)
    if (c == '\n') c = '\r';
  return s;
}

// Printable ASCII with an LF now and then.
inline std::string PrintableAscii(std::string_view raw) {
  std::string s;
  for (unsigned char c : raw) s += c % 97 >= 95 ? '\n' : static_cast<char>(0x20 + c % 97);
  return s;
}

// Printable ASCII and half-width katakana (0xA1 to 0xDF), with an LF now and then.
inline std::string AsciiAndHalfKana(std::string_view raw) {
  std::string s;
  for (unsigned char c : raw) {
    unsigned v = c % 160;
    s += v < 95 ? static_cast<char>(0x20 + v) : v < 158 ? static_cast<char>(0xA1 + v - 95) : '\n';
  }
  return s;
}

// Half-width katakana with an LF now and then.
inline std::string HalfKana(std::string_view raw) {
  std::string s;
  for (unsigned char c : raw) s += c % 64 == 63 ? '\n' : static_cast<char>(0xA1 + c % 64);
  return s;
}

// Valid Shift_JIS: ASCII but NUL and the bytes that switch a JIS state (ESC, 0x07, 0x08),
// half-width katakana, and two-byte characters of JIS rows 1 to 94 (lead bytes 0x81 to 0x9F and
// 0xE0 to 0xEF). `lineEnd` is what an LF of the raw bytes becomes; with "\r\n" no other CR is
// left. Without `kana`, half-width katakana become "k".
inline std::string ValidSjis(std::string_view raw, std::string_view lineEnd, bool kana = true) {
  std::string s;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned c = static_cast<unsigned char>(raw[i]);
    if (c == '\n') {
      s += lineEnd;
    } else if (c == '\r' && lineEnd == "\r\n") {
      s += 'r';
    } else if (c < 0x80) {
      s += c == 0 || c == 0x1B || c == 0x07 || c == 0x08 ? 'x' : static_cast<char>(c);
    } else if (c >= 0xA1 && c <= 0xDF) {
      s += kana ? static_cast<char>(c) : 'k';
    } else if (i + 1 < raw.size()) {
      unsigned lead = c == 0x80 ? 0x81 : c <= 0x9F ? c : c >= 0xE0 ? 0xE0 + (c - 0xE0) % 16 : 0xE0;
      unsigned trail = static_cast<unsigned char>(raw[++i]) % 188;
      trail += trail < 63 ? 0x40 : 0x80 - 63;
      s += static_cast<char>(lead);
      s += static_cast<char>(trail);
    }
  }
  return s;
}
inline std::string ValidSjisBinary(std::string_view raw) {
  return ValidSjis(raw, "\n");
}
// The shift-byte form of JIS has no half-width katakana set.
inline std::string ValidSjisWithoutKana(std::string_view raw) {
  return ValidSjis(raw, "\n", false);
}
inline std::string ValidSjisCrLf(std::string_view raw) {
  return ValidSjis(raw, "\r\n");
}

// The EUC-JP of valid Shift_JIS.
inline std::string ValidEuc(std::string_view raw) {
  return Converted(121, ValidSjisBinary(raw));
}

// Lines of at most 4000 bytes (so a line never reaches the 16383-byte read limit, where tab
// columns and page lines start again), every byte of `excluded` replaced by "m".
inline std::string ShortLines(std::string_view raw, std::string_view excluded) {
  std::string s;
  size_t column = 0;
  for (char c : raw) {
    if (excluded.find(c) != std::string_view::npos) c = 'm';
    if (++column > 4000) c = '\n';
    if (c == '\n') column = 0;
    s += c;
  }
  return s;
}

// Any bytes but NUL (which ends what a line worker sees) and tab.
inline std::string ShortLinesWithoutTabs(std::string_view raw) {
  return ShortLines(raw, std::string_view("\0\t", 2));
}

// Any bytes but NUL, CR, tab, 0x1A and the markup characters "<", ">" and "&" (which the pages
// escape): a text source reads them unchanged.
inline std::string MarkupFreeLines(std::string_view raw) {
  return ShortLines(raw, std::string_view("\0\r\t\x1a<>&", 7));
}

inline std::string Same(const std::string& shaped) {
  return shaped;
}

// The lines of a page's text as mode 321 gives them back: each non-empty line with CR LF.
inline std::string NonEmptyLinesCrLf(const std::string& shaped) {
  std::string out;
  size_t start = 0;
  while (start < shaped.size()) {
    size_t end = shaped.find('\n', start);
    if (end == std::string::npos) end = shaped.size();
    if (end > start) out.append(shaped, start, end - start).append("\r\n");
    start = end + 1;
  }
  return out;
}

inline std::string AsEuc(const std::string& shaped) {
  return Converted(121, shaped);
}
inline std::string LfAsCr(const std::string& shaped) {
  return Converted(114, shaped);
}
inline std::string CrAsLf(const std::string& shaped) {
  return Converted(116, shaped);
}

}  // namespace round_trip_detail

inline std::span<const RoundTrip> RoundTrips() {
  using namespace round_trip_detail;
  static const RoundTrip kRoundTrips[] = {
      {"base64", AnyBytes, 416, 414, Same},
      {"base64-424-434", AnyBytes, 424, 434, Same},
      {"uuencode", AnyBytes, 421, 411, Same},
      {"uuencode-431", AnyBytes, 421, 431, Same},
      {"sjis-euc", ValidSjisBinary, 121, 124, Same},
      {"sjis-jis", ValidSjisBinary, 122, 127, Same},
      {"sjis-jis-shift", ValidSjisWithoutKana, 123, 127, Same},
      {"euc-jis", ValidEuc, 125, 128, Same},
      {"euc-jis-shift", ValidEuc, 126, 128, Same},
      {"jis-then-euc", ValidSjisBinary, 122, 128, AsEuc},
      {"sjis-crlf-euc-lf", ValidSjisCrLf, 161, 163, Same},
      {"lf-crlf", WithoutCr, 113, 111, Same},
      {"lf-cr", WithoutCr, 114, 116, Same},
      {"lf-crlf-cr", WithoutCr, 113, 112, LfAsCr},
      {"cr-crlf-lf", WithoutLf, 115, 111, CrAsLf},
      {"full-half-ascii", PrintableAscii, 151, 152, Same},
      {"full-half-kana", AsciiAndHalfKana, 151, 152, Same},
      {"kana-full-half", HalfKana, 153, 154, Same},
      {"tabs-2", ShortLinesWithoutTabs, 171, 174, Same},
      {"tabs-4", ShortLinesWithoutTabs, 172, 175, Same},
      {"tabs-8", ShortLinesWithoutTabs, 173, 176, Same},
      {"pre-page-text", MarkupFreeLines, 325, 321, NonEmptyLinesCrLf},
      {"table-page-text", MarkupFreeLines, 326, 321, NonEmptyLinesCrLf},
  };
  return kRoundTrips;
}

// True when both modes of the property are built.
inline bool Available(const RoundTrip& trip) {
  const ModeRow* first = FindMode(trip.first);
  const ModeRow* second = FindMode(trip.second);
  return first && first->convert && second && second->convert;
}

// Runs the property over `raw`: the shaped text, what the two modes gave, and what was expected.
struct RoundTripRun {
  std::string shaped, actual, expected;
};
inline RoundTripRun RunRoundTrip(const RoundTrip& trip, std::string_view raw) {
  RoundTripRun run;
  run.shaped = trip.shape(raw);
  MemoryConversion there = ConvertInMemory(trip.first, run.shaped);
  MemoryConversion back = ConvertInMemory(trip.second, there.output);
  run.actual = back.output;
  if (there.result != 1 || back.result != 1) run.actual = "(a conversion failed)";
  run.expected = trip.expect(run.shaped);
  return run;
}

}  // namespace morvane::test
