// Tables to comma- and tab-separated text and back, byte for byte, through the mode table.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/io.h"
#include "html/table_text.h"
#include "morvane/morvane.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Convert;
using namespace std::string_literals;

// The page is the input and the text the expected output, the reverse of the struct for the other
// direction further down.
struct TextCase {
  const char* name;
  int32_t mode;
  std::string page;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a parameter would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class TablesToText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TablesToText, ByteForByte) {
  const TextCase& c = GetParam();
  EXPECT_BYTES_EQ(c.text, Convert(c.mode, c.page));
}

// A nested table widens the column of the cell around it: with x, y and z in the first cell, "b"
// moves to the fourth column and the row below needs three tabs between "c" and "d". Tables
// stacked in one cell go below each other, and the next outer row starts beneath the last of them.
// An empty line parts two tables of the page. Line ends within a cell vanish, a tab becomes a
// space and trailing blanks go. The NUL case needs the "s" suffix to keep the bytes after the NUL.
INSTANTIATE_TEST_SUITE_P(
    TableText, TablesToText,
    ::testing::Values(
        TextCase{"TwoByTwo", 331,
                 "<table>\r\n<tr><td>a</td><td>b</td></tr>\r\n<tr><td>c<td>d</table>",
                 "a,b\r\nc,d\r\n"},
        TextCase{"TabSeparated", 333, "<TABLE><TR><TD>a<TD>b<TR><TD>c<TD>d</TABLE>",
                 "a\tb\r\nc\td\r\n"},
        TextCase{"ThreeColumnsInTheFirstCell", 333,
                 "<table><tr><td><table><tr><td>x<td>y<td>z</table><td>b<tr><td>c<td>d</table>",
                 "x\ty\tz\tb\r\nc\t\t\td\r\n"},
        TextCase{"TwoStackedTables", 331,
                 "<table><tr><td><table><tr><td>p</table><table><tr><td>q<tr><td>r<tr><td>s"
                 "</table><td>b<tr><td>c</table>",
                 "p,b\r\nq\r\nr\r\ns\r\nc\r\n"},
        TextCase{"WideningAddsUpOverLevels", 331,
                 "<table><tr><td><table><tr><td><table><tr><td>m0<td>m1<td>m2</table><td>n</table>"
                 "<td>x<tr><td><table><tr><td>p0<td>p1<td>p2</table><td>y</table>",
                 "m0,m1,m2,n,,x\r\np0,p1,p2,,,y\r\n"},
        // Cells before the first "tr" are written on the first line, before the cells of row 0;
        // the column is not moved back for row 0.
        TextCase{"RowBeforeTheFirstTr", 331, "<table><td>x<td>y<tr><td>a<td>b</table>",
                 "x,yab\r\n"},
        TextCase{"UnclosedNestedTable", 331,
                 "<table><tr><td>a<td><table><tr><td>b</table><p>c</p><table><tr><td>c",
                 "a,b\r\n,c\r\n"},
        TextCase{"TextOverTwoLinesIsJoined", 331, "<table><tr><td>ab\r\ncd\tef \r\n</td></table>",
                 "abcd ef\r\n"},
        TextCase{"EntitiesAndCommasKept", 331, "<table><tr><td>a&amp;b<td>1,5<td>\"q\"</table>",
                 "a&amp;b,1,5,\"q\"\r\n"},
        TextCase{"TwoTables", 331, "<table><tr><td>a</table><p>x</p><table><tr><td>b<td>c</table>",
                 "a\r\n\r\nb,c\r\n"},
        TextCase{"NoTable", 331, "<html><body><p>a,b</p></body></html>\r\n", ""},
        TextCase{"EmptySource", 333, "", ""},
        TextCase{"EmptyTable", 331, "<table></table>", "\r\n"},
        // A cell without text adds nothing but a later cell still steps over its column; rows
        // without text are empty lines; an all-space cell has the empty text.
        TextCase{"CellsWithoutText", 331,
                 "<table><tr><td><b></b><td>y<tr><tr><td>  <td> <b>z</b><td>w</table>",
                 ",y\r\n\r\n,,w\r\n"},
        TextCase{"TableWithoutACellIsDropped", 331,
                 "<table><tr><table><tr><td>lost</table><td>a<td>b</table>", "a,b\r\n"},
        TextCase{"EmptyNestedTableMovesNothing", 331,
                 "<table><tr><td>a<td><table></table><td>b<tr><td>c<td>d<td>e</table>",
                 "a,,b\r\nc,d,e\r\n"},
        TextCase{"NestedRowBeforeTheFirstTrStaysInItsCell", 331,
                 "<table><tr><td>a<tr><td><table><td>x<td>y</table><td>b<tr><td>c</table>",
                 "a\r\nx,y,b\r\nc\r\n"},
        TextCase{"TwoByteCharactersPass", 333,
                 "<table><tr><td>\x82\xa0\x81\x40<td>\x8a\xbf</table>",
                 "\x82\xa0\x81\x40\t\x8a\xbf\r\n"},
        TextCase{"NulEndsThePage", 331, "<table><tr><td>a</table>\0<table><tr><td>b</table>"s,
                 "a\r\n"},
        TextCase{"CtrlZEndsThePage", 331, "<table><tr><td>a</table>\x1a<table><tr><td>b</table>",
                 "a\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected line ends are CRLF throughout, also for sources whose lines end in a bare LF.
const std::string kHead =
    "<html>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html\"; charset=SHIFT_JIS>\r\n"
    "<head>\r\n<title>\r\n</title>\r\n</head>\r\n<body>\r\n<table align=\"center\">\r\n";
// The tail is the same for all sources and begins by closing a cell and a row, so a last line
// without a line end, such as "<tr><td>c", gets its closing tags from here.
const std::string kTail = "</td>\r\n</tr>\r\n</table>\r\n</body>\r\n</html>\r\n";

// Just the rows are given per case; the test puts the fixed head and tail around them.
struct PageCase {
  const char* name;
  int32_t mode;
  std::string text;
  std::string body;  // between the head and the tail
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

// A fixture of its own, because a parameterized suite takes one parameter type and its tests run
// for all of its cases.
class TextToTables : public ::testing::TestWithParam<PageCase> {};

TEST_P(TextToTables, ByteForByte) {
  const PageCase& c = GetParam();
  EXPECT_BYTES_EQ(kHead + c.body + kTail, Convert(c.mode, c.text));
}

// "</tr>" stands for the LF, so a row without one stays open: after "a," the NUL takes the rest of
// the line, LF included. The long line splits into chunks of 16383 and 3617 bytes, each starting a
// row, and the one that holds the LF gets the "</tr>".
INSTANTIATE_TEST_SUITE_P(
    TableText, TextToTables,
    ::testing::Values(
        PageCase{"CommaSeparated", 332, "a,b\r\nc,d\r\n",
                 "<tr><td>a<td>b</tr>\r\n<tr><td>c<td>d</tr>\r\n"},
        PageCase{"TabSeparated", 334, "a\tb,c\n", "<tr><td>a<td>b,c</tr>\r\n"},
        PageCase{"CommaModeKeepsTabs", 332, "a\tb\n", "<tr><td>a\tb</tr>\r\n"},
        PageCase{"EmptyLine", 334, "\n", "<tr><td></tr>\r\n"},
        PageCase{"LastLineWithoutLineEnd", 334, "a\tb\nc", "<tr><td>a<td>b</tr>\r\n<tr><td>c"},
        PageCase{"QuotesHaveNoMeaning", 332, "\"a,b\",&<>\n", "<tr><td>\"a<td>b\"<td>&<></tr>\r\n"},
        PageCase{"EmptySource", 332, "", ""},
        PageCase{"LoneCrIsCopied", 332, "a\rb\n", "<tr><td>a\rb</tr>\r\n"},
        PageCase{"NulEndsTheLine", 332, "a,\0b\nc\n"s, "<tr><td>a<td><tr><td>c</tr>\r\n"},
        PageCase{"LongLineInChunks", 334, std::string(20000, 'x') + "\n",
                 "<tr><td>" + std::string(16383, 'x') + "<tr><td>" + std::string(3617, 'x') +
                     "</tr>\r\n"},
        [] {
          // With its LF the line is 16383 bytes, one full chunk. Each comma grows from one byte to
          // four, so the row needs 65534 bytes with its "</tr>" and LF, and a smaller output area
          // would cut it.
          std::string row = "<tr><td>";
          for (int i = 0; i < 16382; ++i) row += "<td>";
          return PageCase{"LineOfSeparatorsIsNotCut", 332, std::string(16382, ',') + "\n",
                          row + "</tr>\r\n"};
        }()),
    [](const auto& info) { return std::string(info.param.name); });

// Rows are gathered before they are written: texts that fill the gathering area, pass its end or
// are longer than it keep their bytes and their order.
TEST(TableText, LongTextsKeepTheirPlace) {
  // The sizes lie just below, at and just above 16384, with one far beyond and an empty cell,
  // which still gets its tab. Those above zero each give a different letter ("d" for 16383, "b"
  // for 1), so swapped or misplaced cells show up in the comparison.
  std::string page = "<table>", text;
  for (size_t size : {16383u, 1u, 16384u, 16385u, 40000u, 0u, 7u}) {
    const std::string cell(size, static_cast<char>('a' + size % 26));
    page += "<tr><td>" + cell + "<td>x</td></tr>\r\n";
    text += cell + "\tx\r\n";
  }
  page += "</table>";
  EXPECT_BYTES_EQ(text, Convert(333, page));
}

TEST(TableText, RoundTrips) {
  // The empty cell between "d" and the two-byte character must come back as two commas in a row.
  const std::string text = "a,b,c\r\n\x82\xa0,,d\r\n";
  const std::string page = Convert(332, text);
  EXPECT_BYTES_EQ(text, Convert(331, page));
  // The page must survive the way back too, which means that the closing tags of the tail add no
  // row to the text.
  EXPECT_BYTES_EQ(page, Convert(332, Convert(331, page)));
}

// The room decides where a row stops. With 5 bytes "a" and "<td>" just fit. With 4 the separator
// no longer does, and the row ends there, although "b" alone would fit. "ab" and its LF need 2 + 6
// = 8 bytes, so with 7 the line end is left out whole.
TEST(TableText, RowWorkerWritesWholeUnitsOnly) {
  struct Case {
    const char* line;
    int32_t capacity;
    const char* output;
  } cases[] = {
      {"a,b\n", 64, "a<td>b</tr>\n"},
      {"a,b", 5, "a<td>"},
      {"a,b", 4, "a"},
      {"ab\n", 7, "ab"},
      {"", 64, ""},
  };
  for (const Case& c : cases) {
    Byte output[64] = {};
    // In goes the capacity, out comes the number of bytes written, which the comparison below uses
    // as the length.
    int32_t produced = c.capacity;
    const auto length = static_cast<int32_t>(std::char_traits<char>::length(c.line));
    EXPECT_EQ(1,
              TableRowLine(reinterpret_cast<const Byte*>(c.line), length, output, produced, ','));
    EXPECT_EQ(c.output, std::string(reinterpret_cast<char*>(output), produced)) << c.line;
  }
}

// Standard input has no size to go by: the page buffer grows as the bytes come.
TEST(TableText, PageFromStandardInput) {
  std::string page = "<table>", text;
  for (int row = 0; row < 100000; ++row) {
    std::string n = std::to_string(row);
    page += "<tr><td>cell " + n + "</td><td>" + n + "</td></tr>\r\n";
    text += "cell " + n + "\t" + n + "\r\n";
  }
  page += "</table>";
  // This guards the premise of the test: a page made smaller by a later change to the rows might
  // no longer make the buffer grow.
  ASSERT_GT(page.size(), 3u << 20);
  MemoryIo io;
  // The empty source name in the conversion below stands for standard input, which the memory
  // backend holds under this name.
  io.Add("<stdin>", page);
  // Declared after the backend, so it is destroyed first and never outlives it.
  ScopedIoBackend scope(io);
  EXPECT_EQ(1, Zul_TxCvt("", "out", 333));
  EXPECT_EQ(ResultOk, Zul_GetError());
  // A plain comparison keeps a failure from printing megabytes of text.
  EXPECT_TRUE(io.Bytes("out") == text);
  // A file of known size is read into room of that size: the same bytes.
  io.Add("page", page);
  // The second result goes to a name of its own, so the first can't be mistaken for it.
  EXPECT_EQ(1, Zul_TxCvt("page", "file out", 333));
  EXPECT_TRUE(io.Bytes("file out") == text);
}

TEST(TableText, ReadAndWriteErrorsFail) {
  // The flag also sets the offset of the failure: 10 * true makes the read fail at 10, inside the
  // page, and 10 * false makes the write fail at 0.
  for (bool reading : {true, false}) {
    MemoryIo io;
    // This reference is used after another file is added, so adding must not move the files
    // already held.
    MemoryIo::File& in = io.Add("in", "<table><tr><td>a<td>b</table>");
    MemoryIo::File& out = io.Add("out", "");
    (reading ? in.failReadAt : out.failWriteAt) = 10 * reading;
    ScopedIoBackend scope(io);
    EXPECT_EQ(-1, Zul_TxCvt("in", "out", 331)) << reading;
    // The codes named after opening also report a read or write that fails later on.
    EXPECT_EQ(reading ? ResultSourceOpen : ResultDestinationOpen, Zul_GetError()) << reading;
    EXPECT_EQ("", io.Bytes("out")) << reading;
  }
}

}  // namespace
}  // namespace morvane
