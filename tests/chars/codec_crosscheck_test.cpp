// The code-set conversions against texts written by Python's codecs (data/make_codec_data.py):
// every character of JIS X 0208 rows 1 to 84 that the codecs map, in Shift_JIS, EUC-JP and
// ISO-2022-JP, and the half-width katakana with their JIS set.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "support/bytes.h"

namespace morvane {
namespace {

using test::Convert;

std::string Data(const std::string& name) {
  return test::ReadFile(std::string(MORVANE_TEST_DATA_DIR) + "/" + name);
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One ASCII byte, then the reference text three times without its line ends.
std::string OneLine(const std::string& name) {
  std::string text = Data(name);
  std::erase(text, '\n');
  std::string line(1, 'x');
  for (int i = 0; i < 3; ++i) line += text;
  return line;
}

struct CrossCase {
  const char* name;
  int32_t mode;
  const char* source;
  const char* expected;
};

void PrintTo(const CrossCase& c, std::ostream* os) {
  *os << c.name;
}

class Codecs : public ::testing::TestWithParam<CrossCase> {};

TEST_P(Codecs, AgreeWithTheReference) {
  const CrossCase& c = GetParam();
  const std::string source = Data(c.source);
  const std::string expected = Data(c.expected);
  ASSERT_FALSE(source.empty()) << c.source;
  ASSERT_FALSE(expected.empty()) << c.expected;
  EXPECT_TRUE(Convert(c.mode, source) == expected) << c.name;
}

// Modes 122 and 125 write exactly what the standard encoder writes for the same text.
INSTANTIATE_TEST_SUITE_P(
    References, Codecs,
    ::testing::Values(CrossCase{"SjisToEuc", 121, "jis0208.sjis", "jis0208.euc"},
                      CrossCase{"EucToSjis", 124, "jis0208.euc", "jis0208.sjis"},
                      CrossCase{"SjisToJis", 122, "jis0208.sjis", "jis0208.iso2022jp"},
                      CrossCase{"EucToJis", 125, "jis0208.euc", "jis0208.iso2022jp"},
                      CrossCase{"JisToSjis", 127, "jis0208.iso2022jp", "jis0208.sjis"},
                      CrossCase{"JisToEuc", 128, "jis0208.iso2022jp", "jis0208.euc"},
                      CrossCase{"ExchangeToEuc", 161, "jis0208.sjis", "jis0208.euc"},
                      CrossCase{"KanaSjisToEuc", 121, "kana.sjis", "kana.euc"},
                      CrossCase{"KanaEucToSjis", 124, "kana.euc", "kana.sjis"},
                      CrossCase{"KanaSjisToJis", 122, "kana.sjis", "kana.iso2022jp"},
                      CrossCase{"KanaEucToJis", 125, "kana.euc", "kana.iso2022jp"},
                      CrossCase{"KanaJisToSjis", 127, "kana.iso2022jp", "kana.sjis"},
                      CrossCase{"KanaJisToEuc", 128, "kana.iso2022jp", "kana.euc"},
                      CrossCase{"KanaExchangeToEuc", 161, "kana.sjis", "kana.euc"}),
    [](const auto& info) { return info.param.name; });

TEST(Codecs, ReferenceHoldsEveryRow) {
  const std::string sjis = Data("jis0208.sjis");
  // Rows 9 to 15 and 85 to 94 are empty.
  EXPECT_EQ(std::count(sjis.begin(), sjis.end(), '\n'), 77);
  EXPECT_EQ(sjis.substr(0, 3), "01 ");
  EXPECT_NE(sjis.find("\n84 "), std::string::npos);
}

TEST(Codecs, ExchangeBackAddsCr) {
  for (const char* name : {"jis0208", "kana"}) {
    const std::string sjis = Data(std::string(name) + ".sjis");
    const std::string euc = Data(std::string(name) + ".euc");
    EXPECT_TRUE(Convert(163, euc) == WithCrLf(sjis)) << name;
    EXPECT_TRUE(Convert(161, WithCrLf(sjis)) == euc) << name;
  }
}

// The shift-byte forms read back to the text they came from (mode 123 has no half-width
// katakana set; mode 126 writes them as 8-bit bytes).
TEST(Codecs, ShiftBytesRoundTrip) {
  const std::string sjis = Data("jis0208.sjis");
  EXPECT_TRUE(Convert(127, Convert(123, sjis)) == sjis);
  for (const char* name : {"jis0208.euc", "kana.euc"}) {
    const std::string euc = Data(name);
    EXPECT_TRUE(Convert(128, Convert(126, euc)) == euc) << name;
  }
}

// The whole text on one line (OneLine) is read in chunks of 16383 bytes
// that both end inside a character. The output is that of the unbroken line, and the escape
// form is still the standard encoder's.
TEST(Codecs, OneLongLineInChunks) {
  const std::string sjis = OneLine("jis0208.sjis");
  const std::string euc = OneLine("jis0208.euc");
  const std::string jis = OneLine("jis0208.iso2022jp");
  ASSERT_GT(sjis.size(), 2u * 16383);
  EXPECT_TRUE(Convert(121, sjis) == euc);
  EXPECT_TRUE(Convert(124, euc) == sjis);
  EXPECT_TRUE(Convert(161, sjis) == euc);
  EXPECT_TRUE(Convert(163, euc) == sjis);
  EXPECT_TRUE(Convert(122, sjis) == jis);
  EXPECT_TRUE(Convert(125, euc) == jis);
  EXPECT_TRUE(Convert(127, Convert(123, sjis)) == sjis);
  EXPECT_TRUE(Convert(128, Convert(126, euc)) == euc);
}

}  // namespace
}  // namespace morvane
