// Text to HTML pages, byte for byte, and the escaper and tab expander with small capacities.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "core/io.h"
#include "html/escape.h"
#include "html/text_page.h"
#include "morvane/morvane.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Convert;

// Written out byte by byte and not taken from text_page.h, so a changed byte in the page head
// fails the page tests. The strings below build on this one at start-up and must stay after it.
const std::string kHead =
    "<html>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html\"; charset=SHIFT_JIS>\r\n"
    "<head>\r\n<title>\r\n</title>\r\n</head>\r\n<body>\r\n";
// Ends inside an open cell: all lines of a table page share this one cell, parted by "<br>", and
// kTableTail closes it.
const std::string kTableHead = kHead + "<table align=\"center\">\r\n<tr><td>";
const std::string kTableTail = "</td>\r\n</tr>\r\n</table>\r\n</body>\r\n</html>\r\n";
const std::string kPreHead = kHead + "<pre>\r\n";
const std::string kPreTail = "</pre>\r\n</body>\r\n</html>\r\n";

struct PageCase {
  const char* name;
  int32_t mode;
  // A std::string and not a C string, because TableNulLine needs NUL bytes inside the input and
  // passes its length of 12.
  std::string input;
  std::string body;  // between the head and the tail
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PageCase; without it a failure would dump the raw bytes of the struct.
void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class Pages : public ::testing::TestWithParam<PageCase> {};

TEST_P(Pages, ByteForByte) {
  const PageCase& c = GetParam();
  std::string expected =
      c.mode == 325 ? kPreHead + c.body + kPreTail : kTableHead + c.body + kTableTail;
  EXPECT_BYTES_EQ(expected, Convert(c.mode, c.input));
}

// Tab stops lie four columns apart and count bytes after escaping: in "ab\tc" the tab starts at
// column 2 and gives two "&nbsp;", while "a<" has become the five bytes "a&lt;", leaving three. A
// NUL drops the rest of its line, CR LF included, but the "<br>" still follows. A lone CR ends no
// line. The split literal in PreStopsAtCtrlZ keeps the "b" from being read as part of the hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    TextPages, Pages,
    ::testing::Values(PageCase{"TableTwoLines", 326, "abc\r\nx\r\n", "abc\r\n<br>x\r\n<br>"},
                      PageCase{"TableLastLineWithoutEnd", 326, "abc\r\nx", "abc\r\n<br>x<br>"},
                      PageCase{"TableEmpty", 326, "", ""},
                      PageCase{"TableTabs", 326, "\ta\r\nab\tc\r\nabcd\te\r\n",
                               "&nbsp;&nbsp;&nbsp;&nbsp;a\r\n<br>ab&nbsp;&nbsp;c\r\n<br>"
                               "abcd&nbsp;&nbsp;&nbsp;&nbsp;e\r\n<br>"},
                      PageCase{"TableTabAfterEntity", 326, "a<\tb", "a&lt;&nbsp;&nbsp;&nbsp;b<br>"},
                      PageCase{"TableLoneCrAndKanji", 326, "\x82\xa0\r\x82\xa2\r\n",
                               "\x82\xa0\r\x82\xa2\r\n<br>"},
                      PageCase{"TableNulLine", 326, std::string("\0abc\r\nd\0e\r\nf", 12),
                               "<br>d<br>f<br>"},
                      PageCase{"TableEscapes", 326, "<a href=\"x\">&amp;</a> ",
                               "&lt;a href=\"x\"&gt;&amp;amp;&lt;/a&gt; <br>"},
                      PageCase{"PreEscapesThree", 325, "<b>\"x\" & y</b>\r\n",
                               "&lt;b&gt;\"x\" &amp; y&lt;/b&gt;\r\n"},
                      PageCase{"PreEmpty", 325, "", ""},
                      PageCase{"PreStopsAtCtrlZ", 325,
                               "a\r\n\x1a"
                               "b\r\n",
                               "a\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Pages, LongLinesComeOutWhole) {
  // 4000 ampersands grow past 16384 bytes; nothing is cut.
  std::string amps(4000, '&');
  std::string escaped;
  for (int i = 0; i < 4000; ++i) escaped += "&amp;";
  EXPECT_EQ(Convert(326, amps + "\r\n"), kTableHead + escaped + "\r\n<br>" + kTableTail);
  // A line of tabs expands to four "&nbsp;" each.
  std::string tabs(16383, '\t');
  // The tabs fill exactly one chunk of 16383 bytes, and each starts at a multiple of four, so none
  // comes out shorter.
  std::string spaces;
  for (int i = 0; i < 16383 * 4; ++i) spaces += "&nbsp;";
  EXPECT_EQ(Convert(326, tabs), kTableHead + spaces + "<br>" + kTableTail);
}

TEST(Pages, ChunksOfOverLongLines) {
  // The tab is the first byte of the second chunk. Were columns carried over, 16383 % 4 = 3 would
  // leave one "&nbsp;" where four are expected.
  std::string line = std::string(16383, 'a') + "\tb";
  // 326 ends every chunk with "<br>" and restarts tab columns; 325 keeps the text joined.
  EXPECT_EQ(Convert(326, line), kTableHead + std::string(16383, 'a') +
                                    "<br>&nbsp;&nbsp;&nbsp;&nbsp;b<br>" + kTableTail);
  EXPECT_EQ(Convert(325, line + "\r\n"), kPreHead + line + "\r\n" + kPreTail);
}

TEST(EscapeHtml, FlagsAndCapacity) {
  struct {
    // Going from 7 to 15 adds the double quote and from 15 to 31 the space; 0 copies the text
    // unchanged.
    uint32_t flags;
    int32_t capacity;
    std::string input, expected;
  } cases[] = {
      {7, 100, "<>&\" ", "&lt;&gt;&amp;\" "},
      {15, 100, "\"", "&quot;"},
      {31, 100, "a b", "a&nbsp;b"},
      {0, 100, "<&>", "<&>"},
      {7, 5, "ab<c", "ab"},  // the entity does not fit whole
      {7, 6, "ab<c", "ab&lt;"},
      {7, 3, "abcdef", "abc"},
  };
  for (const auto& c : cases) {
    Byte out[128];
    // Capacity on the way in, bytes written on the way out, so it is set afresh for each call.
    // Output cut short still returns 1.
    int32_t produced = c.capacity;
    EXPECT_EQ(EscapeHtml(reinterpret_cast<const Byte*>(c.input.data()),
                         static_cast<int32_t>(c.input.size()), out, produced, c.flags),
              1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), produced), c.expected) << c.input;
  }
  // The length alone decides: the "x" is not read into the output, and the count drops from 4 to
  // 0.
  Byte out[4];
  int32_t produced = 4;
  EscapeHtml(reinterpret_cast<const Byte*>("x"), 0, out, produced, 7);
  EXPECT_EQ(produced, 0);
}

TEST(ExpandTabs, ColumnsCapacityAndNul) {
  struct {
    // The capacity leaves out the closing NUL, so the area needs one byte more: "abc" with
    // capacity 2 gives "ab" and a NUL at index 2. With 13, two "&nbsp;" take 12 bytes and a third
    // would need 18.
    int32_t width, capacity;
    std::string input, expected;
  } cases[] = {
      {4, 100, "\t", "&nbsp;&nbsp;&nbsp;&nbsp;"},
      {4, 100, "abc\t", "abc&nbsp;"},
      {2, 100, "a\tb", "a&nbsp;b"},
      {4, 100, std::string("a\0\tb", 4), "a"},
      {4, 13, "\t", "&nbsp;&nbsp;"},  // only whole "&nbsp;" fit
      {4, 2, "abc", "ab"},
  };
  for (const auto& c : cases) {
    Byte out[128];
    // Filled with a non-zero byte so that the NUL checked below can only come from the call.
    std::memset(out, 'X', sizeof out);
    int32_t produced = c.capacity;
    ExpandTabs(reinterpret_cast<const Byte*>(c.input.data()), static_cast<int32_t>(c.input.size()),
               out, produced, c.width);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), produced), c.expected);
    EXPECT_EQ(out[produced], 0);
  }
}

// The pages write their own CR LF to a file, but to a standard output that keeps its own mode (as
// Windows' text mode turns each LF into CR LF) they write LF and leave the CR to it, so a page
// piped there gets no doubled CR.
class PagesToStandardOutput : public ::testing::TestWithParam<int32_t> {};

TEST_P(PagesToStandardOutput, KeepingItsModeTakesLineEndsAsLf) {
  // Mixes commas, tabs and escaped characters with a run of "<" longer than one chunk and a last
  // line without LF.
  const std::string input =
      "a,b\tc<&>\nd\t,e\n" + std::string(5000, 'x') + "\t,\n" + std::string(20000, '<') + "\nlast";
  for (const bool keepTheirMode : {false, true}) {
    // New for each round, so the output of one setting cannot mix with that of the other.
    MemoryIo io;
    io.standardStreamsKeepTheirMode = keepTheirMode;
    io.Add("<stdin>", input);
    // Declared after io and so destroyed before it, while the backend it refers to still exists.
    ScopedIoBackend scope(io);
    // With null for both paths the conversion reads "<stdin>" and writes "<stdout>".
    ASSERT_EQ(Zul_TxCvt(nullptr, nullptr, GetParam()), 1);
    const std::string& output = io.Bytes("<stdout>");
    // Only the LF output is widened to CR LF here; the other must already hold it. Both then have
    // to match the same page.
    EXPECT_EQ(keepTheirMode ? test::WithCrLf(output) : output, Convert(GetParam(), input))
        << "keepTheirMode " << keepTheirMode;
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesToStandardOutput, ::testing::Values(325, 326, 332, 334),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           // Names the tests by mode, such as Mode325, in place of the default
                           // index.
                           return "Mode" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace morvane
