// Link and image lists (modes 351 to 356) byte for byte, and the attribute scan one call at a
// time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "html/link_list.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

using test::CaseName;
using test::Convert;
using test::ModeCase;
using test::ModeCases;

// Pages of modes 351 and 352 are this head, one row per entry and kTail, compared byte for byte,
// so any change to the fixed markup shows up here. An empty file still gives both parts.
const std::string kHead =
    "<html>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html\"; charset=SHIFT_JIS>\r\n"
    "<head>\r\n<title>\r\n</title>\r\n</head>\r\n<body>\r\n<table align=\"center\">\r\n";
// Each entry opens its row with "<tr><td>" and does not close it, so this one "</td></tr>" ends
// the last row.
const std::string kTail = "</td>\r\n</tr>\r\n</table>\r\n</body>\r\n</html>\r\n";

// Five cases share this page, so their expected lists differ by mode alone. The anchors with only
// a name, with an empty href and with no attribute give no entry. Inside the single quotes '"' and
// "<" belong to the value.
const std::string kPage =
    "<html><body>\r\n"
    "<A HREF=\"one.html\">One</A> <a name=\"x\">anchor</a> <a href=\"\">empty</a> <a>b</a>\r\n"
    "<img alt=\"pic\" src=\"Pic.PNG\" width=10> <IMG SRC=b.gif?x=1>\r\n"
    "<a href='say\"hi\"<b' title=t>q</a> <a href=\"a?b=1&amp;c=2\">r</a>\r\n"
    "<!-- <a href=\"hidden.html\"> <img src=\"hidden.png\">\r\n"
    "--><img src=\".png\"><img src=\"x.jpeg#f\"><img src=noext><img src=y.Jpg><img "
    "src=z.tiff>\r\n";

// Mode 356 keeps three of the seven images that mode 354 lists: the extension must end the value,
// so "b.gif?x=1" falls out along with "noext" and "z.tiff". In ImagesPage the first ">" ends the
// second value although its quote is still open, which leaves a single '"' to escape. In
// CommentOverLines "<!-->" opens a comment without closing it, so "w" is not listed.
INSTANTIATE_TEST_SUITE_P(
    Pages, ModeCases,
    ::testing::Values(
        ModeCase{"Links", 353, kPage, "one.html\r\nsay\"hi\"<b\r\na?b=1&amp;c=2\r\n"},
        ModeCase{"Images", 354, kPage,
                 "Pic.PNG\r\nb.gif?x=1\r\n.png\r\nx.jpeg#f\r\nnoext\r\ny.Jpg\r\nz.tiff\r\n"},
        ModeCase{"LinksAndImagesInPageOrder", 355, kPage,
                 "one.html\r\nPic.PNG\r\nb.gif?x=1\r\nsay\"hi\"<b\r\na?b=1&amp;c=2\r\n.png\r\n"
                 "x.jpeg#f\r\nnoext\r\ny.Jpg\r\nz.tiff\r\n"},
        ModeCase{"PictureImages", 356, kPage, "Pic.PNG\r\n.png\r\ny.Jpg\r\n"},
        // In a page a value cannot bring markup with it: '"' and "<" are written as entities,
        // everything else as it stands.
        ModeCase{"LinksPage", 351, kPage,
                 kHead +
                     "<tr><td><a href=\"one.html\">one.html</a>\r\n"
                     "<tr><td><a href=\"say&quot;hi&quot;&lt;b\">say&quot;hi&quot;&lt;b</a>\r\n"
                     "<tr><td><a href=\"a?b=1&amp;c=2\">a?b=1&amp;c=2</a>\r\n" +
                     kTail},
        ModeCase{"ImagesPage", 352, "<img src=\"a.png\"><img src='\"><script>'>",
                 kHead +
                     "<tr><td><img src=\"a.png\">a.png\r\n"
                     "<tr><td><img src=\"&quot;\">&quot;\r\n" +
                     kTail},
        ModeCase{"EmptyPage", 351, "", kHead + kTail},
        ModeCase{"NothingToList", 354, "<p>no images</p>\r\n", ""},
        // The part of a quoted value on its first line is listed, line end and all.
        ModeCase{"ValueOverALineEnd", 353, "<a href=\"multi\r\nline.html\">x</a>\r\n",
                 "multi\r\n\r\n"},
        ModeCase{"TagNameBeforeALineEnd", 353, "<a\r\nhref=\"x.html\">x</a>\r\n", ""},
        ModeCase{"AttributeOnTheNextLine", 353, "<a \r\nhref=\"x.html\">x</a>\r\n", "x.html\r\n"},
        ModeCase{"UnquotedValueBeforeALineEnd", 353, "<a href=x.html\r\n>x</a>\r\n", "x.html\r\n"},
        ModeCase{"GreaterThanEndsAQuotedValue", 353, "<a href=\"x>y\">z</a>\r\n", "x\r\n"},
        ModeCase{"CommentOverLines", 353,
                 "<!--\r\n<a href=\"h\">\r\n--><a href=\"v\">\r\n<!-->\r\n<a href=\"w\">\r\n",
                 "v\r\n"},
        ModeCase{"TextIsNeverListed", 355, "href=\"x\" src=y <b href=z>\r\n", ""},
        ModeCase{"SpacesAroundEquals", 354, "<img\tsrc = 'p q.gif' >\r\n", "p q.gif\r\n"}),
    CaseName);

TEST(Lists, LongNamesAreCutAndLongValuesKept) {
  const std::string longName(300, 'a');
  // Even when cut, 300 letters 'a' must not match the tag name "a", nor 300 letters 'h' the name
  // "href".
  EXPECT_BYTES_EQ("", Convert(353, "<" + longName + " href=\"x\">\r\n"));
  EXPECT_BYTES_EQ("", Convert(353, "<a " + std::string(300, 'h') + "=\"x\">\r\n"));
  // With 9 bytes before the value and 4 after it the line has 16013 bytes, so it still arrives in
  // one piece; lines longer than 16383 bytes are split into chunks.
  const std::string value(16000, 'v');
  EXPECT_BYTES_EQ(value + "\r\n", Convert(353, "<a href=\"" + value + "\">\r\n"));
  // Each '"' grows to the 6 bytes of "&quot;" and the value is written twice, so this one line
  // gives 192000 bytes of escaped text.
  const std::string quotes(16000, '"');
  std::string escaped;
  for (int i = 0; i < 16000; ++i) escaped += "&quot;";
  EXPECT_BYTES_EQ(kHead + "<tr><td><a href=\"" + escaped + "\">" + escaped + "</a>\r\n" + kTail,
                  Convert(351, "<a href='" + quotes + "'>\r\n"));
}

// The extension has to be the last bytes of the value, dot included and in any case: ".png" alone
// passes, while "png", "a.png?x" and "a.pngg" do not.
TEST(HasPictureExtension, Table) {
  const struct {
    const char* value;
    bool listed;
  } cases[] = {
      {"a.png", true},      {"A.PNG", true},    {".png", true},      {"a.gif", true},
      {"a.jpg", true},      {"d/a.JpEg", true}, {"a.txt.png", true}, {"a.png?x", false},
      {"a.png#f", false},   {"png", false},     {"a.", false},       {"a.tiff", false},
      {"a.png.txt", false}, {"", false},        {"a.jpe", false},    {"a.pngg", false},
  };
  for (const auto& c : cases) {
    ScanValue value;
    value.Clear();
    // For the empty string nothing is appended, so that row checks the value just as Clear leaves
    // it.
    for (const char* p = c.value; *p != 0; ++p) value.Append(static_cast<Byte>(*p));
    EXPECT_EQ(c.listed, HasPictureExtension(value)) << c.value;
  }
}

// Every report of the scan over some lines, as "tag|name|value", with the state carried.
std::vector<std::string> Reports(std::initializer_list<const char*> lines) {
  std::vector<std::string> reports;
  ScanName tagName;
  ScanName name;
  ScanValue value;
  // The tag name is carried over calls and lines, as the "p||q" report from a second line shows,
  // so it has to start out empty.
  tagName.Clear();
  int32_t state = ScanText;
  for (const char* line : lines) {
    const Byte* p = reinterpret_cast<const Byte*>(line);
    const Byte* end = p + std::strlen(line);
    // Each call resumes where the last one stopped; null means that the line is used up, and the
    // state then goes on into the next line.
    while ((p = NextTagAttribute(p, end, tagName, name, value, state)) != nullptr) {
      // The three parts are read as C strings, which relies on a NUL after the bytes of each.
      reports.push_back(std::string(reinterpret_cast<const char*>(tagName.bytes)) + "|" +
                        reinterpret_cast<const char*>(name.bytes) + "|" +
                        reinterpret_cast<const char*>(value.bytes));
    }
  }
  return reports;
}

TEST(NextTagAttribute, OneAttributePerCall) {
  // "<img " is reported as a tag name with no attribute, but in "<br>" no blank ends the word
  // before ">", so it comes out in the place of the attribute name.
  EXPECT_EQ((std::vector<std::string>{"img||", "img|alt|a b", "img|src|x.png", "|br|"}),
            Reports({"<img alt=\"a b\" src=x.png>t<br>"}));
  // A value goes on over the line end, but its name is reported on the first line only.
  EXPECT_EQ((std::vector<std::string>{"p||", "p|class|", "p||q", "p||"}),
            Reports({"<p class=", "'q'>"}));
  // The LF is inside the open quotes and so part of the value. The rest, "y", comes with an empty
  // name, which is why a list holds only the first line's part.
  EXPECT_EQ((std::vector<std::string>{"a||", "a|href|x\n", "a||y", "a||"}),
            Reports({"<a href=\"x\n", "y\">"}));
  // A comment opens wherever "<!-" starts a call, also inside a tag.
  // A call that ends at the line end reports the tag name it still holds.
  EXPECT_EQ((std::vector<std::string>{"a||", "a|title|x", "a||", "a||"}),
            Reports({"<a title=x <!-- --> href=\"h\">", "<!-- <b> -->"}));
  EXPECT_TRUE(Reports({""}).empty());
}

// One integer carries both facts over a line end: being inside a tag, and how far its attribute
// has come, added to ScanTag.
constexpr int32_t InTag(AttributeState s) {
  return ScanTag + static_cast<int32_t>(s);
}

// The steps form one running page, so their order matters: "'" gives AttributeBetween only because
// the line before left a single quote open.
TEST(NextTagAttribute, StateAfterEachLine) {
  ScanName tagName;
  ScanName name;
  ScanValue value;
  tagName.Clear();
  const struct {
    const char* line;
    int32_t state;
  } steps[] = {
      {"x <a", InTag(AttributeName)},
      {" href", InTag(AttributeName)},
      {" =", InTag(AttributeAfterEquals)},
      {" 'v", InTag(AttributeSingleQuoted)},
      {"'", InTag(AttributeBetween)},
      {" k=v", InTag(AttributeUnquoted)},
      {"><!-- ", ScanComment},
      {"-->x", ScanText},
  };
  int32_t state = ScanText;
  for (const auto& step : steps) {
    const Byte* p = reinterpret_cast<const Byte*>(step.line);
    const Byte* end = p + std::strlen(step.line);
    // The reports are ignored, but the calls must go on until null, since only then has the state
    // taken in the whole line.
    while ((p = NextTagAttribute(p, end, tagName, name, value, state)) != nullptr) {
    }
    EXPECT_EQ(step.state, state) << step.line;
  }
}

}  // namespace
}  // namespace morvane
