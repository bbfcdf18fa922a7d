// A conversion over memory gives the bytes of the same conversion over files, for every mode: the
// same inputs through real temporary files and through the memory backend, with the same path
// strings.
#include <gtest/gtest.h>

#include <string>

#include "robustness/conversions.h"
#include "support/utf8_inputs.h"

namespace morvane::test {
namespace {

using MemoryAndDisk = EveryRow;

TEST_P(MemoryAndDisk, MemoryAndFilesGiveTheSameBytes) {
  const ModeRow& row = GetParam();
  const std::string inputs[] = {
      "",
      RichText(1),
      RichText(600),
      RandomText(1, 16383),
      RandomText(2, 16384),
      RandomText(3, 70000),
      std::string(20000, '\x82') + "\n" + std::string(40000, '<') + "\r\n\x1a tail",
  };
  TempDir dir;
  const std::string source = dir.File("in.txt");
  const std::string destination = dir.File("out.txt");
  for (const std::string& text : inputs) {
    const std::string input = InputFor(row.mode, text);
    Outcome disk = RunOnDisk(row.mode, input, source, destination);
    Outcome memory = RunInMemory(row.mode, input, source, destination);
    ASSERT_EQ(disk.result, 1) << input.size();
    EXPECT_EQ(memory.result, disk.result) << input.size();
    EXPECT_EQ(memory.code, disk.code) << input.size();
    ASSERT_EQ(memory.output.size(), disk.output.size()) << input.size();
    EXPECT_TRUE(memory.output == disk.output) << input.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryAndDisk,
                         ::testing::ValuesIn(ModeTable().begin(), ModeTable().end()), RowName);

}  // namespace
}  // namespace morvane::test
