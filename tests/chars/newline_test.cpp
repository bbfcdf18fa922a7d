// The line-end block worker: every mode on the usual line ends, the same bytes however the stream
// is cut into blocks, and the capacity rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chars/newline.h"

namespace morvane {
namespace {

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

// Feeds `input` to the worker in blocks of `blockSize` bytes as the converter does, and writes a
// CR still pending at the end.
std::string Convert(int32_t mode, const std::string& input, size_t blockSize) {
  std::string out;
  NewlineCrPending pending = false;
  for (size_t at = 0; at < input.size(); at += blockSize) {
    const int32_t length = static_cast<int32_t>(std::min(blockSize, input.size() - at));
    std::vector<Byte> area(static_cast<size_t>(NewlineSizeLimit(length)));
    int32_t produced = static_cast<int32_t>(area.size());
    EXPECT_EQ(NewlineBlock(reinterpret_cast<const Byte*>(input.data() + at), length, area.data(),
                           produced, mode, pending),
              1);
    out.append(area.begin(), area.begin() + produced);
  }
  if (pending) out += '\r';
  return out;
}

struct NewlineCase {
  int32_t mode;
  std::string input;
  std::string expected;
};

void PrintTo(const NewlineCase& c, std::ostream* os) {
  *os << "mode " << c.mode << " on " << Hex(c.input);
}

class NewlineCases : public ::testing::TestWithParam<NewlineCase> {};

TEST_P(NewlineCases, SameBytesForEveryBlockSize) {
  const NewlineCase& c = GetParam();
  for (size_t blockSize = 1; blockSize <= c.input.size() + 1; ++blockSize)
    EXPECT_EQ(Hex(Convert(c.mode, c.input, blockSize)), Hex(c.expected))
        << "mode " << c.mode << " on " << Hex(c.input) << " in blocks of " << blockSize;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NewlineCases,
    ::testing::Values(
        NewlineCase{111, "a\r\nb\r\n", "a\nb\n"}, NewlineCase{111, "\rx", "\rx"},
        NewlineCase{111, "\r\r\n", "\r\n"}, NewlineCase{111, "a\r", "a\r"},
        NewlineCase{111, "\r\r\r", "\r\r\r"}, NewlineCase{111, "\n\r\n\n", "\n\n\n"},
        NewlineCase{112, "a\r\nb\r\n", "a\rb\r"}, NewlineCase{112, "\r\r\n", "\r\r"},
        NewlineCase{112, "a\r", "a\r"}, NewlineCase{112, "\rx\n", "\rx\n"},
        NewlineCase{113, "a\r\nb\n", "a\r\r\nb\r\n"}, NewlineCase{113, "\n\n", "\r\n\r\n"},
        NewlineCase{114, "a\r\nb\n", "a\r\rb\r"}, NewlineCase{115, "a\r\nb\r", "a\r\n\nb\r\n"},
        NewlineCase{116, "a\r\nb\r", "a\n\nb\n"},
        // Only CR and LF change: NUL, 0x1A and two-byte characters pass.
        NewlineCase{113, std::string("\0\x1A\x82\xA0\n", 5), std::string("\0\x1A\x82\xA0\r\n", 6)},
        NewlineCase{116, std::string("\0\x1A\x82\xA0", 4), std::string("\0\x1A\x82\xA0", 4)},
        NewlineCase{111, "", ""}, NewlineCase{115, "", ""}));

TEST(NewlineBlock, StopsWhenTheOutputIsFull) {
  struct Case {
    int32_t mode;
    std::string input;
    int32_t capacity;
    std::string expected;
  };
  const Case cases[] = {
      {113, "ab\ncd", 3, "ab"},  // CR LF is written whole or not at all
      {113, "ab\ncd", 4, "ab\r\n"}, {114, "ab\ncd", 3, "ab\r"}, {111, "abc\r\nd", 2, "ab"},
      {111, "a\r\nb", 2, "a\n"},    {116, "abc", 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<Byte> area(static_cast<size_t>(c.capacity) + 1, 0xEE);
    int32_t produced = c.capacity;
    NewlineCrPending pending = false;
    const int result =
        NewlineBlock(reinterpret_cast<const Byte*>(c.input.data()),
                     static_cast<int32_t>(c.input.size()), area.data(), produced, c.mode, pending);
    EXPECT_EQ(result, 0) << c.mode << " " << Hex(c.input);
    EXPECT_EQ(Hex(std::string(area.begin(), area.begin() + produced)), Hex(c.expected));
    EXPECT_EQ(area[static_cast<size_t>(c.capacity)], 0xEE) << "written past the capacity";
    EXPECT_FALSE(pending);
  }
}

}  // namespace
}  // namespace morvane
