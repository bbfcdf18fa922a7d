// The kana and width line worker: the character rewrites of every mode, the joining of a lead
// byte across lines and the capacity rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chars/kana_width.h"

namespace morvane {
namespace {

struct LineResult {
  std::string output;
  int result;
  int32_t code;
};

// Runs the worker over one line with room for `capacity` bytes; the area is one byte larger and
// filled with a marker so that a write past the capacity shows.
LineResult RunLine(int32_t mode, const std::string& line, int32_t capacity,
                   KanaPendingLead& pending) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  int result =
      KanaWidthLine(reinterpret_cast<const Byte*>(line.data()), static_cast<int32_t>(line.size()),
                    area.data(), produced, mode, pending);
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  EXPECT_GE(produced, 0);
  EXPECT_LE(produced, capacity);
  return {std::string(area.begin(), area.begin() + produced), result, CurrentResult()};
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct KanaCase {
  int32_t mode;
  std::string input;
  std::string expected;
};

void PrintTo(const KanaCase& c, std::ostream* os) {
  *os << "mode " << c.mode << " on " << Hex(c.input);
}

class KanaWidthLineCases : public ::testing::TestWithParam<KanaCase> {};

TEST_P(KanaWidthLineCases, RewritesOneLine) {
  const KanaCase& c = GetParam();
  KanaPendingLead pending = 0;
  LineResult r = RunLine(c.mode, c.input, 16384, pending);
  EXPECT_EQ(Hex(r.output), Hex(c.expected)) << "mode " << c.mode << " on " << Hex(c.input);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(pending, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KanaWidthLineCases,
    ::testing::Values(
        // Letter case; the trail byte of ア (0x41) is not a capital A, nor that of ソ (0x5C) a
        // backslash.
        KanaCase{141,
                 "AbZ@[\x83\x41\x83\x5C"
                 "Q\n",
                 "abz@[\x83\x41\x83\x5C"
                 "q\n"},
        KanaCase{142,
                 "aBz`{\x82\x61\x82\x7A"
                 "q\n",
                 "ABZ`{\x82\x61\x82\x7A"
                 "Q\n"},
        // Ruled lines to box drawing and back; the first element of a box character comes back.
        KanaCase{143, "\x86\xE4\x86\xAA\x86\xA2\x86\xED\x86\xA1\x86\xEE\x84\x9F",
                 "\x84\xBE\x84\x9F\x84\x9F\x84\xB4\x86\xA1\x86\xEE\x84\x9F"},
        KanaCase{144, "\x84\x9F\x84\xA9\x84\xBE\x84\x9E\x84\xBF\x86\xA6",
                 "\x86\xA2\x86\xDE\x86\xE4\x84\x9E\x84\xBF\x86\xA6"},
        // Widening: voiced pairs that the table holds become one character, others two.
        KanaCase{151, "\xB6\xDE", "\x83\x4B"}, KanaCase{151, "\xCA\xDF", "\x83\x70"},
        KanaCase{151, "\xB3\xDE", "\x83\x45\x81\x4A"},
        KanaCase{151, "\xB6\xDF", "\x83\x4A\x81\x4B"}, KanaCase{151, "\xDE", "\x81\x4A"},
        KanaCase{151, "\xDF\xDE", "\x81\x4B\x81\x4A"},
        KanaCase{151, " \\\"~Az0", "\x81\x40\x81\x8F\x81\x68\x81\x60\x82\x60\x82\x9A\x82\x4F"},
        KanaCase{151, "\t\r\x7F\x80\xA0\xFD\xFE\xFF\n", "\t\r\x7F\x80\xA0\xFD\xFE\xFF\n"},
        KanaCase{151, "\x83\x5C\x83\x41", "\x83\x5C\x83\x41"},
        KanaCase{151, "\xA1\xB1\xDD", "\x81\x42\x83\x41\x83\x93"},
        // A lead byte before the LF takes the LF as its trail byte.
        KanaCase{151, "a\x82\n", "\x82\x81\x82\n"},
        KanaCase{153, "A\xB6\xDE\xB1 ", "A\x83\x4B\x83\x41 "},
        // Narrowing: hiragana and katakana alike, voiced ones to a kana and its mark.
        KanaCase{152, "\x82\xAA\x83\x4B\x81\x40\x81\x5B\x82\x60\x82\xA0\x83\x70",
                 "\xB6\xDE\xB6\xDE\x20\xB0\x41\xB1\xCA\xDF"},
        KanaCase{152, "\x83\x94\x83\x95\x83\x96\x88\x9F", "\x83\x94\x83\x95\x83\x96\x88\x9F"},
        KanaCase{152, "\x81\x8F\x81\x60\x81\x4A", "\\~\xDE"},
        KanaCase{154, "\x82\xAA\x83\x4B\x82\x60\x81\x40\x81\x5B",
                 "\xB6\xDE\xB6\xDE\x82\x60\x81\x40\xB0"},
        KanaCase{154,
                 "\xB6\xDE"
                 "a",
                 "\xB6\xDE"
                 "a"},
        // Hiragana and katakana; the shared entries stay as they are.
        KanaCase{155, "\x82\xF0\x82\xAA\x82\xA0\x81\x42\x81\x5B\x81\x4A\x81\x4B\x83\x41",
                 "\x83\x92\x83\x4B\x83\x41\x81\x42\x81\x5B\x81\x4A\x81\x4B\x83\x41"},
        KanaCase{156, "\x83\x92\x83\x4B\x83\x41\x81\x42\x81\x5B\x81\x4A\x81\x4B\x83\x94\x82\xA0",
                 "\x82\xF0\x82\xAA\x82\xA0\x81\x42\x81\x5B\x81\x4A\x81\x4B\x83\x94\x82\xA0"}));

TEST(KanaWidthLine, LeadByteAtTheEndOfALineJoinsTheNextLine) {
  KanaPendingLead pending = 0;
  // ガ (0x83 0x4B) split over two lines narrows as one character in mode 152.
  LineResult first = RunLine(152, "a\x83", 16384, pending);
  EXPECT_EQ(first.output, "a");
  EXPECT_EQ(pending, 0x83);
  LineResult second = RunLine(152,
                              "\x4B"
                              "b",
                              16384, pending);
  EXPECT_EQ(Hex(second.output), Hex("\xB6\xDE"
                                    "b"));
  EXPECT_EQ(pending, 0);
  // The trail byte of a joined character is not widened in mode 151.
  RunLine(151, "\x83", 16384, pending);
  EXPECT_EQ(Hex(RunLine(151, "\x5C\\", 16384, pending).output), Hex("\x83\x5C\x81\x8F"));
}

TEST(KanaWidthLine, EmptyLineClearsThePendingLead) {
  KanaPendingLead pending = 0x83;
  LineResult r = RunLine(152, "", 16384, pending);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(RunLine(152, "\x4B", 16384, pending).output, "\x4B");
}

TEST(KanaWidthLine, WideningStopsWhenTheOutputIsFull) {
  KanaPendingLead pending = 0;
  // 8192 printable characters and an LF fill 16384 bytes; the LF is not written.
  LineResult full = RunLine(151, std::string(8192, 'a') + "\n", 16384, pending);
  EXPECT_EQ(full.output.size(), 16384u);
  EXPECT_EQ(full.result, 0);
  EXPECT_EQ(full.code, ResultOutputFull);
  // 8191 of them come out whole.
  LineResult whole = RunLine(151, std::string(8191, 'a') + "\n", 16384, pending);
  EXPECT_EQ(whole.output.size(), 16383u);
  EXPECT_EQ(whole.output.back(), '\n');
  EXPECT_EQ(whole.result, 1);
  EXPECT_EQ(whole.code, ResultOk);
}

TEST(KanaWidthLine, TwoByteCharacterIsWrittenOnlyWhenItFits) {
  struct Case {
    int32_t mode;
    std::string input;
    int32_t capacity;
    std::string expected;
    int result;
  };
  const Case cases[] = {
      {151, "ab", 3, "\x82\x81", 0},      // the second wide letter needs two bytes
      {151, "a\t", 3, "\x82\x81\t", 1},   // a one-byte character fits in the last byte
      {156, "x\x83\x41", 2, "x", 0},      // the unchanged hiragana needs two bytes
      {152, "x\x83\x41", 2, "x\xB1", 1},  // its half-width form needs one
      {152, "x\x83\x4B", 2, "x", 0},      // a kana and its mark need two
      {141, "ABCD", 2, "ab", 0},          // one-byte characters stop at a full output
      {141, "AB", 2, "ab", 1},            // a line that just fits is done
      {155, "\x82\xA0", 0, "", 0},        // no room at all
  };
  for (const Case& c : cases) {
    KanaPendingLead pending = 0;
    LineResult r = RunLine(c.mode, c.input, c.capacity, pending);
    EXPECT_EQ(Hex(r.output), Hex(c.expected)) << c.mode << " " << Hex(c.input);
    EXPECT_EQ(r.result, c.result) << c.mode << " " << Hex(c.input);
    EXPECT_EQ(r.code, c.result == 1 ? ResultOk : ResultOutputFull);
  }
}

TEST(KanaWidthLine, StoppingEarlyClearsThePendingLead) {
  KanaPendingLead pending = 0x82;
  LineResult r = RunLine(151, "\xA0", 1, pending);  // あ does not fit in one byte
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(pending, 0);
  // A lead byte met at a full output is dropped with the rest of the line.
  pending = 0;
  r = RunLine(141, "AB\x82", 2, pending);
  EXPECT_EQ(r.output, "ab");
  EXPECT_EQ(pending, 0);
}

TEST(KanaWidthLine, MissingArgumentsProduceNothing) {
  Byte out[4];
  KanaPendingLead pending = 0x82;
  int32_t produced = 4;
  EXPECT_EQ(KanaWidthLine(nullptr, 3, out, produced, 151, pending), 1);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(pending, 0);
  const Byte in[] = {'a'};
  produced = 4;
  EXPECT_EQ(KanaWidthLine(in, 1, nullptr, produced, 151, pending), 1);
  EXPECT_EQ(produced, 0);
}

// The per-byte fast paths against the lookups, for every one-byte character followed by each
// byte that can complete a pair, and every two-byte character of the kana rows.
TEST(KanaWidthLine, AgreesWithTheLookupsForEveryCharacter) {
  for (int32_t mode : {151, 153}) {
    const WidthClasses classes = mode == 151 ? (WidthAscii | WidthKana) : WidthKana;
    for (unsigned b = 1; b < 256; ++b) {
      if (IsSjisLead(b)) continue;
      for (unsigned next : {0xDEu, 0xDFu, 0x41u}) {
        const Byte in[2] = {static_cast<Byte>(b), static_cast<Byte>(next)};
        int32_t matched = 0;
        uint16_t wide = ToWide(in, 2, classes, matched);
        std::string expected;
        if (wide != 0) {
          expected = {static_cast<char>(wide >> 8), static_cast<char>(wide & 0xFF)};
        } else {
          expected = std::string(1, static_cast<char>(b));
        }
        KanaPendingLead pending = 0;
        std::string out =
            RunLine(mode, std::string(reinterpret_cast<const char*>(in), matched), 16, pending)
                .output;
        EXPECT_EQ(Hex(out), Hex(expected)) << mode << " " << Hex(std::string(1, char(b)));
      }
    }
  }
  for (unsigned code = 0x8140; code <= 0x84FC; ++code) {
    const std::string in = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    auto expect = [&](int32_t mode, uint32_t result) {
      std::string expected = in;
      if (result != 0 && result <= 0xFF) expected = std::string(1, static_cast<char>(result));
      if (result > 0xFF)
        expected = {static_cast<char>(result >> 8), static_cast<char>(result & 0xFF)};
      KanaPendingLead pending = 0;
      EXPECT_EQ(Hex(RunLine(mode, in, 16, pending).output), Hex(expected))
          << mode << " " << Hex(in);
    };
    const uint16_t c = static_cast<uint16_t>(code);
    expect(152, ToHalf(c, WidthAscii | WidthKana));
    expect(154, ToHalf(c, WidthKana));
    expect(155, HiraganaToKatakana(c));
    expect(156, KatakanaToHiragana(c));
    expect(144, (code >= 0x849F && code <= 0x84BE) ? BoxDrawingToRuledLine(c) : 0);
  }
}

}  // namespace
}  // namespace morvane
