// A line worker handed several lines in one call writes what it writes for those lines one at a
// time: every mode over inputs whose line ends fall where the workers keep state (a lead byte,
// a half-width katakana before its sound mark, an escape sequence, a tab column, an open
// comment or tag), with NUL bytes, lone CR, 0x1A and lines longer than a line read.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/convert.h"
#include "robustness/conversions.h"
#include "support/utf8_inputs.h"

namespace morvane::test {
namespace {

// Lines of bytes that the workers treat specially, ending now and then on such a byte.
std::string EdgyLines(uint32_t seed, size_t length, bool withNul) {
  static const char kBytes[] =
      "\x81\x82\x9f\xe0\xfc\x40\x7e\x80\xa1\xb6\xde\xdf\x8e\xa4\xb1"
      "\x1b$(BJI@\x07\x08\t      aAzZ<>&\"'/*;=#-!09fF\r\n\n\n";
  std::mt19937 generate(seed);
  std::string text(length, '\0');
  for (char& c : text) {
    const uint32_t r = generate();
    c = kBytes[r % (sizeof kBytes - 1)];
    if (withNul && r % 997 == 0) c = '\0';
  }
  return text;
}

Outcome RunWithOptions(int32_t mode, const std::string& input, bool lineBlocks) {
  MemoryIo io;
  io.Add("in", input);
  ScopedIoBackend scope(io);
  ConvertOptions options;
  options.lineBlocks = lineBlocks;
  CallDetails details;
  Outcome o;
  o.result = ConvertFile("in", "out", mode, options, &details);
  o.code = details.result;
  if (io.Has("out")) o.output = io.Bytes("out");
  return o;
}

using LineBlocks = EveryRow;

TEST_P(LineBlocks, WriteWhatLinesOneAtATimeWrite) {
  const ModeRow& row = GetParam();
  const std::string inputs[] = {
      RichText(400),
      EdgyLines(1, 60000, false),
      EdgyLines(2, 60000, true),
      RandomText(3, 70000),
      EdgyLines(4, 3000, false) + std::string(20000, '\x82') + "\n" + EdgyLines(5, 40000, true) +
          "\x1a" + EdgyLines(6, 100, false),
  };
  for (const std::string& text : inputs) {
    const std::string input = InputFor(row.mode, text);
    const Outcome lines = RunWithOptions(row.mode, input, false);
    const Outcome blocks = RunWithOptions(row.mode, input, true);
    EXPECT_EQ(blocks.result, lines.result) << input.size();
    EXPECT_EQ(blocks.code, lines.code) << input.size();
    ASSERT_EQ(blocks.output.size(), lines.output.size()) << input.size();
    EXPECT_TRUE(blocks.output == lines.output) << input.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LineBlocks,
                         ::testing::ValuesIn(ModeTable().begin(), ModeTable().end()), RowName);

}  // namespace
}  // namespace morvane::test
