// The line-end conversions: every mode on the usual line ends over whole files, the same bytes
// however the stream is cut into blocks, and the block worker's capacity rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chars/byte_case.h"
#include "chars/newline.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::ByteCase;
using test::Convert;
using test::ExpectConverts;
using test::Hex;

const ByteCase kNewlineCases[] = {
    {111, "a\r\nb\r\n", "a\nb\n"},
    {111, "\rx", "\rx"},
    {111, "\r\r\n", "\r\n"},
    {111, "a\r", "a\r"},  // a CR that ends the source stays
    {111, "\r\r\r", "\r\r\r"},
    {111, "\n\r\n\n", "\n\n\n"},
    {112, "a\r\nb\r\n", "a\rb\r"},
    {112, "\r\r\n", "\r\r"},
    {112, "a\r", "a\r"},
    {112, "\rx\n", "\rx\n"},
    {113, "a\r\nb\n", "a\r\r\nb\r\n"},
    {113, "\n\n", "\r\n\r\n"},
    {114, "a\r\nb\n", "a\r\rb\r"},
    {115, "a\r\nb\r", "a\r\n\nb\r\n"},
    {116, "a\r\nb\r", "a\n\nb\n"},
    // Only CR and LF change: NUL, 0x1A and two-byte characters pass.
    {113, std::string("\0\x1A\x82\xA0\n", 5), std::string("\0\x1A\x82\xA0\r\n", 6)},
    {116, std::string("\0\x1A\x82\xA0", 4), std::string("\0\x1A\x82\xA0", 4)},
    {111, "", ""},
    {115, "", ""},
    // The legacy aliases of 113 and 111.
    {1, "a\nb", "a\r\nb"},
    {2, "a\r\nb\r", "a\nb\r"},
};

class NewlineFile : public ::testing::TestWithParam<ByteCase> {};

TEST_P(NewlineFile, ConvertsLineEnds) {
  ExpectConverts(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, NewlineFile, ::testing::ValuesIn(kNewlineCases));

// Feeds `input` to the worker in blocks of `blockSize` bytes as the converter does, and writes a
// CR still pending at the end.
std::string ConvertInBlocks(int32_t mode, const std::string& input, size_t blockSize) {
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

TEST(NewlineBlock, SameBytesForEveryBlockSize) {
  for (const ByteCase& c : kNewlineCases) {
    if (c.mode < 100) continue;
    for (size_t blockSize = 1; blockSize <= c.input.size() + 1; ++blockSize)
      EXPECT_BYTES_EQ(c.expected, ConvertInBlocks(c.mode, c.input, blockSize))
          << "mode " << c.mode << " on " << Hex(c.input) << "in blocks of " << blockSize;
  }
}

TEST(ConvertNewlines, PairAcrossTheConvertersBlocksAndLongLines) {
  // No line limit: a 100000-byte line keeps all its bytes, and a CR LF pair whose CR ends one
  // block read from the source is still one pair.
  for (size_t crAt : {size_t{65534}, size_t{65535}, size_t{65536}, size_t{131071}}) {
    std::string input = std::string(crAt, 'x') + "\r\n" + std::string(100000, 'y') + "\r";
    std::string expected = std::string(crAt, 'x') + "\n" + std::string(100000, 'y') + "\r";
    EXPECT_EQ(Convert(111, input), expected) << crAt;
    std::string doubled = Convert(113, input);
    EXPECT_EQ(doubled.size(), input.size() + 1) << crAt;
  }
}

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
    EXPECT_EQ(result, 0) << c.mode << " on " << Hex(c.input);
    EXPECT_BYTES_EQ(c.expected, std::string(area.begin(), area.begin() + produced));
    EXPECT_EQ(area[static_cast<size_t>(c.capacity)], 0xEE) << "written past the capacity";
    EXPECT_FALSE(pending);
  }
}

}  // namespace
}  // namespace morvane
