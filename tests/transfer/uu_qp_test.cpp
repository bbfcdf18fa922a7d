#include "transfer/uu_qp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/io.h"
#include "morvane/morvane.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

using test::CaseName;

const Byte* Bytes(const std::string& s) {
  return reinterpret_cast<const Byte*>(s.data());
}

template <class Worker>
std::string Apply(Worker worker, const std::string& input, int32_t capacity, int& result) {
  std::vector<Byte> out(static_cast<size_t>(capacity > 0 ? capacity : 1), 0xEE);
  int32_t produced = capacity;
  result = worker(Bytes(input), static_cast<int32_t>(input.size()), out.data(), produced);
  EXPECT_GE(produced, 0);
  EXPECT_LE(produced, capacity < 0 ? 0 : capacity);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced));
}

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class UuEncodeLineTest : public testing::TestWithParam<Case> {};

TEST_P(UuEncodeLineTest, WritesTheLengthAndFourCharactersPerGroup) {
  int result = 0;
  EXPECT_EQ(Apply(UuEncodeLine, GetParam().input, 8192, result), GetParam().expected);
  EXPECT_EQ(result, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UuEncodeLineTest,
    testing::Values(Case{"Empty", "", ""},
                    Case{"OneByteWithZeros", "A",
                         "!00  "},  // the missing bytes are zeros, written as spaces
                    Case{"TwoBytes", "ab", "\"86( "}, Case{"ThreeBytes", "abc", "#86)C"},
                    Case{"ZerosAsSpaces", std::string("\x00\x00\x00", 3), "#    "},
                    Case{"AllBitsSet", "\xFF\xFF\xFF", "#____"},
                    Case{"FullLine", std::string(45, '\xFF'), std::string("M").append(60, '_')}),
    CaseName);

TEST(UuEncodeLine, LeavesOutAGroupThatWouldReachTheCapacity) {
  int result = 0;
  EXPECT_EQ(Apply(UuEncodeLine, "abcabc", 9, result), "&86)C");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Apply(UuEncodeLine, "abcabc", 10, result), "&86)C86)C");
  EXPECT_EQ(Apply(UuEncodeLine, "abc", 1, result), "#");
  EXPECT_EQ(Apply(UuEncodeLine, "abc", 0, result), "");
}

class UuDecodeLineTest : public testing::TestWithParam<Case> {};

TEST_P(UuDecodeLineTest, WritesOnlyBytesTheLineCarries) {
  int result = 0;
  EXPECT_EQ(Apply(UuDecodeLine, GetParam().input, 8192, result), GetParam().expected)
      << GetParam().input;
  EXPECT_EQ(result, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UuDecodeLineTest,
    testing::Values(Case{"SpacesAreZero", "!00  \n", "A"},
                    Case{"GraveAccentsAreZero", "!00``\n", "A"},  // grave accent and space are 0
                    Case{"ThreeBytes", "#86)C\n", "abc"}, Case{"NoLineEnd", "#86)C", "abc"},
                    Case{"CrLfLineEnd", "#86)C\r\n", "abc"},
                    Case{"CharactersPastTheCountIgnored", "#86)C   \n",
                         "abc"},  // characters past the declared count are ignored
                    Case{"CountBelowTheGroup", "\"86)C\n", "ab"},
                    // Fewer characters than declared: only whole groups give bytes.
                    Case{"FewerCharactersThanDeclared", "M86)C\n", "abc"},
                    Case{"PartGroupGivesNothing", "M86)C86\n", "abc"},
                    Case{"NoWholeGroup", "#86)\n", ""}, Case{"GraveAccentDeclaresZero", "`\n", ""},
                    Case{"EndLine", "end\n", ""}, Case{"EndWithoutLineEnd", "end", ""},
                    // A length character below the space or from 0x80 up declares nothing.
                    Case{"LengthBelowSpace",
                         "\x1F"
                         "86)C\n",
                         ""},
                    Case{"LengthFrom0x80",
                         "\xC1"
                         "86)C\n",
                         ""},
                    Case{"SpaceDeclaresZero", " 86)C\n", ""},
                    // The characters stop at the first CR, LF or NUL.
                    Case{"StopsAtLf", "&86)C\n86)C\n", "abc"},
                    Case{"StopsAtNul",
                         std::string("&86)C\0"
                                     "86)C",
                                     10),
                         "abc"},
                    Case{"StopsAtCr", "&86)C\r86)C", "abc"}, Case{"Empty", "", ""},
                    Case{"FullLine", std::string("M").append(60, '_') + "\n",
                         std::string(45, '\xFF')}),
    CaseName);

TEST(UuDecodeLine, RefusesADeclaredCountBeyondTheCapacity) {
  int result = 1;
  EXPECT_EQ(Apply(UuDecodeLine, "#86)C\n", 2, result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Apply(UuDecodeLine, "#86)C\n", 3, result), "abc");
  EXPECT_EQ(result, 1);
}

// Plain uuencoding of one line: the length character, then four characters per group while
// they stay below the capacity; missing bytes of the last group count as 0.
std::string PlainUuEncode(const std::string& bytes, int32_t capacity) {
  std::string line;
  if (bytes.empty() || capacity < 1) return line;
  line += static_cast<char>(bytes.size() + 0x20);
  for (size_t at = 0; at < bytes.size() && static_cast<int32_t>(line.size()) + 4 < capacity;
       at += 3) {
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) {
      v = v << 8 | (at + k < bytes.size() ? static_cast<Byte>(bytes[at + k]) : 0u);
    }
    for (int k = 3; k >= 0; --k) line += static_cast<char>(((v >> (6 * k)) & 0x3F) + 0x20);
  }
  return line;
}

// Plain uudecoding of one line: the declared count (refused beyond the capacity), the
// characters up to the first CR, LF or NUL among those the count needs, whole groups only.
std::string PlainUuDecode(const std::string& line, int32_t capacity, int& result) {
  result = 1;
  if (line.empty()) return "";
  const int32_t declared = static_cast<int8_t>(line[0]) - 0x20;
  if (capacity < declared) {
    result = 0;
    return "";
  }
  if (declared <= 0) return "";
  const size_t needed = 1 + 4 * static_cast<size_t>((declared + 2) / 3);
  size_t end = 1;
  while (end < std::min(line.size(), needed) && line[end] != '\r' && line[end] != '\n' &&
         line[end] != '\0') {
    ++end;
  }
  std::string bytes;
  for (size_t at = 1; at + 4 <= end; at += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 6 | ((static_cast<Byte>(line[at + k]) - 0x20) & 0x3F);
    for (int k = 2; k >= 0; --k) bytes += static_cast<char>(v >> (8 * k));
  }
  return bytes.substr(0, std::min(bytes.size(), static_cast<size_t>(declared)));
}

// Lines of every length up to twice the usual, at every capacity around theirs, with lines cut
// short, counts that do not match and characters outside the usual range, as the plain coder
// has them.
TEST(UuLines, AgreeWithAPlainCoderAtAnyLengthAndCapacity) {
  std::mt19937 rng(421);
  for (size_t n = 1; n <= 96; ++n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(rng());
    const std::string full = PlainUuEncode(bytes, 1 << 20);
    for (int32_t capacity = 0; capacity <= static_cast<int32_t>(full.size()) + 2; ++capacity) {
      int result = 0;
      ASSERT_EQ(Apply(UuEncodeLine, bytes, capacity, result), PlainUuEncode(bytes, capacity))
          << n << " bytes in " << capacity;
    }
    for (int round = 0; round < 20; ++round) {
      std::string line = full + (round % 3 == 0 ? "\r\n" : "\n");
      if (round % 4 == 1) line.resize(1 + rng() % line.size());
      if (round % 5 == 2) line[0] = static_cast<char>(0x20 + rng() % 0x60);
      if (round % 2 == 1 && line.size() > 1)
        line[1 + rng() % (line.size() - 1)] = "\0\r\n`\x7F\xFF\x01"[rng() % 7];
      const int32_t declared = static_cast<int8_t>(line[0]) - 0x20;
      for (int32_t capacity : {declared - 1, declared, declared + 5, 8192}) {
        int expectedResult = 0;
        const std::string expected = PlainUuDecode(line, capacity, expectedResult);
        int result = -1;
        ASSERT_EQ(test::Hex(Apply(UuDecodeLine, line, capacity, result)), test::Hex(expected))
            << test::Hex(line) << " in " << capacity;
        ASSERT_EQ(result, expectedResult);
      }
    }
  }
}

TEST(UuLines, EveryByteValueSurvivesEncodingAndDecoding) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (size_t at = 0; at < all.size(); at += 45) {
    for (size_t n = 1; n <= 45 && at + n <= all.size(); ++n) {
      const std::string bytes = all.substr(at, n);
      int result = 0;
      const std::string line = Apply(UuEncodeLine, bytes, 8192, result);
      ASSERT_EQ(line.size(), 1 + 4 * ((n + 2) / 3));
      EXPECT_EQ(Apply(UuDecodeLine, line + "\n", 8192, result), bytes);
    }
  }
}

// Plain decoding of a whole text as the line reader of the decoder gives it: parts of at most
// 4095 bytes through LF, the first skipped, a part starting with CR or LF ending the data.
std::string PlainUuDecodeText(std::string_view text) {
  std::string bytes;
  bool begun = false;
  while (!text.empty()) {
    size_t end = std::min(text.find('\n'), size_t{4094}) + 1;
    end = std::min(end, text.size());
    const std::string part(text.substr(0, end));
    text.remove_prefix(end);
    if (!begun) {
      begun = true;
      continue;
    }
    if (part[0] == '\r' || part[0] == '\n') break;
    int result = 0;
    bytes += PlainUuDecode(part, 4095, result);
  }
  return bytes;
}

// Random texts of the lines a decoder meets: mostly whole lines of 45 bytes, with short lines,
// lines whose characters stop early or run on, bytes below 0x20 among the characters, CR LF and
// lone CR, lines over one or several 4095-byte parts, and now and then an empty line.
std::string RandomUuText(std::mt19937& rng, size_t lines) {
  auto encoded = [&](size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(rng());
    return PlainUuEncode(bytes, 1 << 20);
  };
  std::string text = rng() % 4 == 0 ? std::string(4094 + rng() % 3, 'b') : "begin 644 x";
  text += rng() % 3 == 0 ? "\r\n" : "\n";
  for (size_t k = 0; k < lines; ++k) {
    std::string line = encoded(45);
    switch (rng() % 24) {
      case 0:
        line = encoded(rng() % 46);
        break;
      case 1:
        line.resize(rng() % line.size());
        break;
      case 2:
        line += encoded(45).substr(1);
        break;
      case 3:
        line[1 + rng() % (line.size() - 1)] = "\0\r\n\x01\x1f`\x7f\xff"[rng() % 8];
        break;
      case 4:
        line[0] = static_cast<char>(rng());
        break;
      case 5:  // over several parts, cut anywhere
        for (size_t n = rng() % 600; n > 0; --n) line += encoded(45);
        line.resize(1 + rng() % line.size());
        break;
      case 6:
        if (rng() % 8 == 0) line.clear();
        break;
      default:
        break;
    }
    text += line;
    text += rng() % 16 == 0 ? "\r\n" : (rng() % 64 == 0 ? "\r" : "\n");
  }
  if (rng() % 3 == 0) text.resize(rng() % (text.size() + 1));
  return text;
}

// Calls UuDecodeLines over `text` cut at the given part ends, each piece in calls whose capacity
// `capacity(bound)` draws, going on from where each call stopped; checks the bounds and results.
// A call whose room held none of its parts is followed by one with room for all.
template <class Capacity>
std::string DecodeInCalls(std::string_view text, const std::vector<size_t>& cuts,
                          Capacity&& capacity) {
  std::string bytes;
  UuDecodeState state{};
  size_t from = 0;
  bool stuck = false;
  for (size_t cut : cuts) {
    while (from < cut && state.ended == 0) {
      const std::vector<Byte> piece(text.begin() + static_cast<ptrdiff_t>(from),
                                    text.begin() + static_cast<ptrdiff_t>(cut));
      const int32_t length = static_cast<int32_t>(piece.size());
      // After a call that had no room for its first part, the next has room for any.
      const int32_t room = stuck ? UuDecodedBound(length) : capacity(UuDecodedBound(length));
      std::vector<Byte> out(static_cast<size_t>(std::max(room, 1)));
      int32_t produced = room;
      int32_t consumed = -1;
      const int result = UuDecodeLines(piece.data(), length, out.data(), produced, consumed, state);
      EXPECT_TRUE(produced >= 0 && produced <= room) << produced << " in " << room;
      EXPECT_TRUE(consumed >= 0 && consumed <= length);
      if (room >= UuDecodedBound(length)) {
        EXPECT_EQ(result, 1);
      }
      EXPECT_TRUE(result == 1 || consumed < length);
      if (result == 1) {
        EXPECT_TRUE(consumed == length || state.ended == 1);
      }
      bytes.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced));
      if (stuck && consumed == 0) return bytes + "<stuck>";
      stuck = result == 0 && consumed == 0;
      from += static_cast<size_t>(consumed);
      if (state.ended != 0) break;
    }
    if (state.ended != 0) break;
  }
  return bytes;
}

// The ends of the parts of `text` (as PlainUuDecodeText cuts it), each kept as a cut by `keep`.
template <class Keep>
std::vector<size_t> PartEnds(std::string_view text, Keep&& keep) {
  std::vector<size_t> cuts;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), at + 4094) + 1;
    at = std::min(end, text.size());
    if (at == text.size() || keep()) cuts.push_back(at);
  }
  return cuts;
}

// The block decoder over texts cut at any part ends and called with any room: the bytes of the
// parts decoded one at a time, whatever the cuts and the room.
TEST(UuLines, ABlockOfLinesDecodesAsItsPartsOneAtATime) {
  std::mt19937 rng(411);
  for (int round = 0; round < 60; ++round) {
    const std::string text = RandomUuText(rng, 1 + rng() % 400);
    const std::string expected = PlainUuDecodeText(text);
    const std::vector<size_t> whole = PartEnds(text, [] { return false; });
    const std::vector<size_t> cuts = PartEnds(text, [&] { return rng() % 8 == 0; });
    auto bound = [](int32_t b) { return b; };
    auto small = [&](int32_t b) { return static_cast<int32_t>(rng() % std::min(b + 1, 200)); };
    ASSERT_EQ(test::Hex(DecodeInCalls(text, whole, bound)), test::Hex(expected)) << round;
    ASSERT_EQ(test::Hex(DecodeInCalls(text, cuts, bound)), test::Hex(expected)) << round;
    ASSERT_EQ(test::Hex(DecodeInCalls(text, cuts, small)), test::Hex(expected)) << round;
  }
}

TEST(UuLines, AFullLineTakesNoFewerBytesThanItDeclares) {
  // 45 bytes fit exactly; one byte less of room leaves the line for the next call.
  const std::string bytes(45, '\xA5');
  const std::string text = "begin\n" + PlainUuEncode(bytes, 1 << 20) + "\n";
  for (int32_t room : {44, 45, 46, 47, 48}) {
    std::vector<Byte> out(static_cast<size_t>(room));
    int32_t produced = room;
    int32_t consumed = 0;
    UuDecodeState state{};
    const int result = UuDecodeLines(Bytes(text), static_cast<int32_t>(text.size()), out.data(),
                                     produced, consumed, state);
    EXPECT_EQ(result, room >= 45 ? 1 : 0) << room;
    EXPECT_EQ(consumed, room >= 45 ? static_cast<int32_t>(text.size()) : 6) << room;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced)),
              room >= 45 ? bytes : "")
        << room;
  }
}

class QpDecodeTest : public testing::TestWithParam<Case> {};

TEST_P(QpDecodeTest, DecodesEscapesAndKeepsEverythingElse) {
  int result = 0;
  EXPECT_EQ(Apply(QpDecode, GetParam().input, 8192, result), GetParam().expected)
      << GetParam().input;
  EXPECT_EQ(result, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QpDecodeTest,
    testing::Values(
        Case{"Escape", "=41", "A"}, Case{"SmallLetterDigit", "=4a", "J"},
        Case{"EscapedEquals", "=4A=3D=3d\n", "J==\n"},
        Case{"SoftBreakAtEnd", "caf=E9=\n", "caf\xE9"},  // a soft line break joins the lines
        Case{"SoftBreakJoinsLines", "a=\nb", "ab"}, Case{"OnlySoftBreaks", "=\n=\n", ""},
        Case{"EscapedNul", "=00", std::string(1, '\0')},
        // A "=" that does not start an escape is kept, and decoding goes on after it.
        Case{"NotHexKept", "=G1", "=G1"}, Case{"SecondNotHexKept", "=4G", "=4G"},
        Case{"EqualsBeforeEscape", "==41", "=A"}, Case{"CutEscapeKept", "x=4", "x=4"},
        Case{"LoneEqualsAtEnd", "x=", "x="}, Case{"EscapeCutByLineEnd", "=4\n", "=4\n"},
        Case{"EqualsBeforeSpace", "= \n", "= \n"}, Case{"EqualsBeforeCrLfKept", "=\r\n", "=\r\n"},
        Case{"EscapeCutByNul",
             std::string("=4\0"
                         "1",
                         4),
             std::string("=4\0"
                         "1",
                         4)},
        Case{"NulAndCrLfCopied", std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)},
        Case{"Empty", "", ""}),
    CaseName);

// Plain escape decoding, one piece at a time, stopping (with 0) where the output is full while
// input remains.
std::string PlainQpDecode(const std::string& text, int32_t capacity, int& result) {
  std::string out;
  result = 1;
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < text.size();) {
    if (static_cast<int32_t>(out.size()) >= capacity) {
      result = 0;
      break;
    }
    if (text[i] == '=' && i + 1 < text.size() && text[i + 1] == '\n') {
      i += 2;
    } else if (text[i] == '=' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Texts dense with escapes, soft breaks, lone and doubled "=" and near-digits, long and short, at
// every capacity: the same bytes and result as the plain decoder.
TEST(QpDecode, AgreesWithAPlainDecoderAtAnyCapacity) {
  std::mt19937 rng(412);
  const char* pieces[] = {"=41",
                          "=4a",
                          "=fF",
                          "=\n",
                          "=",
                          "==",
                          "=G1",
                          "=4",
                          "=\r\n",
                          "x",
                          "\n",
                          "=3D",
                          "abcdefghijklmnopqrstu",
                          "=00",
                          "=a=",
                          "\xE9"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const size_t size = rng() % 120;
    while (text.size() < size) text += pieces[rng() % 16];
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t capacity = 1; capacity <= length + 1; ++capacity) {
      int expectedResult = 0;
      const std::string expected = PlainQpDecode(text, capacity, expectedResult);
      int result = -1;
      ASSERT_EQ(test::Hex(Apply(QpDecode, text, capacity, result)), test::Hex(expected))
          << test::Hex(text) << " in " << capacity;
      ASSERT_EQ(result, expectedResult) << test::Hex(text) << " in " << capacity;
    }
  }
}

TEST(QpDecode, StopsWhenTheCapacityIsUsedUp) {
  int result = 1;
  EXPECT_EQ(Apply(QpDecode, "=41=42=43", 2, result), "AB");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Apply(QpDecode, "abcdef", 3, result), "abc");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Apply(QpDecode, "ab=\n", 2, result), "ab");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Apply(QpDecode, "abc", 3, result), "abc");
  EXPECT_EQ(result, 1);
}

TEST(HexDigits, GiveTheirValuesAndZeroForAnyOtherByte) {
  const std::string digits = "0123456789ABCDEFabcdef";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(HexDigitValue(static_cast<Byte>(digits[i])), values[i]) << digits[i];
  }
  int nonDigits = 0;
  for (int c = 0; c < 256; ++c) {
    if (digits.find(static_cast<char>(c)) == std::string::npos) {
      nonDigits += HexDigitValue(static_cast<Byte>(c)) == 0;
    }
  }
  EXPECT_EQ(nonDigits, 256 - 22);
  EXPECT_EQ(HexPairValue('4', '1'), 0x41);
  EXPECT_EQ(HexPairValue('f', 'E'), 0xFE);
  EXPECT_EQ(HexPairValue('G', '1'), 0x01);
  EXPECT_EQ(HexPairValue('\xB0', 'z'), 0x00);
}

std::string Fixture(const char* name) {
  return test::ReadFile(std::string(MORVANE_TEST_DATA_DIR) + "/" + name);
}

// Runs `mode` from the file "in" to `destination` (null or empty: standard output).
std::string ConvertTo(int32_t mode, const std::string& input, const char* destination) {
  MemoryIo io;
  io.Add("in", input);
  io.Add("dir", "").directory = true;
  io.Add("dir/sub", "").directory = true;
  ScopedIoBackend scope(io);
  EXPECT_EQ(Zul_TxCvt("in", destination, mode), 1);
  EXPECT_EQ(Zul_GetError(), ResultOk);
  const bool named = destination != nullptr && *destination != '\0';
  return io.Bytes(named ? destination : "<stdout>");
}

TEST(Uuencode, NamesTheDestinationAsGiven) {
  EXPECT_EQ(ConvertTo(421, "", "out"), "begin 600 out\n\nend\n");
  EXPECT_EQ(ConvertTo(421, "", "dir/sub/a b.uue"), "begin 600 dir/sub/a b.uue\n\nend\n");
  EXPECT_EQ(ConvertTo(421, "", nullptr), "begin 600 \n\nend\n");
  EXPECT_EQ(ConvertTo(421, "", ""), "begin 600 \n\nend\n");
}

TEST(Uuencode, WritesALineFor45BytesAndAShortLastLine) {
  const std::string full = std::string("M").append(60, '_') + "\n";
  EXPECT_EQ(test::Convert(421, std::string(45, '\xFF')), "begin 600 out\n" + full + "\nend\n");
  EXPECT_EQ(test::Convert(421, std::string(45, '\xFF') + "A"),
            "begin 600 out\n" + full + "!00  \n\nend\n");
  EXPECT_EQ(test::Convert(421, std::string(90, '\xFF')),
            "begin 600 out\n" + full + full + "\nend\n");
}

TEST(Uuencode, AnyBytesComeBackFromTheDecoder) {
  // CR LF pairs and 0x1A survive: the encoder reads bytes, not text.
  std::string binary = Fixture("sample.bin");
  binary += std::string("\r\n\x1a\r\r\n\0", 7);
  for (size_t size : {size_t{0}, size_t{1}, size_t{44}, size_t{45}, size_t{46}, binary.size()}) {
    const std::string input = binary.substr(0, size);
    const std::string text = test::Convert(421, input);
    EXPECT_EQ(text.size(), 14 + 2 * ((size + 44) / 45) + 4 * ((size + 2) / 3) + 5);
    for (int32_t mode : {411, 431}) EXPECT_BYTES_EQ(input, test::Convert(mode, text)) << size;
  }
}

TEST(Uudecode, DecodesWhatAStandardEncoderWrote) {
  // Grave accents for zero, a grave-accent line and "end" at the close.
  EXPECT_BYTES_EQ(Fixture("sample.bin"), test::Convert(411, Fixture("sample.uu")));
}

struct FileCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

class UudecodeFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(UudecodeFileTest, SkipsTheFirstLineAndStopsAtAnEmptyLine) {
  for (int32_t mode : {411, 431}) {
    // A second call skips its own first line again.
    for (int call = 0; call < 2; ++call) {
      EXPECT_BYTES_EQ(GetParam().expected, test::Convert(mode, GetParam().input)) << mode;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UudecodeFileTest,
    testing::Values(
        FileCase{"Empty", "", ""}, FileCase{"BeginLineOnly", "begin 644 x\n", ""},
        FileCase{"FirstLineSkippedUnread", "#86)C\n#86)C\n",
                 "abc"},  // the first line is skipped unread
        FileCase{"CrLfLinesStopAtEmptyLine", "begin\r\n#86)C\r\n\r\n#86)C\r\nend\r\n", "abc"},
        FileCase{"StopsAtEmptyLine", "begin\n#86)C\n\n#86)C\n", "abc"},
        FileCase{"StopsAtLineStartingWithCr", "begin\n#86)C\n\r#86)C\n", "abc"},
        FileCase{"TextEndsAt1A", "begin\n#86)C\n\x1a#86)C\n", "abc"},  // the text ends at 0x1A
        FileCase{"GraveAccentLineIsNotEmpty", "begin\n#86)C\n`\nend\n#86)C\n", "abcabc"},
        FileCase{"LineStartingWithNulDeclaresNothing", std::string("begin\n\0#86)C\n#86)C", 19),
                 "abc"},
        // A line over 4095 bytes is read in parts; each part is a line of its own.
        FileCase{"LongLineReadInParts", std::string("begin\n#86)C").append(4090, ' ') + "#86)C\n",
                 "abcabc"}),
    CaseName);

// The text a text source delivers: up to the first 0x1A, each CR LF as LF.
std::string AsText(std::string bytes) {
  bytes.resize(std::min(bytes.find('\x1a'), bytes.size()));
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// Whole files, read through a view of the file or by reads of any size, with lines longer than
// the stream's blocks: the bytes of the parts decoded one at a time.
TEST(Uudecode, GivesThePartsBytesWhateverTheReads) {
  std::mt19937 rng(431);
  for (int round = 0; round < 24; ++round) {
    std::string input = RandomUuText(rng, 1 + rng() % 2000);
    if (round % 6 == 5) input.insert(input.size() / 2, "\x1a");
    const std::string expected = PlainUuDecodeText(AsText(input));
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{1000}, size_t{70000}}) {
      MemoryIo io;
      MemoryIo::File& in = io.Add("in", input);
      in.mappable = chunk == 0 && round % 2 == 0;
      in.readChunk = chunk;
      ScopedIoBackend scope(io);
      ASSERT_EQ(Zul_TxCvt("in", "out", 411), 1);
      ASSERT_EQ(test::Hex(io.Bytes("out")), test::Hex(expected)) << round << " " << chunk;
    }
  }
}

class EscapeFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(EscapeFileTest, DecodesByLineAndByBlock) {
  for (int32_t mode : {412, 432, 422}) {
    EXPECT_BYTES_EQ(GetParam().expected, test::Convert(mode, GetParam().input)) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeFileTest,
    testing::Values(
        FileCase{"Empty", "", ""}, FileCase{"EscapesAndNonEscape", "=41=4a=G1\n", "AJ=G1\n"},
        FileCase{"SoftBreaksOverCrLf", "caf=E9 =\r\nau lait=\r\n.\r\n", "caf\xE9 au lait.\n"},
        FileCase{"SoftBreakAtEnd", "x=\n", "x"}, FileCase{"LoneEqualsAtEnd", "x=", "x="},
        FileCase{"CutEscapeAtEnd", "x=4", "x=4"},
        FileCase{"EscapeCutByLineEnd", "x=4\n=41", "x=4\nA"},
        FileCase{"TextEndsAt1A",
                 "a=4\x1a"
                 "1",
                 "a=4"},
        // Escapes cut by the 45-byte and the larger block edges, and by the
        // 4095-byte limit of a line read, come out as in one pass.
        FileCase{"EscapeAt45ByteEdge", std::string(44, 'a') + "=41=\nb",
                 std::string(44, 'a') + "Ab"},
        FileCase{"EscapeBefore45ByteEdge", std::string(43, 'a') + "=41=\nb",
                 std::string(43, 'a') + "Ab"},
        FileCase{"EscapeAtLineReadLimit", std::string(4094, 'a') + "=41\n",
                 std::string(4094, 'a') + "A\n"},
        FileCase{"EscapeBeforeLineReadLimit", std::string(4093, 'a') + "=41\n",
                 std::string(4093, 'a') + "A\n"},
        FileCase{"SoftBreakAtLineReadLimit", std::string(4094, 'a') + "=\nb",
                 std::string(4094, 'a') + "b"},
        FileCase{"EscapeAtBlockEdge", std::string(65535, 'a') + "=41",
                 std::string(65535, 'a') + "A"},
        FileCase{"EscapeBeforeBlockEdge", std::string(65534, 'a') + "=41",
                 std::string(65534, 'a') + "A"},
        FileCase{"NonEscapeAtBlockEdge", std::string(65535, 'a') + "=4G",
                 std::string(65535, 'a') + "=4G"},
        FileCase{"LoneEqualsAtBlockEdge", std::string(65535, 'a') + "=",
                 std::string(65535, 'a') + "="}),
    CaseName);

TEST(EscapeFiles, ByLineStopsEachLineAtItsFirstNul) {
  const std::string input("a\0b=41\nc=41\n", 12);
  EXPECT_BYTES_EQ("acA\n", test::Convert(412, input));
  EXPECT_BYTES_EQ(std::string("a\0bA\ncA\n", 8), test::Convert(422, input));
}

// Line by line, as the line-wise decoder reads: parts of at most 4095 bytes through LF, each cut
// at its first NUL, which also ends the escapes before it; otherwise the parts join up.
std::string PlainQpLines(const std::string& text) {
  std::string result;
  std::string run;
  auto flush = [&] {
    std::vector<Byte> out(run.size() + 1);
    int32_t produced = static_cast<int32_t>(out.size());
    if (!run.empty()) QpDecode(Bytes(run), static_cast<int32_t>(run.size()), out.data(), produced);
    result.append(reinterpret_cast<const char*>(out.data()), run.empty() ? 0 : produced);
    run.clear();
  };
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    const size_t lineEnd = lf == std::string::npos ? text.size() : lf + 1;
    const size_t partEnd = std::min(lineEnd, at + 4095);
    const std::string part = text.substr(at, partEnd - at);
    const size_t nul = part.find('\0');
    run += part.substr(0, nul);
    if (nul != std::string::npos) flush();
    at = partEnd;
  }
  flush();
  return result;
}

// NUL bytes anywhere, in short lines and in lines of several 4095-byte parts (near their edges
// too), over the edges of the blocks read: as line by line.
TEST(EscapeFiles, ByLineDropsTheRestOfEachPartAfterANulLikeALineReader) {
  std::mt19937 rng(432);
  const char* pieces[] = {"=41", "=", "=\n", "\n", "text ", "=4", "=3D"};
  for (int round = 0; round < 12; ++round) {
    std::string text;
    while (text.size() < 150000) {
      const uint32_t pick = rng() % 40;
      if (pick == 0) {
        text += std::string(1 + rng() % 9000, 'a');  // a line of one or more parts
      } else if (pick == 1) {
        text += std::string(4095 - text.size() % 4095 - rng() % 3, 'b');
      } else if (pick < 5) {
        text += '\0';
      } else {
        text += pieces[rng() % 7];
      }
    }
    ASSERT_EQ(test::Hex(test::Convert(412, text)), test::Hex(PlainQpLines(text))) << round;
  }
}

TEST(EscapeFiles, BlocksGiveTheResultOfOnePass) {
  std::mt19937 rng(422);
  const char* pieces[] = {"=41", "=4a", "=\n", "=G1", "==", "=", "text ", "\n", "=3D", "=\r\n"};
  std::string text;
  while (text.size() < 300000) text += pieces[rng() % 10];
  // The whole text decoded at once, after the text-mode reading turned CR LF into LF.
  std::string read;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) read += text[i];
  }
  std::vector<Byte> out(read.size());
  int32_t produced = static_cast<int32_t>(out.size());
  ASSERT_EQ(QpDecode(Bytes(read), static_cast<int32_t>(read.size()), out.data(), produced), 1);
  const std::string expected(reinterpret_cast<const char*>(out.data()),
                             static_cast<size_t>(produced));
  EXPECT_TRUE(test::Convert(422, text) == expected);
  EXPECT_TRUE(test::Convert(412, text) == expected);
}

}  // namespace
}  // namespace morvane
