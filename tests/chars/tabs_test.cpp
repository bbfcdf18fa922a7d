// The tab and space line workers: tab stops for each width, two-byte characters counted by their
// bytes, and the capacity rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chars/tabs.h"

namespace morvane {
namespace {

using TabWorker = int (*)(const Byte*, int32_t, Byte*, int32_t&, int32_t);

struct TabCase {
  TabWorker worker;
  int32_t tabWidth;
  std::string input;
  std::string expected;
  int32_t capacity = 16384;
  int result = 1;
};

void PrintTo(const TabCase& c, std::ostream* os) {
  *os << (c.worker == SpacesToTabsLine ? "to tabs" : "to spaces") << ", width " << c.tabWidth
      << ", capacity " << c.capacity;
}

class TabCases : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabCases, ConvertsOneLine) {
  const TabCase& c = GetParam();
  std::vector<Byte> area(static_cast<size_t>(c.capacity) + 1, 0xEE);
  int32_t produced = c.capacity;
  const int result =
      c.worker(reinterpret_cast<const Byte*>(c.input.data()), static_cast<int32_t>(c.input.size()),
               area.data(), produced, c.tabWidth);
  EXPECT_EQ(std::string(area.begin(), area.begin() + produced), c.expected)
      << "width " << c.tabWidth << " on \"" << c.input << "\"";
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(area[static_cast<size_t>(c.capacity)], 0xEE) << "written past the capacity";
}

constexpr TabWorker kToTabs = SpacesToTabsLine;
constexpr TabWorker kToSpaces = TabsToSpacesLine;

INSTANTIATE_TEST_SUITE_P(
    SpacesToTabs, TabCases,
    ::testing::Values(
        TabCase{kToTabs, 4, "ab      c", "ab\t\tc"},  // columns 2-3 and 4-7 reach stops 4 and 8
        TabCase{kToTabs, 4, "abc d", "abc d"},        // the last space before a stop stays
        TabCase{kToTabs, 2, "ab  c", "ab\tc"}, TabCase{kToTabs, 2, "a b", "a b"},
        TabCase{kToTabs, 2, " a", " a"}, TabCase{kToTabs, 2, "a   b", "a \tb"},
        TabCase{kToTabs, 8, "   \n", "   \n"}, TabCase{kToTabs, 8, "        \n", "\t\n"},
        TabCase{kToTabs, 8, "a   \t  b", "a   \t  b"},    // spaces reaching no stop, then a tab
        TabCase{kToTabs, 4, "\t  \t    x", "\t  \t\tx"},  // tabs stay and move the column
        TabCase{kToTabs, 4, "a\t    b", "a\t\tb"}, TabCase{kToTabs, 4, "a\t   b", "a\t   b"},
        TabCase{kToTabs, 4, "x        ", "x\t\t "},         // trailing spaces that reach stops
        TabCase{kToTabs, 4, "\x82\xA0  x", "\x82\xA0\tx"},  // あ counts two columns
        TabCase{kToTabs, 4, "\xB1   x", "\xB1\tx"},         // ｱ counts one
        TabCase{kToTabs, 4, "ab      c", "ab\t", 3, 0},     // cut at a full output
        TabCase{kToTabs, 4, "", ""}));

INSTANTIATE_TEST_SUITE_P(
    TabsToSpaces, TabCases,
    ::testing::Values(TabCase{kToSpaces, 8, "\tx", "        x"},
                      TabCase{kToSpaces, 8, "ab\tx", "ab      x"},
                      TabCase{kToSpaces, 2, "abc\tx", "abc x"},
                      TabCase{kToSpaces, 4, "\x82\xA0\tx", "\x82\xA0  x"},
                      TabCase{kToSpaces, 4, "a\t\tb\t\n", "a       b   \n"},
                      TabCase{kToSpaces, 4, "ab\tx", "ab ", 3, 0},  // cut at a full output
                      TabCase{kToSpaces, 4, "ab", "ab"}, TabCase{kToSpaces, 1, "a\tb", "a b"},
                      TabCase{kToSpaces, 0, "a\tb", "a b"}));

}  // namespace
}  // namespace morvane
