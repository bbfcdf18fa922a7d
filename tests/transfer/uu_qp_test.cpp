#include "transfer/uu_qp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane {
namespace {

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
  std::string input;
  std::string expected;
};

class UuEncodeLineTest : public testing::TestWithParam<Case> {};

TEST_P(UuEncodeLineTest, WritesTheLengthAndFourCharactersPerGroup) {
  int result = 0;
  EXPECT_EQ(Apply(UuEncodeLine, GetParam().input, 8192, result), GetParam().expected);
  EXPECT_EQ(result, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UuEncodeLineTest,
    testing::Values(Case{"", ""},
                    Case{"A", "!00  "},  // the missing bytes are zeros, written as spaces
                    Case{"ab", "\"86( "}, Case{"abc", "#86)C"},
                    Case{std::string("\x00\x00\x00", 3), "#    "}, Case{"\xFF\xFF\xFF", "#____"},
                    Case{std::string(45, '\xFF'), "M" + std::string(60, '_')}));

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
    testing::Values(Case{"!00  \n", "A"}, Case{"!00``\n", "A"},  // grave accent and space are 0
                    Case{"#86)C\n", "abc"}, Case{"#86)C", "abc"}, Case{"#86)C\r\n", "abc"},
                    Case{"#86)C   \n", "abc"},  // characters past the declared count are ignored
                    Case{"\"86)C\n", "ab"},
                    // Fewer characters than declared: only whole groups give bytes.
                    Case{"M86)C\n", "abc"}, Case{"M86)C86\n", "abc"}, Case{"#86)\n", ""},
                    Case{"`\n", ""}, Case{"end\n", ""}, Case{"end", ""},
                    // A length character below the space or from 0x80 up declares nothing.
                    Case{"\x1F"
                         "86)C\n",
                         ""},
                    Case{"\xC1"
                         "86)C\n",
                         ""},
                    Case{" 86)C\n", ""},
                    // The characters stop at the first CR, LF or NUL.
                    Case{"&86)C\n86)C\n", "abc"},
                    Case{std::string("&86)C\0"
                                     "86)C",
                                     10),
                         "abc"},
                    Case{"&86)C\r86)C", "abc"}, Case{"", ""},
                    Case{"M" + std::string(60, '_') + "\n", std::string(45, '\xFF')}));

TEST(UuDecodeLine, RefusesADeclaredCountBeyondTheCapacity) {
  int result = 1;
  EXPECT_EQ(Apply(UuDecodeLine, "#86)C\n", 2, result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Apply(UuDecodeLine, "#86)C\n", 3, result), "abc");
  EXPECT_EQ(result, 1);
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

class QpDecodeTest : public testing::TestWithParam<Case> {};

TEST_P(QpDecodeTest, DecodesEscapesAndKeepsEverythingElse) {
  int result = 0;
  EXPECT_EQ(Apply(QpDecode, GetParam().input, 8192, result), GetParam().expected)
      << GetParam().input;
  EXPECT_EQ(result, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QpDecodeTest,
    testing::Values(Case{"=41", "A"}, Case{"=4a", "J"}, Case{"=4A=3D=3d\n", "J==\n"},
                    Case{"caf=E9=\n", "caf\xE9"},  // a soft line break joins the lines
                    Case{"a=\nb", "ab"}, Case{"=\n=\n", ""}, Case{"=00", std::string(1, '\0')},
                    // A "=" that does not start an escape is kept, and decoding goes on after it.
                    Case{"=G1", "=G1"}, Case{"=4G", "=4G"}, Case{"==41", "=A"}, Case{"x=4", "x=4"},
                    Case{"x=", "x="}, Case{"=4\n", "=4\n"}, Case{"= \n", "= \n"},
                    Case{"=\r\n", "=\r\n"},
                    Case{std::string("=4\0"
                                     "1",
                                     4),
                         std::string("=4\0"
                                     "1",
                                     4)},
                    Case{std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)}, Case{"", ""}));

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

}  // namespace
}  // namespace morvane
