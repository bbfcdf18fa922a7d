// Dispatch through the mode table, checked over every row: unknown modes, aliases, and the
// failure values and codes of each available converter.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/io.h"
#include "core/memory_conversion.h"
#include "core/mode_table.h"
#include "morvane/morvane.h"
#include "support/bytes.h"
#include "support/mode_cases.h"
#include "support/utf8_inputs.h"

namespace morvane {
namespace {

using test::EveryRow;

TEST(Dispatch, UnknownModesFailWithoutTouchingFiles) {
  MemoryIo io;
  io.Add("in", "abc\n");
  ScopedIoBackend scope(io);
  // Besides zero, negatives and the smallest int32_t, the list has numbers close to real modes,
  // such as 330 beside 331, so a lookup by range would fail here.
  for (int32_t mode : {0, -1, 30, 117, 120, 129, 140, 157, 160, 162, 177, 330, 999, INT32_MIN}) {
    EXPECT_EQ(Zul_TxCvt("in", "out", mode), 0) << mode;
    EXPECT_EQ(Zul_GetError(), ResultUnknownMode) << mode;
    EXPECT_FALSE(io.Has("out")) << mode;
  }
  ASSERT_EQ(Zul_TxCvt("in", "out", 326), 1);
  EXPECT_EQ(Zul_GetError(), ResultOk);  // a success after a failure records 0 again
}

// The input mixes markup, double-byte characters, a tab, comment marks and CR LF, so that
// converters of different kinds have something to change and an alias tied to the wrong row is
// likely to differ.
TEST(Dispatch, AliasesConvertAsTheirRows) {
  std::string input;
  for (int i = 0; i < 50; ++i)
    input += "<a href=\"x\">\x82\xa0 \xb1 line\t;   x</a> /* c */ // d\r\n=41 QUJD 4a\r\n";
  for (const AliasRow& alias : AliasTable()) {
    const MemoryConversion viaAlias = ConvertInMemory(alias.alias, input);
    const MemoryConversion viaRow = ConvertInMemory(alias.mode, input);
    EXPECT_EQ(viaAlias.result, viaRow.result) << alias.alias;
    EXPECT_BYTES_EQ(viaRow.output, viaAlias.output) << alias.alias;
  }
}

// insert reports false for a repeated name. The lookup is compared by address, so it must return
// the table's own row, not an equal copy.
TEST(Dispatch, NamesAreUniqueAndFindTheirRows) {
  std::set<std::string> names;
  for (const ModeRow& row : ModeTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(FindModeByName(row.name), &row);
  }
  EXPECT_EQ(FindModeByName("no-such-mode"), nullptr);
}

using EveryMode = EveryRow;

// The return value for failure belongs to the row, so it is compared with failValue; the recorded
// code tells which side failed. A directory given as the source counts as a source that cannot be
// opened.
TEST_P(EveryMode, MissingSourceAndUnwritableDestinationFail) {
  const ModeRow& row = GetParam();
  MemoryIo io;
  io.Add("in", "text\n");
  io.Add("dir", "").directory = true;
  ScopedIoBackend scope(io);
  EXPECT_EQ(Zul_TxCvt("missing", "out", row.mode), row.failValue);
  EXPECT_EQ(Zul_GetError(), ResultSourceOpen);
  EXPECT_EQ(Zul_TxCvt("in", "no/such/dir/out", row.mode), row.failValue);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
  EXPECT_EQ(Zul_TxCvt("dir", "out", row.mode), row.failValue);
  EXPECT_EQ(Zul_GetError(), ResultSourceOpen);
}

// A failed write reports the same code as a destination that cannot be opened. The input is 2000
// lines of 38 bytes, 76000 in all. A mode with no output for it has no write that could fail, so
// it is skipped.
TEST_P(EveryMode, FailedWritesAreNeverSuccess) {
  const ModeRow& row = GetParam();
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "<a href=\"x\">line \x82\xa0 =41 QUJD\t; x</a>\r\n";
  if (ConvertInMemory(row.mode, input).output.empty()) GTEST_SKIP() << "writes nothing here";
  MemoryIo io;
  io.Add("in", input);
  io.Add("out", "").failWriteAt = 0;
  ScopedIoBackend scope(io);
  EXPECT_EQ(Zul_TxCvt("in", "out", row.mode), row.failValue);
  EXPECT_EQ(Zul_GetError(), ResultDestinationOpen);
}

TEST_P(EveryMode, EmptyAndOddInputsSucceed) {
  const ModeRow& row = GetParam();
  // The explicit length 4 keeps the NUL bytes, at which a plain literal would end. The long inputs
  // have no line end for 40000 and 20000 bytes.
  for (std::string input : {std::string(), std::string("\0\0\n\x1a", 4), std::string("\r"),
                            std::string(40000, '\x82'), std::string(20000, '<') + "\n"}) {
    MemoryConversion result = ConvertInMemory(row.mode, input);
    // Bytes that are not UTF-8 have no code for the strict UTF-8 encoders; NUL bytes are not
    // text to the mode that guesses the code set.
    const bool unmappable = test::FailsOnUnmappable(row.mode) && input.find('\x82') != input.npos;
    const bool binary = test::RefusesBinary(row.mode) && input.find('\0') != input.npos;
    const int32_t code = unmappable ? ResultUnmappable : binary ? ResultInvalidSource : ResultOk;
    EXPECT_EQ(result.result, code != ResultOk ? row.failValue : 1)
        << test::Hex(input.substr(0, 16));
    EXPECT_EQ(result.code, code);
  }
}

// The rows come from the table itself, so a row added there is covered without a change here.
INSTANTIATE_TEST_SUITE_P(Table, EveryMode,
                         ::testing::ValuesIn(ModeTable().begin(), ModeTable().end()),
                         test::RowName);

}  // namespace
}  // namespace morvane
