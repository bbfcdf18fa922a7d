// The kana and width conversions: the character rewrites of every mode over whole files, the
// joining of a lead byte across lines and chunks, and the line worker's capacity rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chars/byte_case.h"
#include "chars/kana_reference.h"
#include "chars/kana_width.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::ByteCase;
using test::Convert;
using test::ExpectConverts;
using test::Hex;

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

class KanaWidthFile : public ::testing::TestWithParam<ByteCase> {};

TEST_P(KanaWidthFile, RewritesCharacters) {
  ExpectConverts(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KanaWidthFile,
    ::testing::Values(
        // Letter case; the trail byte of ア (0x41) is not a capital A, nor that of ソ (0x5C) a
        // backslash.
        ByteCase{141,
                 "AbZ@[\x83\x41\x83\x5C"
                 "Q\n",
                 "abz@[\x83\x41\x83\x5C"
                 "q\n"},
        ByteCase{142,
                 "aBz`{\x82\x61\x82\x7A"
                 "q\n",
                 "ABZ`{\x82\x61\x82\x7A"
                 "Q\n"},
        // Ruled lines to box drawing and back; the first element of a box character comes back.
        ByteCase{143, "\x86\xE4\x86\xAA\x86\xA2\x86\xED\x86\xA1\x86\xEE\x84\x9F",
                 "\x84\xBE\x84\x9F\x84\x9F\x84\xB4\x86\xA1\x86\xEE\x84\x9F"},
        ByteCase{144, "\x84\x9F\x84\xA9\x84\xBE\x84\x9E\x84\xBF\x86\xA6",
                 "\x86\xA2\x86\xDE\x86\xE4\x84\x9E\x84\xBF\x86\xA6"},
        // Widening: voiced pairs that the table holds become one character, others two.
        ByteCase{151, "\xB6\xDE", "\x83\x4B"}, ByteCase{151, "\xCA\xDF", "\x83\x70"},
        ByteCase{151, "\xB3\xDE", "\x83\x45\x81\x4A"},
        ByteCase{151, "\xB6\xDF", "\x83\x4A\x81\x4B"}, ByteCase{151, "\xDE", "\x81\x4A"},
        ByteCase{151, "\xDF\xDE", "\x81\x4B\x81\x4A"},
        ByteCase{151, " \\\"~Az0", "\x81\x40\x81\x8F\x81\x68\x81\x60\x82\x60\x82\x9A\x82\x4F"},
        ByteCase{151, "\t\r\x7F\x80\xA0\xFD\xFE\xFF\n", "\t\r\x7F\x80\xA0\xFD\xFE\xFF\n"},
        ByteCase{151, "\x83\x5C\x83\x41", "\x83\x5C\x83\x41"},
        ByteCase{151, "\xA1\xB1\xDD", "\x81\x42\x83\x41\x83\x93"},
        // A lead byte before the LF takes the LF as its trail byte.
        ByteCase{151, "a\x82\n", "\x82\x81\x82\n"},
        ByteCase{153, "A\xB6\xDE\xB1 ", "A\x83\x4B\x83\x41 "},
        // Narrowing: hiragana and katakana alike, voiced ones to a kana and its mark.
        ByteCase{152, "\x82\xAA\x83\x4B\x81\x40\x81\x5B\x82\x60\x82\xA0\x83\x70",
                 "\xB6\xDE\xB6\xDE\x20\xB0\x41\xB1\xCA\xDF"},
        ByteCase{152, "\x83\x94\x83\x95\x83\x96\x88\x9F", "\x83\x94\x83\x95\x83\x96\x88\x9F"},
        ByteCase{152, "\x81\x8F\x81\x60\x81\x4A", "\\~\xDE"},
        ByteCase{154, "\x82\xAA\x83\x4B\x82\x60\x81\x40\x81\x5B",
                 "\xB6\xDE\xB6\xDE\x82\x60\x81\x40\xB0"},
        ByteCase{154,
                 "\xB6\xDE"
                 "a",
                 "\xB6\xDE"
                 "a"},
        // Hiragana and katakana; the shared entries stay as they are.
        ByteCase{155, "\x82\xF0\x82\xAA\x82\xA0\x81\x42\x81\x5B\x81\x4A\x81\x4B\x83\x41",
                 "\x83\x92\x83\x4B\x83\x41\x81\x42\x81\x5B\x81\x4A\x81\x4B\x83\x41"},
        ByteCase{156, "\x83\x92\x83\x4B\x83\x41\x81\x42\x81\x5B\x81\x4A\x81\x4B\x83\x94\x82\xA0",
                 "\x82\xF0\x82\xAA\x82\xA0\x81\x42\x81\x5B\x81\x4A\x81\x4B\x83\x94\x82\xA0"},
        // The legacy aliases of 143 and 144.
        ByteCase{28, "\x86\xE4", "\x84\xBE"}, ByteCase{29, "\x84\x9F", "\x86\xA2"},
        // Lines are converted one after the other, each up to its first NUL byte.
        ByteCase{151, "a\nb\r\n", "\x82\x81\n\x82\x82\r\n"},
        ByteCase{151, std::string("a\0b\nc", 5), "\x82\x81\x82\x83"}, ByteCase{152, "", ""}));

// A line of `count` bytes `fill` followed by `tail`.
std::string Line(size_t count, char fill, const std::string& tail) {
  return std::string(count, fill) + tail;
}

TEST(ConvertKanaWidth, WideningKeepsEveryByteOfALongLine) {
  // The output of one line is never cut at file level: 8192 printable characters keep their LF.
  EXPECT_BYTES_EQ(Line(8192, 'a', "\n"), Convert(152, Convert(151, Line(8192, 'a', "\n"))));
  std::string wide = Convert(151, Line(8192, 'a', "\n") + "b");
  ASSERT_EQ(wide.size(), 2 * 8192 + 1 + 2u);
  EXPECT_BYTES_EQ("\n\x82\x82", wide.substr(2 * 8192));
  // 16383 bytes arrive as one chunk and widen to 32766 bytes.
  EXPECT_EQ(Convert(151, Line(16383, '~', "")).size(), 2 * 16383u);
  EXPECT_EQ(Convert(153, Line(20000, '\xB1', "\n")).size(), 2 * 20000 + 1u);
}

TEST(ConvertKanaWidth, LeadByteAtAChunkEndJoinsItsTrailByte) {
  // The lead byte of ガ is the last byte of a 16383-byte chunk; its trail byte starts the next.
  const std::string input = Line(16382, 'x',
                                 "\x83\x4B"
                                 "y\n");
  const std::string narrowed = Convert(152, input);
  EXPECT_BYTES_EQ(Line(16382, 'x',
                       "\xB6\xDE"
                       "y\n"),
                  narrowed);
  // The trail byte 0x5C of ソ is not widened as a backslash.
  const std::string widened = Convert(151, Line(16382, ' ', "\x83\x5C\\"));
  EXPECT_BYTES_EQ("\x83\x5C\x81\x8F", widened.substr(2 * 16382));
  // A lead byte before the LF takes the LF as its trail byte.
  EXPECT_BYTES_EQ("\x82\n\x82\x81", Convert(151, "\x82\na"));
}

TEST(ConvertKanaWidth, LeadByteLeftAtTheEndIsKept) {
  // Nothing follows to complete it, so it is written as it came, and the next call starts afresh.
  EXPECT_BYTES_EQ("\x82\x81\x83", Convert(151, "a\x83"));
  EXPECT_BYTES_EQ("\x83", Convert(152, "\x83"));
  EXPECT_BYTES_EQ("\x82\x82", Convert(151, "b"));  // nothing is carried into the next call
  EXPECT_BYTES_EQ(Line(16382, 'x', "\x88"), Convert(141, Line(16382, 'X', "\x88")));
  EXPECT_BYTES_EQ("\x81\x4A", Convert(151, "\xDE"));
}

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
  EXPECT_BYTES_EQ(
      "\xB6\xDE"
      "b",
      second.output);
  EXPECT_EQ(pending, 0);
  // The trail byte of a joined character is not widened in mode 151.
  RunLine(151, "\x83", 16384, pending);
  EXPECT_BYTES_EQ("\x83\x5C\x81\x8F", RunLine(151, "\x5C\\", 16384, pending).output);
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
    EXPECT_BYTES_EQ(c.expected, r.output) << c.mode << " on " << Hex(c.input);
    EXPECT_EQ(r.result, c.result) << c.mode << " on " << Hex(c.input);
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

// The worker against the lookups: every one-byte character followed by each byte
// that could complete a pair, and every two-byte character with a lead byte from 0x81 to 0x86.
TEST(KanaWidthLine, AgreesWithTheLookupsForEveryCharacter) {
  for (int32_t mode : {151, 153}) {
    const WidthClasses classes = mode == 151 ? (WidthAscii | WidthKana) : WidthKana;
    for (unsigned b = 1; b < 256; ++b) {
      if (IsSjisLead(b)) continue;
      for (unsigned next : {0xDEu, 0xDFu, 0x41u}) {
        const Byte in[2] = {static_cast<Byte>(b), static_cast<Byte>(next)};
        std::string expected;
        for (int32_t i = 0, matched = 1; i < 2; i += matched) {
          const uint16_t wide = ToWide(in + i, 2 - i, classes, matched);
          expected += wide != 0 ? CodeBytes(wide) : std::string(1, static_cast<char>(in[i]));
        }
        KanaPendingLead pending = 0;
        EXPECT_BYTES_EQ(expected, RunLine(mode, std::string(in, in + 2), 16, pending).output);
      }
    }
  }
  for (uint32_t code = 0x8100; code <= 0x86FF; ++code) {
    const uint16_t c = static_cast<uint16_t>(code);
    const unsigned trail = code & 0xFF;
    const struct {
      int32_t mode;
      uint32_t result;
    } expectations[] = {
        {152, ToHalf(c, WidthAscii | WidthKana)},
        {154, ToHalf(c, WidthKana)},
        {155, HiraganaToKatakana(c)},
        {156, KatakanaToHiragana(c)},
        {143,
         (code >> 8) == 0x86 && trail >= 0xA2 && trail <= 0xED ? RuledLineToBoxDrawing(c) : 0u},
        {144,
         (code >> 8) == 0x84 && trail >= 0x9F && trail <= 0xBE ? BoxDrawingToRuledLine(c) : 0u},
        {141, 0},
        {151, 0},
    };
    for (const auto& e : expectations) {
      KanaPendingLead pending = 0;
      EXPECT_BYTES_EQ(CodeBytes(e.result != 0 ? e.result : code),
                      RunLine(e.mode, CodeBytes(code), 16, pending).output)
          << "mode " << e.mode;
    }
  }
}

// Random lines of interesting bytes, cut at random capacities, over several lines so that lead
// bytes carry: the worker gives exactly the bytes of the plain rules.
TEST(KanaWidthLine, SameBytesAsThePlainRules) {
  const Byte pool[] = {'A',  'z',  ' ',  '~',  '\\', '\t', '\n', 0x7F, 0x80, 0xA0, 0xA1, 0xB3,
                       0xB6, 0xCA, 0xDE, 0xDF, 0xFD, 0x81, 0x82, 0x83, 0x84, 0x86, 0x9F, 0xE0,
                       0xFC, 0x40, 0x41, 0x4A, 0x5B, 0x5C, 0x9E, 0xA2, 0xA9, 0xE4, 0xF0};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int32_t mode : {141, 142, 143, 144, 151, 152, 153, 154, 155, 156}) {
    for (int round = 0; round < 300; ++round) {
      KanaPendingLead pending = 0, referencePending = 0;
      for (int lineNo = 0; lineNo < 4; ++lineNo) {
        std::string line;
        const size_t size = next() % 40;
        for (size_t k = 0; k < size; ++k) {
          // Runs of plain ASCII as well as mixed bytes.
          line += next() % 3 == 0 ? static_cast<char>('a' + next() % 26)
                                  : static_cast<char>(pool[next() % sizeof pool]);
        }
        const int32_t capacity = static_cast<int32_t>(next() % 4 == 0 ? next() % 50 : 100);
        const LineResult got = RunLine(mode, line, capacity, pending);
        const ReferenceLine want =
            ReferenceKanaWidthLine(mode, line, static_cast<size_t>(capacity), referencePending);
        ASSERT_EQ(Hex(got.output), Hex(want.output))
            << "mode " << mode << " capacity " << capacity << " on " << Hex(line);
        ASSERT_EQ(got.result, want.done ? 1 : 0);
        ASSERT_EQ(pending, referencePending);
      }
    }
  }
}

}  // namespace
}  // namespace morvane
