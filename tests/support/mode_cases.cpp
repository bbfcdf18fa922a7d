// The one test of every (mode, input, expected output) table; the test files that have such a
// table instantiate ModeCases with it.
#include "support/mode_cases.h"

#include "core/result.h"
#include "support/bytes.h"

namespace morvane::test {

TEST_P(ModeCases, ConvertsByteForByte) {
  const ModeCase& c = GetParam();
  const MemoryConversion run = ConvertInMemory(c.mode, c.input);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.code, ResultOk);
  EXPECT_BYTES_EQ(c.expected, run.output);
}

// Linked into every test program; only some have tables.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModeCases);

}  // namespace morvane::test
