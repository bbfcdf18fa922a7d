#include "transfer/mime_header.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

using test::CaseName;

// "漢字" and "日本" as ISO-2022-JP words' Base64 text, and in Shift_JIS.
const std::string kKanjiWord = "GyRCNEE7ehsoQg==";
const std::string kKanjiSjis = "\x8a\xbf\x8e\x9a";
const std::string kNihonWord = "GyRCRnxLXBsoQg==";
const std::string kNihonSjis = "\x93\xfa\x96{";

std::string Word(const std::string& base64) {
  return "=?ISO-2022-JP?B?" + base64 + "?=";
}

// `groups` groups of "QUJD" ("ABC").
std::string AbcGroups(int groups) {
  std::string text;
  for (int i = 0; i < groups; ++i) text += "QUJD";
  return text;
}

std::string DecodeLine(const std::string& text, MimeWordState& state, int& result,
                       int32_t capacity = 4096) {
  std::vector<Byte> out(static_cast<size_t>(capacity), 0xEE);
  int32_t produced = capacity;
  result = MimeWordDecodeLine(reinterpret_cast<const Byte*>(text.data()),
                              static_cast<int32_t>(text.size()), out.data(), produced, state);
  EXPECT_GE(produced, 0);
  EXPECT_LE(produced, capacity);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced));
}

std::string Fixture(const char* name) {
  return test::ReadFile(std::string(MORVANE_TEST_DATA_DIR) + "/" + name);
}

// Pieces drawn at random up to at least `size` bytes.
template <size_t kCount>
std::string PieceText(const std::string (&pieces)[kCount], std::mt19937& rng, size_t size) {
  std::string text;
  while (text.size() < size) text += pieces[rng() % kCount];
  return text;
}

// The lines of `text`, each through its LF; the last may have none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

struct LineCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class MimeWordDecodeLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(MimeWordDecodeLineTest, ReplacesWordsAndCopiesTheRest) {
  MimeWordState state{};
  int result = 0;
  EXPECT_BYTES_EQ(GetParam().expected, DecodeLine(GetParam().input, state, result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(state.inWord, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MimeWordDecodeLineTest,
    testing::Values(
        LineCase{"KanjiWord", "Subject: " + Word(kKanjiWord) + " end\r\n",
                 "Subject: " + kKanjiSjis + " end\r\n"},
        LineCase{"CharsetInSmallLetters", "Subject: =?iso-2022-jp?b?" + kKanjiWord + "?=\r\n",
                 "Subject: " + kKanjiSjis + "\r\n"},
        LineCase{"CharsetInMixedCase", "=?Iso-2022-Jp?b?" + kKanjiWord + "?=", kKanjiSjis},
        // White space between two words stays.
        LineCase{"BlankBetweenWordsStays", Word(kKanjiWord) + " " + Word(kNihonWord) + "\r\n",
                 kKanjiSjis + " " + kNihonSjis + "\r\n"},
        LineCase{"AdjacentWords", Word(kKanjiWord) + Word(kNihonWord), kKanjiSjis + kNihonSjis},
        // Other charsets, the Q encoding and a lone "?=" are ordinary text.
        LineCase{"OtherCharsetsAndQStayText",
                 "=?UTF-8?B?5ryi5a2X?= =?ISO-2022-JP?Q?=1B$B4A;z=1B(B?=\r\n",
                 "=?UTF-8?B?5ryi5a2X?= =?ISO-2022-JP?Q?=1B$B4A;z=1B(B?=\r\n"},
        LineCase{"LoneMarkersStayText", "a ?= b =? c =?ISO-2022-JP\r\n",
                 "a ?= b =? c =?ISO-2022-JP\r\n"},
        // A marker inside an open word starts it afresh.
        LineCase{"MarkerInsideOpenWordRestarts", "=?ISO-2022-JP?B?QUJD" + Word(kKanjiWord),
                 kKanjiSjis},
        // ASCII words decode to themselves.
        LineCase{"AsciiWord", "[" + Word("QUJD") + "]", "[ABC]"}),
    CaseName);

TEST(MimeWordDecodeLine, LinesItCannotDecodeFailAndKeepTheState) {
  const std::string tooLong = Word(AbcGroups(342));  // 1026 decoded bytes
  const std::string failing[] = {
      "A: " + Word("") + "\r\n",      // an empty word
      "A: " + Word("====") + "\r\n",  // a word of padding only
      "A: " + Word("Q") + "\r\n",     // one character gives no byte
      tooLong,
      "A: =?ISO-2022-JP?B?\r\n",  // the line ends just after the marker
  };
  for (const std::string& line : failing) {
    MimeWordState state{};
    int result = 1;
    EXPECT_EQ(DecodeLine(line, state, result), "") << line;
    EXPECT_EQ(result, 0) << line;
    EXPECT_EQ(state.inWord, 0) << line;
    EXPECT_EQ(state.word.bits, 0) << line;
  }
  // 1023 decoded bytes fit the word area.
  MimeWordState state{};
  int result = 0;
  EXPECT_EQ(DecodeLine(Word(AbcGroups(341)), state, result).size(), 1023u);
  EXPECT_EQ(result, 1);
}

TEST(MimeWordDecodeLine, AWordFoldedOverTwoLinesDecodesAsOne) {
  // The first line ends inside the word and inside the second kanji; the line end and the
  // leading space of the next line are among the word's characters.
  MimeWordState state{};
  int result = 0;
  std::string out = DecodeLine("Subject: =?ISO-2022-JP?B?GyRCNEE7\r\n", state, result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(state.inWord, 1);
  out += DecodeLine(" ehsoQg==?= x\r\n", state, result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(state.inWord, 0);
  EXPECT_BYTES_EQ("Subject: " + kKanjiSjis + " x\r\n", out);
}

TEST(MimeWordDecodeLine, RefusesOutputThatDoesNotFit) {
  MimeWordState state{};
  int result = 1;
  EXPECT_EQ(DecodeLine("abcdef", state, result, 5), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(DecodeLine("abcdef", state, result, 6), "abcdef");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(DecodeLine("ab" + Word(kKanjiWord), state, result, 6), "");
  EXPECT_EQ(result, 0);
}

// Lines of words, open words, words that cannot be decoded, padding, lone "?=" and "=?" and
// markers in any case, with LF and CR LF line ends: a block of them in one call gives each line
// as MimeWordDecodeLine gives it, or the line itself where that fails, with the state carried.
TEST(MimeWordDecodeLines, GivesTheLinesOneAtATime) {
  const std::string pieces[] = {"Subject: ",
                                "text ",
                                Word(kKanjiWord),
                                Word(kNihonWord),
                                Word(""),
                                Word("Q"),
                                Word("===="),
                                Word(AbcGroups(300)),
                                "=?iso-2022-jp?b?GyRC",
                                "=?ISO-2022-JP?B?",
                                "NEE7",
                                "ehsoQg==",
                                "Qg==",
                                "QUI=",
                                "?=",
                                "=?",
                                "=",
                                "?",
                                " ",
                                "\n",
                                "\r\n",
                                "\n\n"};
  std::mt19937 rng(4131);
  for (int round = 0; round < 200; ++round) {
    const std::string text = PieceText(pieces, rng, 1 + rng() % 2000);
    MimeWordState lineState{};
    std::string expected;
    for (const std::string& line : Lines(text)) {
      int result = 0;
      const std::string decoded = DecodeLine(line, lineState, result, 4 * 4096);
      expected += result == 1 ? decoded : line;
    }
    MimeWordState state{};
    std::vector<Byte> out(text.size() + 8, 0xEE);
    int32_t produced = static_cast<int32_t>(out.size());
    ASSERT_EQ(MimeWordDecodeLines(reinterpret_cast<const Byte*>(text.data()),
                                  static_cast<int32_t>(text.size()), out.data(), produced, state),
              1);
    EXPECT_BYTES_EQ(expected, std::string(reinterpret_cast<const char*>(out.data()),
                                          static_cast<size_t>(produced)))
        << round;
    EXPECT_EQ(state.inWord, lineState.inWord) << round;
    EXPECT_EQ(state.word.bits, lineState.word.bits) << round;
    EXPECT_EQ(state.word.pending, lineState.word.pending) << round;
    EXPECT_EQ(state.jisShift, lineState.jisShift) << round;
    EXPECT_EQ(state.jisLead, lineState.jisLead) << round;
  }
}

// Words of any JIS bytes (designations, shift bytes, kanji segments of odd and even length, lone
// ESC bytes, half-width katakana, any byte; up to some hundreds of bytes), padded or not, one to
// four a line: each word gives the JIS conversion of its bytes, with the shift state and a pending
// lead byte carried from word to word, and the Base64 bits of an unpadded word carried too.
TEST(MimeWordDecodeLine, WordsGiveTheJisConversionOfTheirBytes) {
  const std::string pieces[] = {"\x1b$B",
                                "\x1b(B",
                                "\x1b(I",
                                "\x1b$@",
                                "\x1b(J",
                                "\x07",
                                "\x08",
                                "\x1b",
                                "$B",
                                "4A;z",
                                "F|K\\",
                                "4",
                                "text ",
                                "1",
                                "\x80",
                                "\xff",
                                std::string(1, '\0'),
                                "\n"};
  std::mt19937 rng(4132);
  for (int round = 0; round < 400; ++round) {
    MimeWordState state{};
    JisShiftState shift = kShiftAscii;
    JisPendingLead lead = 0;
    Base64State bits{};
    std::vector<Byte> held;  // bytes of unpadded words not yet given out
    std::string line = "Subject: ";
    std::string expected = line;
    const int words = 1 + static_cast<int>(rng() % 4);
    for (int w = 0; w < words; ++w) {
      std::string bytes;
      const size_t size = rng() % 4 == 0 ? 64 + rng() % 700 : 1 + rng() % 60;
      while (bytes.size() < size) {
        if (rng() % 3 == 0) {
          bytes += static_cast<char>(rng());
        } else {
          bytes += pieces[rng() % std::size(pieces)];
        }
      }
      // The Base64 text, its padding dropped in some words.
      std::vector<Byte> encoded(bytes.size() / 3 * 4 + 8);
      int32_t encodedLength = static_cast<int32_t>(encoded.size());
      ASSERT_EQ(
          Base64EncodeBlock(reinterpret_cast<const Byte*>(bytes.data()),
                            static_cast<int32_t>(bytes.size()), encoded.data(), encodedLength),
          1);
      std::string characters(reinterpret_cast<const char*>(encoded.data()),
                             static_cast<size_t>(encodedLength));
      if (rng() % 4 == 0) characters.erase(characters.find_last_not_of('=') + 1);
      line += Word(characters) + (rng() % 2 ? " " : "");
      // What the word's characters decode to, as the Base64 decoder gives them.
      std::vector<Byte> decoded(characters.size() + 4);
      int32_t decodedLength = static_cast<int32_t>(decoded.size());
      ASSERT_EQ(Base64DecodeBlock(reinterpret_cast<const Byte*>(characters.data()),
                                  static_cast<int32_t>(characters.size()), decoded.data(),
                                  decodedLength, bits),
                1);
      std::vector<Byte> converted(4 * static_cast<size_t>(decodedLength) + 8);
      int32_t convertedLength = static_cast<int32_t>(converted.size());
      ASSERT_EQ(ConvertFromJisLine(decoded.data(), decodedLength, converted.data(), convertedLength,
                                   127, shift, lead),
                1);
      expected.append(reinterpret_cast<const char*>(converted.data()),
                      static_cast<size_t>(convertedLength));
      if (line.back() == ' ') expected += ' ';
    }
    line += "\r\n";
    expected += "\r\n";
    int result = 0;
    EXPECT_BYTES_EQ(expected, DecodeLine(line, state, result, 8192)) << round;
    EXPECT_EQ(result, 1) << round;
    EXPECT_EQ(state.jisShift, shift) << round;
    EXPECT_EQ(state.jisLead, lead) << round;
    EXPECT_EQ(state.word.bits, bits.bits) << round;
  }
}

TEST(MimeWordDecodeLines, RefusesABlockThatDoesNotFitAndKeepsTheState) {
  const std::string text = "a: " + Word(kKanjiWord) + "\nb: =?ISO-2022-JP?B?GyRC\n";
  MimeWordState state{};
  std::vector<Byte> out(8, 0xEE);
  int32_t produced = static_cast<int32_t>(out.size());
  EXPECT_EQ(MimeWordDecodeLines(reinterpret_cast<const Byte*>(text.data()),
                                static_cast<int32_t>(text.size()), out.data(), produced, state),
            0);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(state.inWord, 0);
  EXPECT_EQ(state.word.bits, 0);
}

struct FileCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

class MimeHeaderDecodeFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(MimeHeaderDecodeFileTest, DecodesHeaderLines) {
  for (int32_t mode : {413, 433, 17, 21}) {
    const MemoryConversion run = ConvertInMemory(mode, GetParam().input);
    EXPECT_EQ(run.result, 1) << mode;
    EXPECT_EQ(run.code, ResultOk) << mode;
    EXPECT_BYTES_EQ(GetParam().expected, run.output) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MimeHeaderDecodeFileTest,
    testing::Values(
        FileCase{"Empty", "", ""},
        FileCase{"HeaderLines", "Subject: " + Word(kKanjiWord) + "\r\nTo: a\r\n",
                 "Subject: " + kKanjiSjis + "\r\nTo: a\r\n"},
        // A line the word decoder cannot decode is kept as converted; the next is decoded.
        FileCase{"UndecodableLineKeptNextDecoded",
                 "A: " + Word("") + " \x1b$B4A;z\x1b(B\r\nB: " + Word(kNihonWord) + "\r\n",
                 "A: " + Word("") + " " + kKanjiSjis + "\r\nB: " + kNihonSjis + "\r\n"},
        // Raw ISO-2022-JP outside words, and a word folded over two lines.
        FileCase{"RawJisOutsideWords", "\x1b$BF|K\\\x1b(B: " + Word(kKanjiWord) + "\n",
                 kNihonSjis + ": " + kKanjiSjis + "\n"},
        FileCase{"WordFoldedOverTwoLines", "S: =?ISO-2022-JP?B?GyRCNEE7\r\n ehsoQg==?=\r\n",
                 "S: " + kKanjiSjis + "\r\n"},
        // A line that begins with a NUL byte gives nothing.
        FileCase{"LineStartingWithNul", std::string("\0x\r\nS: ", 7) + Word(kKanjiWord) + "\r\n",
                 "S: " + kKanjiSjis + "\r\n"}),
    CaseName);

TEST(DecodeMimeHeaders, DecodesWhatAStandardEncoderWrote) {
  const MemoryConversion run = ConvertInMemory(413, Fixture("header.eml"));
  EXPECT_EQ(run.result, 1);
  EXPECT_BYTES_EQ(Fixture("header.sjis"), run.output);
}

// Header lines that switch the JIS state (ESC sequences, the shift bytes 0x07 and 0x08, some
// left open at the line end), with words, open words, kanji bytes and plain text: each line
// converted from JIS and then its words decoded, as the two line workers do in turn.
TEST(DecodeMimeHeaders, IsTheJisConversionOfEachLineAndThenItsWords) {
  const std::string pieces[] = {"Subject: ",
                                "text ",
                                "\x1b$B",
                                "\x1b(B",
                                "\x1b(I",
                                "\x07",
                                "\x08",
                                "\x1b",
                                "$B",
                                "\x8a\xbf",
                                Word(kKanjiWord),
                                Word(kNihonWord),
                                "=?iso-2022-jp?b?GyRC",
                                "NEE7",
                                "ehsoQg==?=",
                                "?=",
                                "\n",
                                "\r\n"};
  std::mt19937 rng(413);
  for (int round = 0; round < 40; ++round) {
    const std::string text = PieceText(pieces, rng, 3000);
    JisShiftState shift = kShiftAscii;
    JisPendingLead lead = 0;
    MimeWordState words{};
    std::string expected;
    for (const std::string& line : Lines(text)) {
      std::vector<Byte> converted(4 * line.size() + 8);
      int32_t convertedLength = static_cast<int32_t>(converted.size());
      ASSERT_EQ(ConvertFromJisLine(reinterpret_cast<const Byte*>(line.data()),
                                   static_cast<int32_t>(line.size()), converted.data(),
                                   convertedLength, 127, shift, lead),
                1);
      std::vector<Byte> decoded(converted.size());
      int32_t decodedLength = static_cast<int32_t>(decoded.size());
      const bool wordsDecoded = MimeWordDecodeLine(converted.data(), convertedLength,
                                                   decoded.data(), decodedLength, words) == 1;
      const std::vector<Byte>& out = wordsDecoded ? decoded : converted;
      expected.append(reinterpret_cast<const char*>(out.data()),
                      static_cast<size_t>(wordsDecoded ? decodedLength : convertedLength));
    }
    EXPECT_BYTES_EQ(expected, test::Convert(413, text)) << round;
  }
}

TEST(JisLinesModes, GivesTheOutputOfTheCodeSetConversion) {
  std::string text =
      "ASCII \x8a\xbf\x8e\x9a \xb6\xc5 \x83"
      "e\x83X\x83g\r\n";
  text += "\x82\xa0\x82\xa2\r\n\r\nlast line without end \x93\xfa";
  std::string longLine(20000, 'x');
  for (size_t i = 100; i + 1 < longLine.size(); i += 997) longLine.replace(i, 2, "\x93\xfa");
  text += "\n" + longLine + "\n";
  const std::string expected = ConvertInMemory(122, text).output;
  ASSERT_FALSE(expected.empty());
  for (int32_t mode : {415, 423, 18}) {
    const MemoryConversion run = ConvertInMemory(mode, text);
    EXPECT_EQ(run.result, 1) << mode;
    EXPECT_BYTES_EQ(expected, run.output) << mode;
  }
}

}  // namespace
}  // namespace morvane
