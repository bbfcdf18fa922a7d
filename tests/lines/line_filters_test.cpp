// Blank-line removal and semicolon-comment cutting, line by line, with CR LF kept where a line is
// copied whole.
#include "lines/line_filters.h"

#include <gtest/gtest.h>

#include <string>

#include "core/stream.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane::test {
namespace {

using namespace std::string_literals;

// Fills one line part exactly, so whatever follows it in a case is handled as a part of its own.
const std::string kLong = std::string(kLineLimit, 'x');

// Mode 211 drops blank lines and mode 221 cuts comments. They differ on CR: it is blank for 211,
// but for 221 it is kept text, so "\r\n" stays while a bare "\n" goes. A cut line loses its CR
// together with the comment and ends in LF alone: "abc ;x;y\r\n" becomes "abc \n". In 221 each
// part of an over-long line gets its own LF, whereas 211 copies the parts without adding one.
INSTANTIATE_TEST_SUITE_P(
    LineFilters, ModeCases,
    ::testing::Values(
        ModeCase{"BlankVariantsDropped", 211, "a\r\n\r\n\n \t \r\nb\n  \t", "a\r\nb\n"},
        ModeCase{"VisibleLinesKeptWhole", 211, " x \r\n\tA\n", " x \r\n\tA\n"},
        ModeCase{"FullWidthSpaceIsVisible", 211, "\x81\x40\r\n", "\x81\x40\r\n"},
        ModeCase{"OtherControlBytesAreVisible", 211, "\v\n\f\n", "\v\n\f\n"},
        // A line is text up to its first NUL: what follows, its line end included, is lost.
        ModeCase{"NulEndsTheLine", 211, "ab\0cd\r\nef\n"s, "abef\n"},
        ModeCase{"LineStartingWithNulDropped", 211, "\0abc\nd\n"s, "d\n"},
        // The second part of an over-long line is tested by itself and is blank here.
        ModeCase{"OverLongLineLosesBlankTail", 211, kLong + "\r\nnext\n", kLong + "next\n"},
        ModeCase{"LegacyAlias13", 13, "a\n\nb\n", "a\nb\n"},

        ModeCase{"CutAtFirstSemicolon", 221, "abc ;x;y\r\n", "abc \n"},
        ModeCase{"CommentOnlyLinesDropped", 221, "; c\r\n \t; c\nk\n", "k\n"},
        ModeCase{"SemicolonInQuotesCutsToo", 221, "s \"a;b\"\n", "s \"a\n"},
        ModeCase{"LinesWithoutSemicolonUnchanged", 221, "abc\r\ndef\n", "abc\r\ndef\n"},
        ModeCase{"EmptyCrLfKeptEmptyLfDropped", 221, "\r\n\n  \r\n", "\r\n  \r\n"},
        ModeCase{"LastLineGetsLf", 221, "a\nlast", "a\nlast\n"},
        ModeCase{"NulCutsLikeLineEnd", 221, "ab\0;c\nd\n"s, "ab\nd\n"},
        ModeCase{"FullWidthSpaceIsNotBlank", 221, "\x81\x40;c\n", "\x81\x40\n"},
        // Long lines are scanned whole, not only their first 256 bytes.
        ModeCase{"LongLineWithoutSemicolonKept", 221, std::string(300, 'a') + "\n",
                 std::string(300, 'a') + "\n"},
        ModeCase{"SemicolonFarIntoLine", 221, std::string(5000, 'a') + ";c\r\n",
                 std::string(5000, 'a') + "\n"},
        ModeCase{"OverLongLinePartsEachGetLf", 221, kLong + "yz\n", kLong + "\nyz\n"},
        ModeCase{"LegacyAlias14", 14, "a;b\n", "a\n"}),
    CaseName);

// The scan ends at a NUL, so " \0x" is blank although x follows; the s suffix keeps that x in the
// string. Empty text is blank too, and repeated CR or LF does not change the answer.
TEST(IsBlankLine, OnlySpaceTabCrLfBeforeNul) {
  struct {
    std::string text;
    int expected;
  } cases[] = {
      {"", 1},      {" \t\r\n", 1}, {"  a", 0},  {"\x81\x40", 0},
      {" \0x"s, 1}, {"\v", 0},      {"\r\r", 1}, {"\n\n", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsBlankLine(reinterpret_cast<const Byte*>(c.text.data()),
                          static_cast<int32_t>(c.text.size())),
              c.expected)
        << Hex(c.text);
}

// Running out of room is not reported: the result is 1 for each capacity, even 0, and only the
// returned length shows how much was kept.
TEST(CutSemicolonLine, SmallOutputCutsTheKeptPartShort) {
  // The part before the semicolon is 6 bytes and its LF the seventh, so capacity 6 keeps the text
  // but loses the LF, and 7 holds everything.
  const std::string line = "abcdef;x\n";
  struct {
    int32_t capacity;
    std::string expected;
  } cases[] = {{0, ""}, {3, "abc"}, {6, "abcdef"}, {7, "abcdef\n"}, {100, "abcdef\n"}};
  for (const auto& c : cases) {
    Byte out[100];
    // Set anew for each case, because the call replaces the capacity with the number of bytes
    // written.
    int32_t produced = c.capacity;
    EXPECT_EQ(CutSemicolonLine(reinterpret_cast<const Byte*>(line.data()),
                               static_cast<int32_t>(line.size()), out, produced),
              1);
    EXPECT_BYTES_EQ(c.expected,
                    std::string(reinterpret_cast<char*>(out), static_cast<size_t>(produced)))
        << "capacity " << c.capacity;
  }
}

}  // namespace
}  // namespace morvane::test
