/*
 * Checks which code set and which line ends DetectCodeSet reports for a run of bytes. Short
 * samples, many built from one Japanese sentence in several encodings, go through a table of
 * expected results. A second table places a multi-byte character or an escape across the end of
 * the detection window, using long texts built to land there exactly. Results are mostly compared
 * by their printed names, so a failure is readable, and the last test pins those names down.
 */
#include "unicode/detect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "support/bytes.h"

namespace morvane {
namespace {

// "e6 97 a5" to bytes; spaces are skipped.
std::string Unhex(std::string_view hex) {
  std::string bytes;
  // Setting bit 0x20 turns A-F into a-f, so both cases work: "e6" gives 14 * 16 + 6 = 0xE6. Other
  // characters are not rejected.
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i < hex.size(); ++i) {
    if (hex[i] == ' ') continue;
    bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    // Steps over the second digit of the pair. The two digits of a byte must stand together, and a
    // lone digit at the end would make hex[i + 1] read past the view.
    ++i;
  }
  return bytes;
}

// The length goes along with the pointer, so NUL bytes inside a sample reach the detector.
Detection Detect(std::string_view bytes) {
  return DetectCodeSet(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
}

// 日本語のテキストです。 in each code set.
const std::string kSjis =
    Unhex("93 fa 96 7b 8c ea 82 cc 83 65 83 4c 83 58 83 67 82 c5 82 b7 81 42");
const std::string kEuc = Unhex("c6 fc cb dc b8 ec a4 ce a5 c6 a5 ad a5 b9 a5 c8 a4 c7 a4 b9 a1 a3");
const std::string kUtf8 = Unhex(
    "e6 97 a5 e6 9c ac e8 aa 9e e3 81 ae e3 83 86 e3 82 ad e3 82 b9 e3 83 88 e3 81 a7 e3 81 99 "
    "e3 80 82");
// ESC $ B switches to two-byte characters, each written as two printable ASCII bytes, and ESC ( B
// returns to ASCII. No byte has its high bit set, so only the escapes tell this from plain ASCII.
const std::string kJis = "\x1b$BF|K\\8l$N%F%-%9%H$G$9!#\x1b(B";

struct DetectCase {
  // Becomes part of the gtest name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string input;
  CodeSet codeSet;
  LineEnds lineEnds;
};

// gtest finds this by argument-dependent lookup and prints the case by name instead of dumping the
// bytes of the struct.
void PrintTo(const DetectCase& c, std::ostream* os) {
  *os << c.name;
}

class DetectCases : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectCases, NamesCodeSetAndLineEnds) {
  const DetectCase& c = GetParam();
  const Detection d = Detect(c.input);
  EXPECT_STREQ(CodeSetName(d.codeSet), CodeSetName(c.codeSet)) << test::Hex(c.input);
  EXPECT_STREQ(LineEndsName(d.lineEnds), LineEndsName(c.lineEnds)) << test::Hex(c.input);
}

// The table must stay below the sample strings, because objects in one file are initialised in
// order of definition. A sample with NUL bytes needs an explicit length, as in BinaryWithNul, or
// it would end at the first NUL. Binary input is expected to report no line ends even when it
// holds a line feed, as BinaryControls does. For UTF-16 the line ends are whole units: 00 0a in
// Utf16BeBom is one LF.
const DetectCase kDetectCases[] = {
    {"Empty", "", CodeSet::Ascii, LineEnds::None},
    {"AsciiNoLineEnd", "plain words", CodeSet::Ascii, LineEnds::None},
    {"AsciiLf", "one\ntwo\n", CodeSet::Ascii, LineEnds::Lf},
    {"AsciiCrLf", "one\r\ntwo\r\n", CodeSet::Ascii, LineEnds::CrLf},
    {"AsciiCr", "one\rtwo\r", CodeSet::Ascii, LineEnds::Cr},
    {"AsciiMixed", "one\r\ntwo\nthree\r", CodeSet::Ascii, LineEnds::Mixed},
    {"AsciiWithTerminalEscapes", "\x1b[1mbold\x1b[0m\n", CodeSet::Ascii, LineEnds::Lf},
    {"AsciiWithDosEnd", "text\r\n\x1a", CodeSet::Ascii, LineEnds::CrLf},
    {"Utf8", kUtf8 + "\n", CodeSet::Utf8, LineEnds::Lf},
    {"Utf8Short", Unhex("e6 bc a2 e5 ad 97"), CodeSet::Utf8, LineEnds::None},
    {"Utf8AmongAscii", "name: " + kUtf8 + "\r\n", CodeSet::Utf8, LineEnds::CrLf},
    {"Utf8Latin", "caf\xc3\xa9 cr\xc3\xa8me\n", CodeSet::Utf8, LineEnds::Lf},
    {"Utf8Bom", Unhex("ef bb bf") + kUtf8 + "\r\n", CodeSet::Utf8Bom, LineEnds::CrLf},
    {"Utf8BomOnly", Unhex("ef bb bf"), CodeSet::Utf8Bom, LineEnds::None},
    {"Utf16LeBom", Unhex("ff fe 61 00 0d 00 0a 00 62 00 0d 00 0a 00"), CodeSet::Utf16Le,
     LineEnds::CrLf},
    {"Utf16BeBom", Unhex("fe ff 00 61 00 0a 30 42 00 0a"), CodeSet::Utf16Be, LineEnds::Lf},
    {"ShiftJis", kSjis + "\r\n", CodeSet::ShiftJis, LineEnds::CrLf},
    {"ShiftJisShort", Unhex("8a bf 8e 9a"), CodeSet::ShiftJis, LineEnds::None},
    {"ShiftJisHalfWidthKana", Unhex("b6 c0 b6 c5 20 c3 de bd 0d 0a"), CodeSet::ShiftJis,
     LineEnds::CrLf},
    {"ShiftJisHalfWidthKanaOdd", Unhex("c3 bd c4"), CodeSet::ShiftJis, LineEnds::None},
    {"ShiftJisAsciiTrail", "ID " + Unhex("83 5c 83 74 83 67") + "\n", CodeSet::ShiftJis,
     LineEnds::Lf},
    {"ShiftJisOneBadByte", kSjis + kSjis + "\xff" + kSjis + "\n", CodeSet::ShiftJis, LineEnds::Lf},
    {"EucJp", kEuc + "\n", CodeSet::EucJp, LineEnds::Lf},
    {"EucJpShort", Unhex("b4 c1 bb fa"), CodeSet::EucJp, LineEnds::None},
    {"EucJpHiragana", Unhex("a4 ab a4 ca"), CodeSet::EucJp, LineEnds::None},
    {"EucJpHalfWidthKana", kEuc + Unhex("8e b1 8e b2") + "\n", CodeSet::EucJp, LineEnds::Lf},
    {"EucJpSupplement", kEuc + Unhex("8f b0 a1") + "\n", CodeSet::EucJp, LineEnds::Lf},
    {"EucJpMixedLineEnds", kEuc + "\r\n" + kEuc + "\n", CodeSet::EucJp, LineEnds::Mixed},
    {"Iso2022Jp", kJis + "\n", CodeSet::Iso2022Jp, LineEnds::Lf},
    {"Iso2022JpShort", "\x1b$B4A;z\x1b(B", CodeSet::Iso2022Jp, LineEnds::None},
    {"Iso2022JpHalfWidthKana", "\x1b(I123\x1b(B\r\n", CodeSet::Iso2022Jp, LineEnds::CrLf},
    {"BinaryWithNul", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), CodeSet::Binary,
     LineEnds::None},
    {"BinaryNulAmongText", kSjis + std::string(1, '\0') + kSjis, CodeSet::Binary, LineEnds::None},
    {"BinaryControls", "a\x01\x02\x03\x04\x05\x06\x07\x08 b\n", CodeSet::Binary, LineEnds::None},
    {"BinaryInvalidEverywhere", Unhex("fd fe ff 80 fd fe ff 80 a0 a0 a0 a0 fd fd fd fd"),
     CodeSet::Binary, LineEnds::None},
};

INSTANTIATE_TEST_SUITE_P(Detect, DetectCases, ::testing::ValuesIn(kDetectCases),
                         [](const ::testing::TestParamInfo<DetectCase>& info) {
                           return std::string(info.param.name);
                         });

// Text of `line`s, a little over the window, for the cut cases: `at` bytes of it land at the end
// of the window, so the window ends `at` bytes into a line.
std::string Filled(const std::string& line, size_t at) {
  std::string text;
  while (text.size() + line.size() <= kDetectWindow - at) text += line;
  // The loop above stops when another line would pass kDetectWindow - at, so the gap is shorter
  // than one line. Filling it with ASCII makes the next line start exactly at kDetectWindow - at,
  // whatever the line length. at must not exceed the window, or the unsigned subtraction wraps.
  text.append(kDetectWindow - at - text.size(), 'x');
  while (text.size() < kDetectWindow + 4096) text += line;
  // At least 4096 bytes now follow the window, so callers can write a little past its end.
  return text;
}

struct CutCase {
  const char* name;
  std::string line;
  // For a three-byte UTF-8 character, 2 leaves e6 97 inside the window and a5 just outside it.
  size_t into;  // bytes of the line before the cut, inside one character
  CodeSet codeSet;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowCut : public ::testing::TestWithParam<CutCase> {};

// A window cut inside a character still names the code set; the bytes after it are not read.
TEST_P(WindowCut, ToleratesACharacterCutShort) {
  const CutCase& c = GetParam();
  std::string text = Filled(c.line, c.into);
  // Also guards the write to text[kDetectWindow + 10] below.
  ASSERT_GT(text.size(), kDetectWindow);
  EXPECT_STREQ(CodeSetName(Detect(text).codeSet), CodeSetName(c.codeSet));
  // Past the window, a NUL byte changes nothing.
  text[kDetectWindow + 10] = '\0';
  // A NUL inside the window would make the text Binary, as BinaryNulAmongText expects, so an
  // unchanged answer shows that the byte was not taken into account.
  EXPECT_STREQ(CodeSetName(Detect(text).codeSet), CodeSetName(c.codeSet));
  // Given alone, the same bytes end in half a character.
  EXPECT_EQ(Detect(text.substr(0, kDetectWindow)).codeSet, c.codeSet);
}

// Each count falls inside the first character or escape of its line. For kJis, 2 cuts ESC $ B
// before the B, and 4 keeps the whole escape and the first byte of the pair "F|". The supplement
// case puts 8f b0 a1 in front so that 2 cuts a three-byte EUC-JP character.
const CutCase kCutCases[] = {
    {"Utf8AfterLead", kUtf8 + "\n", 1, CodeSet::Utf8},
    {"Utf8AfterTwo", kUtf8 + "\n", 2, CodeSet::Utf8},
    {"ShiftJisAfterLead", kSjis + "\r\n", 1, CodeSet::ShiftJis},
    {"EucJpAfterLead", kEuc + "\n", 1, CodeSet::EucJp},
    {"EucJpSupplementAfterTwo", Unhex("8f b0 a1") + kEuc + "\n", 2, CodeSet::EucJp},
    {"Iso2022JpInEscape", kJis + "\n", 2, CodeSet::Iso2022Jp},
    {"Iso2022JpAfterFirstHalf", kJis + "\n", 4, CodeSet::Iso2022Jp},
};

INSTANTIATE_TEST_SUITE_P(Detect, WindowCut, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

// A CR that ends the window may have its LF just past it: the pair is not a lone CR.
TEST(DetectLineEnds, CrAtTheCutIsNotALoneCr) {
  // The line has six bytes, so 5 puts its CR in the last byte of the window and its LF in the
  // first byte after it.
  std::string text = Filled("line\r\n", 5);
  // Confirms the placement first; with the cut anywhere else, the next check could pass without
  // testing a split pair.
  ASSERT_EQ(text[kDetectWindow - 1], '\r');
  EXPECT_EQ(Detect(text).lineEnds, LineEnds::CrLf);
  // A file that ends in a CR has one.
  EXPECT_EQ(Detect("line\r\nend\r").lineEnds, LineEnds::Mixed);
}

// The tables above compare these strings rather than the enum values, so two values sharing a name
// would let a wrong detection pass there.
TEST(DetectNames, EveryValueHasItsName) {
  EXPECT_STREQ(CodeSetName(CodeSet::Ascii), "ascii");
  EXPECT_STREQ(CodeSetName(CodeSet::Utf8), "utf-8");
  EXPECT_STREQ(CodeSetName(CodeSet::Utf8Bom), "utf-8-bom");
  EXPECT_STREQ(CodeSetName(CodeSet::Utf16Le), "utf-16le");
  EXPECT_STREQ(CodeSetName(CodeSet::Utf16Be), "utf-16be");
  EXPECT_STREQ(CodeSetName(CodeSet::ShiftJis), "shift_jis");
  EXPECT_STREQ(CodeSetName(CodeSet::EucJp), "euc-jp");
  EXPECT_STREQ(CodeSetName(CodeSet::Iso2022Jp), "iso-2022-jp");
  EXPECT_STREQ(CodeSetName(CodeSet::Binary), "binary");
  EXPECT_STREQ(LineEndsName(LineEnds::None), "none");
  EXPECT_STREQ(LineEndsName(LineEnds::CrLf), "crlf");
  EXPECT_STREQ(LineEndsName(LineEnds::Lf), "lf");
  EXPECT_STREQ(LineEndsName(LineEnds::Cr), "cr");
  EXPECT_STREQ(LineEndsName(LineEnds::Mixed), "mixed");
}

}  // namespace
}  // namespace morvane
