/*
 * Checks how plain text becomes one table row of an HTML page, in which each cell is a column and
 * later text stands further left. The parameterised test compares whole pages together with the
 * progress calls, the next tests take substitution, folding, trimming and text-mode reading alone,
 * and the last two go through real files with a fake window. Expected pages are put together from
 * kHeader, cells written leftmost first, and kFooter. Each of them begins with an empty cell,
 * because the text after the last line counts as one more, empty, line.
 */
#include "app/core/vertical_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <vector>

#include "fake_window.h"
#include "support/temp_dir.h"

namespace pmkapp {
namespace {

// Full-width letters after widening.
#define FA "\x82\x60"
#define FB "\x82\x61"
#define FC "\x82\x62"
#define FD "\x82\x63"
// A two-byte space. The trimming tests rely on its being kept where tabs and one-byte spaces go.
#define FSPACE "\x81\x40"

// The header leaves the table row open, so that the cells can follow it directly and kFooter can
// close it.
const std::string kHeader =
    "<HTML>\r\n"
    "<meta http-equiv='Content-Type' content='text/html'; charset=SHIFT_JIS>\r\n"
    "<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n<TABLE align='right'>\r\n"
    "<TR valign='top' align='center'>\r\n";
// There is no line end after the closing tag: the page has to stop at that byte.
const std::string kFooter = "</TR>\r\n</TABLE>\r\n</BODY>\r\n</HTML>";

std::string Cell(const std::string& column) {
  return "<TD>" + column + "</TD>\r\n";
}

// Keeps the percentages in call order but just counts the calls after a line, which is enough to
// show that the two calls come in pairs.
class RecordingProgress : public PageProgress {
 public:
  std::vector<int> percents;
  int afterLines = 0;
  void BeforeLine(int percent) override { percents.push_back(percent); }
  void AfterLine() override { ++afterLines; }
};

struct PageCase {
  const char* name;
  std::string text;  // as read in text mode
  int chars;
  std::string body;  // the cells, leftmost first
  // One value for each cell, in the order of the calls: the cell's index times 100 divided by the
  // number of cells less one, rounded down. Four cells give 0, 33, 66 and 100; a single cell gives
  // 0.
  std::vector<int> percents;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class VerticalPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(VerticalPageTest, BuildsTheCellsRightToLeft) {
  const PageCase& c = GetParam();
  RecordingProgress progress;
  EXPECT_EQ(MakeVerticalPage(c.text, c.chars, &progress), kHeader + c.body + kFooter);
  EXPECT_EQ(progress.percents, c.percents);
  EXPECT_EQ(progress.afterLines, static_cast<int>(c.percents.size()));
}

// The fold counts bytes, two for each of the chars, not characters. In the last case the bytes are
// 82 60 09 82 61 and the width is 2 bytes, so the pieces are 82 60, then 09 82, then 61, which
// shows up as the plain letter a. In the 4N case 8 bytes are cut at 4, and the line end put after
// the second full piece makes the additional empty cell.
INSTANTIATE_TEST_SUITE_P(
    Pages, VerticalPageTest,
    ::testing::Values(
        PageCase{"EmptySourceIsOneEmptyCell", "", 20, Cell(""), {0}},
        PageCase{"ShortLineThenTheEmptyCell",
                 FA FB "\n",
                 2,
                 Cell("") + Cell("<BR>" FA "<BR>" FB),
                 {0, 100}},
        PageCase{"LastLineWithoutLineEnd", FA, 2, Cell("") + Cell("<BR>" FA), {0, 100}},
        PageCase{"LongerLineContinuesToTheLeft",
                 FA FB FC "\n",
                 2,
                 Cell("") + Cell("<BR>" FC) + Cell("<BR>" FA "<BR>" FB),
                 {0, 50, 100}},
        PageCase{"LineOfExactly4NGetsAnEmptyCellAfterIt",
                 FA FB FC FD "\n",
                 2,
                 Cell("") + Cell("") + Cell("<BR>" FC "<BR>" FD) + Cell("<BR>" FA "<BR>" FB),
                 {0, 33, 66, 100}},
        PageCase{"EmptyLineBetweenLines",
                 FA "\n\n" FB "\n",
                 20,
                 Cell("") + Cell("<BR>" FB) + Cell("") + Cell("<BR>" FA),
                 {0, 33, 66, 100}},
        PageCase{"TabsTrimmedFullWidthSpacesKept",
                 "\t " FSPACE FA FSPACE "\t\r\x0B\n",
                 20,
                 Cell("") + Cell("<BR>" FSPACE "<BR>" FA "<BR>" FSPACE),
                 {0, 100}},
        PageCase{"OneByteCharacterHasItsOwnRow",
                 FA "\t" FB "\n",
                 20,
                 Cell("") + Cell("<BR>" FA "<BR>\t<BR>" FB),
                 {0, 100}},
        PageCase{"FoldCutsByBytesInsideACharacter",
                 FA "\t" FB "\n",
                 1,
                 Cell("") + Cell("<BR>a") + Cell("<BR>\t<BR>\x82") + Cell("<BR>" FA),
                 {0, 33, 66, 100}}),
    [](const auto& row) { return std::string(row.param.name); });

// The scan has to step by whole characters. In 82 81 41 the first two bytes are one character, so
// the 81 41 inside must not be taken for a comma; the result is 82 81 and then A, each after its
// own <BR>.
TEST(VerticalSubstitutionsTest, ReplaceWholeCharactersOnly) {
  struct Case {
    std::string line;
    std::string column;
  };
  for (const Case& c : {
           Case{"\x81\x41", "<BR>&nbsp;`"},            // 、
           Case{"\x81\x42", "<BR>&nbsp;\xDF"},         // 。
           Case{"\x81\x75", "<BR>\x81\xCA"},           // 「
           Case{"\x81\x76", "<BR>\x87\x98"},           // 」
           Case{"\x81\x77", "<BR>\x81\xCA"},           // 『
           Case{"\x81\x78", "<BR>\x87\x98"},           // 』
           Case{"\x81\x69", "<BR>\x81\xC8"},           // （
           Case{"\x81\x6A", "<BR>\x81\xC9"},           // ）
           Case{"\x81\x5B", "<BR>\x81\x62"},           // ー
           Case{"\x81\x60", "<BR>\x81\x62"},           // ～
           Case{"\x81\x5C", "<BR>\x81\x62"},           // ―
           Case{"\x82\x81\x41", "<BR>\x82\x81<BR>A"},  // 81 41 straddles two characters
           Case{"\x81\x81\x41\x42", "<BR>\x81\x81<BR>A<BR>B"},
           Case{FA "\x81", "<BR>" FA "<BR>\x81"},  // a lead byte at the end stands alone
           Case{"", ""},
       }) {
    // A fresh string for each case, since AppendColumn adds to what the string already holds.
    std::string column;
    AppendColumn(c.line, column);
    EXPECT_EQ(column, c.column);
  }
}

// A line of up to 2N bytes stays as it is. A longer one gets a line end after each full piece, the
// last one included: with N = 1, abc becomes ab and c, while abcd ends in a line end of its own.
// With N = 50 the step comes between 100 and 101 bytes.
TEST(AppendFoldedTest, InsertsLineEndsEvery2NBytes) {
  struct Case {
    std::string line;
    int chars;
    std::string folded;
  };
  for (const Case& c : {
           Case{"", 1, ""},
           Case{"ab", 1, "ab"},
           Case{"abc", 1, "ab\r\nc"},
           Case{"abcd", 1, "ab\r\ncd\r\n"},
           Case{"abcdef", 1, "ab\r\ncd\r\nef\r\n"},
           Case{"abcde", 2, "abcd\r\ne"},
           Case{"abcd", 2, "abcd"},
           Case{std::string(100, 'x'), 50, std::string(100, 'x')},
           Case{std::string(101, 'x'), 50, std::string(100, 'x') + "\r\nx"},
       }) {
    std::string folded;
    AppendFolded(c.line, c.chars, folded);
    // The input is added to the message because all cases share this one check.
    EXPECT_EQ(folded, c.folded) << c.line << " / " << c.chars;
  }
}

TEST(TrimWhiteSpaceTest, RemovesOneByteWhiteSpaceOnly) {
  EXPECT_EQ(TrimWhiteSpace(" \t\n\v\f\r"), "");
  // The tabs on both sides go, while the two-byte space between them stays.
  EXPECT_EQ(TrimWhiteSpace("\t" FSPACE "\t"), FSPACE);
  EXPECT_EQ(TrimWhiteSpace(" a b "), "a b");
  // 0x81 0x20 is one (broken) two-byte character: its second byte is not white space.
  EXPECT_EQ(TrimWhiteSpace("a\x81 "), "a\x81 ");
  // A lead byte with nothing after it is kept too.
  EXPECT_EQ(TrimWhiteSpace("a\x81"), "a\x81");
}

TEST(ReadAsTextTest, TranslatesCrLfAndEndsAt1A) {
  EXPECT_EQ(ReadAsText("a\r\nb\r\n"), "a\nb\n");
  // A carriage return is dropped just where a line feed follows it directly, so of two before a
  // line feed one remains, and one in the middle of a line stays.
  EXPECT_EQ(ReadAsText("a\rb\r\r\nc\n"), "a\rb\r\nc\n");
  EXPECT_EQ(ReadAsText(FA "\x1A" FB "\r\n"), FA);
  // The length is given because a plain literal would end at the zero byte; the reader must carry
  // that byte through.
  EXPECT_EQ(ReadAsText(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(VerticalPageFileTest, ReadsAndDeletesTheScratchFileAndWritesThePage) {
  morvane::test::TempDir dir;
  const std::string scratch = dir.File("scratch.txt");
  const std::string destination = dir.File("page.html");
  // The byte 1A ends the text, so FC and the last line end never reach the page. That leaves two
  // lines, and with the empty one after them three cells.
  morvane::test::WriteFile(scratch, FA "\r\n" FB "\x1A" FC "\r\n");
  test::FakeWindow window;
  EXPECT_EQ(BuildVerticalPage(window, scratch, 20, destination), PageResult::Written);
  EXPECT_FALSE(std::filesystem::exists(scratch));
  const std::string page = morvane::test::ReadFile(destination);
  EXPECT_EQ(page, kHeader + Cell("") + Cell("<BR>" FB) + Cell("<BR>" FA) + kFooter);
  EXPECT_EQ(page.substr(page.size() - 7), "</HTML>");
  // Looks at each line feed in the file for a carriage return before it, which would show line
  // ends changed while writing.
  for (size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', at + 1)) {
    ASSERT_EQ(page[at - 1], '\r') << "at " << at;
  }
  EXPECT_EQ(window.progressHistory, (std::vector<int>{0, 50, 100}));
  EXPECT_EQ(window[IdcProgressLabel].text, "100% 完了");
  // One pump for each of the three cells keeps the window alive during the work.
  EXPECT_EQ(window.pumps, 3);
}

TEST(VerticalPageFileTest, ReportsFileErrors) {
  morvane::test::TempDir dir;
  test::FakeWindow window;
  const std::string scratch = dir.File("scratch.txt");
  EXPECT_EQ(BuildVerticalPage(window, scratch, 20, dir.File("page.html")), PageResult::ReadFailed);
  // A scratch file that cannot be read must not leave an empty page behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("page.html")));

  morvane::test::WriteFile(scratch, FA);
  // A folder as the destination makes the opening for writing fail. The scratch file has been read
  // by then and has to be gone even so.
  EXPECT_EQ(BuildVerticalPage(window, scratch, 20, dir.path().string()), PageResult::WriteFailed);
  EXPECT_FALSE(std::filesystem::exists(scratch));
}

}  // namespace
}  // namespace pmkapp
