// The tab and space conversions: tab stops for each width over whole files, two-byte characters
// counted by their bytes, whole expansions of long lines, and the workers' capacity rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chars/byte_case.h"
#include "chars/tabs.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::ByteCase;
using test::Convert;
using test::ExpectConverts;

class TabFile : public ::testing::TestWithParam<ByteCase> {};

TEST_P(TabFile, ConvertsTabsAndSpaces) {
  ExpectConverts(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    SpacesToTabs, TabFile,
    ::testing::Values(
        ByteCase{172, "ab      c\n", "ab\t\tc\n"},  // columns 2-3 and 4-7 reach stops 4 and 8
        ByteCase{172, "abc d\n", "abc d\n"},        // the last space before a stop stays
        ByteCase{171, "ab  c\n", "ab\tc\n"}, ByteCase{171, "a b\n", "a b\n"},
        ByteCase{171, " a\n", " a\n"}, ByteCase{171, "a   b\n", "a \tb\n"},
        ByteCase{173, "   \n", "   \n"}, ByteCase{173, "        \n", "\t\n"},
        ByteCase{173, "a   \t  b\n", "a   \t  b\n"},    // spaces reaching no stop, then a tab
        ByteCase{172, "\t  \t    x\n", "\t  \t\tx\n"},  // tabs stay and move the column
        ByteCase{172, "a\t    b\n", "a\t\tb\n"}, ByteCase{172, "a\t   b\n", "a\t   b\n"},
        ByteCase{172, "x        \n", "x\t\t \n"},         // trailing spaces that reach stops
        ByteCase{172, "\x82\xA0  x\n", "\x82\xA0\tx\n"},  // あ counts two columns
        ByteCase{172, "\xB1   x\n", "\xB1\tx\n"},         // ｱ counts one
        ByteCase{171, "  a\n  b", "\ta\n\tb"},            // the column restarts with every line
        ByteCase{9, "    a", "\ta"}, ByteCase{10, "    a", "    a"},  // aliases of 172 and 173
        ByteCase{173, "", ""}));

INSTANTIATE_TEST_SUITE_P(TabsToSpaces, TabFile,
                         ::testing::Values(ByteCase{176, "\tx\n", "        x\n"},
                                           ByteCase{176, "ab\tx\n", "ab      x\n"},
                                           ByteCase{174, "abc\tx\n", "abc x\n"},
                                           ByteCase{175, "\x82\xA0\tx\n", "\x82\xA0  x\n"},
                                           ByteCase{175, "a\t\tb\t\n", "a       b   \n"},
                                           // Aliases: 11 has width 4 and 12 width 8.
                                           ByteCase{11, "a\tb", "a   b"},
                                           ByteCase{12, "a\tb", "a       b"},
                                           ByteCase{176, "", ""}));

TEST(TabsConvert, NulEndsTheContentOfALine) {
  const std::string input("a\t\0b\nc\t\n", 8);
  EXPECT_BYTES_EQ("a   c   \n", Convert(175, input));
  EXPECT_BYTES_EQ("a\tc\t\n", Convert(172, input));
}

TEST(TabsConvert, TabsToSpacesWritesTheWholeExpansion) {
  // A full 16383-byte chunk of tabs expands to eight spaces each; none is cut.
  const std::string tabs(16383, '\t');
  EXPECT_EQ(Convert(176, tabs + "\n"), std::string(16383 * 8, ' ') + "\n");
  EXPECT_EQ(Convert(174, tabs + tabs), std::string(16383 * 4, ' '));
}

TEST(TabsConvert, ColumnRestartsWithEveryChunkOfALongLine) {
  // The second chunk begins at column 0: its first four spaces reach the stop at 4.
  const std::string input = std::string(16383, 'x') + "    a\n";
  EXPECT_EQ(Convert(172, input), std::string(16383, 'x') + "\ta\n");
  EXPECT_EQ(Convert(175, std::string(16383, 'x') + "\tb"), std::string(16383, 'x') + "    b");
}

using TabWorker = int (*)(const Byte*, int32_t, Byte*, int32_t&, int32_t);

TEST(TabsLine, StopsWhenTheOutputIsFull) {
  struct Case {
    TabWorker worker;
    int32_t tabWidth;
    std::string input;
    int32_t capacity;
    std::string expected;
    int result;
  };
  const Case cases[] = {
      {SpacesToTabsLine, 4, "ab      c", 3, "ab\t", 0},
      {SpacesToTabsLine, 4, "ab  c", 4, "ab\tc", 1},
      {SpacesToTabsLine, 8, "a   b", 2, "a ", 0},
      {TabsToSpacesLine, 4, "ab\tx", 3, "ab ", 0},
      {TabsToSpacesLine, 4, "ab\tx", 5, "ab  x", 1},
      {TabsToSpacesLine, 4, "abc", 0, "", 0},
      {TabsToSpacesLine, 1, "a\tb", 8, "a b", 1},  // a width below 2 makes every tab one space
      {TabsToSpacesLine, 0, "a\tb", 8, "a b", 1},
      {SpacesToTabsLine, 0, "a  b", 8, "a  b", 1},
  };
  for (const Case& c : cases) {
    std::vector<Byte> area(static_cast<size_t>(c.capacity) + 1, 0xEE);
    int32_t produced = c.capacity;
    const int result =
        c.worker(reinterpret_cast<const Byte*>(c.input.data()),
                 static_cast<int32_t>(c.input.size()), area.data(), produced, c.tabWidth);
    EXPECT_BYTES_EQ(c.expected, std::string(area.begin(), area.begin() + produced));
    EXPECT_EQ(result, c.result) << c.input;
    EXPECT_EQ(area[static_cast<size_t>(c.capacity)], 0xEE) << "written past the capacity";
  }
}

}  // namespace
}  // namespace morvane
