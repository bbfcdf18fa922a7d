// Random lines for the differential tests of the line workers: mostly characters of one code set,
// with every odd byte among them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace morvane::test {

inline std::string Two(int32_t code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code)};
}
inline std::string One(int32_t b) {
  return std::string(1, static_cast<char>(b));
}

enum class SourceSet { Sjis, Euc, Jis };

// Runs of two-byte characters and of ASCII, half-width katakana, and every odd byte: lone and
// doubled lead bytes, bytes outside the sets, escapes and shift bytes, CR, LF and NUL.
inline std::string RandomLine(std::mt19937& rng, SourceSet set, size_t size) {
  static const unsigned char kOdd[] = {0x80, 0xA0, 0xFD, 0xFF, 0x81, 0x9F, 0xE0, 0xFC,
                                       0x8E, 0x8F, 0x1B, 0x07, 0x08, 0x0D, 0x0A, 0x00,
                                       0x40, 0x7F, 0xA1, 0xDF, 0x09, 0x20, 0x5C, 0xDE};
  static const char* const kEscapes[] = {"\x1b$B", "\x1b$@", "\x1b(B", "\x1b(J",
                                         "\x1b(I", "\x1b(",  "\x1b$"};
  std::string line;
  while (line.size() < size) {
    const unsigned r = rng() % 100;
    if (r < 50) {
      for (unsigned k = rng() % 12; k > 0; --k) {
        if (set == SourceSet::Sjis) {
          const int lead = rng() % 2 ? 0x81 + rng() % 31 : 0xE0 + rng() % 29;
          const int trail = rng() % 2 ? 0x40 + rng() % 63 : 0x80 + rng() % 125;
          line += Two(lead << 8 | trail);
        } else {
          const int base = set == SourceSet::Euc ? 0x80 : 0;
          line += Two((base + 0x21 + rng() % 94) << 8 | (base + 0x21 + rng() % 94));
        }
      }
    } else if (r < 75) {
      for (unsigned k = rng() % 10; k > 0; --k) line += static_cast<char>(0x20 + rng() % 95);
    } else if (r < 82 && set == SourceSet::Jis) {
      line += kEscapes[rng() % std::size(kEscapes)];
    } else if (r < 88) {
      line += set == SourceSet::Sjis  ? One(0xA1 + rng() % 63)
              : set == SourceSet::Euc ? Two(0x8EA1 + rng() % 63)
                                      : One(0x21 + rng() % 63);
    } else {
      line += static_cast<char>(kOdd[rng() % std::size(kOdd)]);
    }
  }
  return line;
}

// A line of JIS code as texts have it, for the workers' widest steps: runs of kanji after ESC $ B
// or ESC $ @ and runs of ASCII after ESC ( B or ESC ( J, or after the shift bytes, with CR LF
// among them; one piece in `oddOneIn` is an odd one instead (a kanji run of odd length, an ESC
// of no designation, half-width katakana, a byte 0xA1-0xDF, a line end inside kanji, or a row of
// designations that write nothing), so that the steps stop at every kind of byte they do not take.
inline std::string RandomJisLine(std::mt19937& rng, size_t size, unsigned oddOneIn) {
  static const char* const kToKanji[] = {"\x1b$B", "\x1b$@", "\x07"};
  static const char* const kToAscii[] = {"\x1b(B", "\x1b(J", "\x08"};
  static const char* const kOdd[] = {"\x1b(I\x31\x32", "\x1b$",    "\x1b(",        "\x1b\x1b$B",
                                     "\xb1\xdf",       "\xa0\xe0", "\x1b$@\x1b$@", "\r\n"};
  std::string line;
  while (line.size() < size) {
    if (oddOneIn != 0 && rng() % oddOneIn == 0) {
      const unsigned r = rng() % (std::size(kOdd) + 2);
      if (r < std::size(kOdd)) {
        line += kOdd[r];
      } else if (r == std::size(kOdd)) {
        line += "\x1b$B" + std::string(1 + 2 * (rng() % 20), static_cast<char>(0x21 + rng() % 94));
      } else {
        for (unsigned k = 1 + rng() % 40; k > 0; --k) line += rng() % 2 ? "\x1b$B" : "\x1b(B";
      }
      continue;
    }
    line += kToKanji[rng() % 8 == 0 ? 1 + rng() % 2 : 0];
    for (unsigned k = 1 + rng() % 24; k > 0; --k) {
      line += static_cast<char>(0x21 + rng() % 94);
      line += static_cast<char>(0x21 + rng() % 94);
    }
    line += kToAscii[rng() % 8 == 0 ? 1 + rng() % 2 : 0];
    for (unsigned k = rng() % 20; k > 0; --k) line += static_cast<char>(0x20 + rng() % 95);
    if (rng() % 4 == 0) line += "\r\n";
  }
  return line;
}

// A Shift_JIS or EUC-JP line as texts have it, for the workers' widest steps: runs of two-byte
// characters and of ASCII, CR LF among them; one piece in `oddOneIn` is an odd byte of RandomLine
// or a half-width katakana instead.
inline std::string RandomTextLine(std::mt19937& rng, SourceSet set, size_t size,
                                  unsigned oddOneIn) {
  std::string line;
  while (line.size() < size) {
    if (oddOneIn != 0 && rng() % oddOneIn == 0) {
      line += RandomLine(rng, set, 1).substr(0, 2);
      continue;
    }
    for (unsigned k = 1 + rng() % 24; k > 0; --k) {
      if (set == SourceSet::Sjis) {
        const int lead = rng() % 2 ? 0x81 + rng() % 31 : 0xE0 + rng() % 29;
        const int trail = rng() % 2 ? 0x40 + rng() % 63 : 0x80 + rng() % 125;
        line += Two(lead << 8 | trail);
      } else {
        line += Two((0xA1 + rng() % 94) << 8 | (0xA1 + rng() % 94));
      }
    }
    for (unsigned k = rng() % 20; k > 0; --k) line += static_cast<char>(0x20 + rng() % 95);
    if (rng() % 4 == 0) line += "\r\n";
  }
  return line;
}

// A line with the pair of bytes `first`, b for every b after a run of 0 to 7 characters of the
// set (with pairs of ASCII letters among them, and in JIS code after ESC $ B), so that each pair
// lies in every place of the workers' eight-pair steps, one of them taken or where a run stops.
inline std::string PairsInRuns(SourceSet set, int first) {
  const std::string kanji = set == SourceSet::Sjis  ? "\x88\x9f"
                            : set == SourceSet::Euc ? "\xa4\xa2"
                                                    : "\x30\x21";
  std::string line = set == SourceSet::Jis ? "\x1b$B" : "";
  for (int second = 0; second < 256; ++second) {
    for (int k = 0; k < second % 8; ++k) line += k % 3 == 2 ? "xy" : kanji;
    line += Two(first << 8 | second);
  }
  return line + "\r\n";
}

// The most bytes one line read gives.
inline constexpr size_t kLineRead = 16383;

// The chunks that a line read gives of `text`: at most 16383 bytes, through LF, each cut at its
// first NUL.
inline std::vector<std::string> LineChunks(const std::string& text) {
  std::vector<std::string> chunks;
  for (size_t at = 0; at < text.size();) {
    size_t n = std::min(kLineRead, text.size() - at);
    const size_t lf = text.find('\n', at);
    if (lf != std::string::npos && lf - at < n) n = lf - at + 1;
    std::string chunk = text.substr(at, n);
    at += n;
    chunks.push_back(chunk.substr(0, std::min(chunk.size(), chunk.find('\0'))));
  }
  return chunks;
}

// Bytes to put across the cut of an over-long line, for each source code set: two-byte
// characters, half-width katakana, a lead byte before a byte that cannot follow it, and in JIS
// every designation and shift byte.
inline std::string AcrossTheCut(SourceSet set) {
  switch (set) {
    case SourceSet::Sjis:
      return "\x88\x9f\x82\xa0\xb1\x81\x7f\x82\xa0";
    case SourceSet::Euc:
      return "\xa4\xa2\x8e\xb1\xb0\xa1\xa4"
             "a\xa4\xa2";
    case SourceSet::Jis:
      break;
  }
  return "\x1b$B\x30\x21\x24\x22\x1b(I\x31\x32\x1b(Bxy\x1b$@\x30\x21\x1b$@z\x07\x30\x21\x08w\x1b("
         "Jv";
}

// A line of ASCII with `sequence` from byte kLineRead - k on, k of its bytes before the cut; the
// line goes on past the cut and ends with LF.
inline std::string LineAcrossTheCut(const std::string& sequence, size_t k) {
  return std::string(kLineRead - k, 'a') + sequence + std::string(100, 'b') + "\n";
}

// A mode, and whether the output area is just large enough for what a chunk gives (so that every
// write is checked) or has the whole room of the converter.
struct CutCase {
  int32_t mode;
  bool checked;
};

inline std::string CutCaseName(const ::testing::TestParamInfo<CutCase>& info) {
  return std::to_string(info.param.mode) + (info.param.checked ? "_exact_room" : "_whole_room");
}

inline void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.mode << (c.checked ? " exact room" : " whole room");
}

// A text of about `size` bytes of random lines, a quarter of them longer than one line read.
inline std::string RandomText(std::mt19937& rng, SourceSet set, size_t size) {
  std::string text;
  while (text.size() < size) {
    text += RandomLine(rng, set, rng() % 4 == 0 ? 20000 + rng() % 20000 : rng() % 200);
    text += '\n';
  }
  return text;
}

// Whether two long outputs are equal, with the offset of their first difference when not.
inline ::testing::AssertionResult SameBytes(const std::string& want, const std::string& got) {
  if (want == got) return ::testing::AssertionSuccess();
  size_t first = 0;
  while (first < want.size() && first < got.size() && want[first] == got[first]) ++first;
  return ::testing::AssertionFailure() << "first difference at byte " << first << " of "
                                       << want.size() << " (got " << got.size() << ")";
}

}  // namespace morvane::test
