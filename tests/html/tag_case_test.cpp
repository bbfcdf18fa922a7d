// Tag-name case (modes 311, 312) and escaping (313 to 315) byte for byte, and the case worker's
// limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "html/tag_case.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

using test::CaseName;
using test::Convert;
using test::ModeCase;
using test::ModeCases;

INSTANTIATE_TEST_SUITE_P(
    Names, ModeCases,
    ::testing::Values(
        ModeCase{"AnchorToCapitals", 311, "<a href=\"Index.html\" target=_Blank>Link</a>\r\n",
                 "<A HREF=\"Index.html\" TARGET=_Blank>Link</A>\r\n"},
        ModeCase{"AnchorToSmall", 312, "<A HREF = 'X.HTML'>T</A>\r\n",
                 "<a href = 'X.HTML'>T</a>\r\n"},
        ModeCase{"SlashesStay", 311, "<br />x</p>\r\n", "<BR />x</P>\r\n"},
        // No "=" came before the quote, so the words inside it are names.
        ModeCase{"Doctype", 312, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n",
                 "<!doctype html public \"-//w3c//dtd html 4.01//en\">\r\n"},
        ModeCase{"TextAndCommentsStay", 311, "text <!-- <b>x</b> --> more <i>x</i>\r\n",
                 "text <!-- <b>x</b> --> more <I>x</I>\r\n"},
        // "<!-" is taken whole, so the "-->" of "<!-->" does not close the comment.
        ModeCase{"FiveByteCommentStaysOpen", 311, "<!--><b>--><i>\r\n", "<!--><b>--><I>\r\n"},
        ModeCase{"CommentInsideCommentOpener", 311, "<!--<!--><x>--><y>\r\n",
                 "<!--<!--><x>--><Y>\r\n"},
        ModeCase{"CommentOverLines", 312, "<!-- <B>\r\n<I> -->\r\n<B>\r\n",
                 "<!-- <B>\r\n<I> -->\r\n<b>\r\n"},
        ModeCase{"QuotesInsideQuotes", 311, "<img alt='say \"hi\" ' src=x><a title=\"it's\" b=c>",
                 "<IMG ALT='say \"hi\" ' SRC=x><A TITLE=\"it's\" B=c>"},
        ModeCase{"UnquotedValueEnds", 311, "<a x=1\ty=2 z=3\r\nw=4>\r\n",
                 "<A X=1\tY=2 Z=3\r\nW=4>\r\n"},
        // A ">" ends a tag even inside a quoted value; the tag scan knows no comments.
        ModeCase{"GreaterThanInQuotes", 311, "<a t=\"x>y\" s=z>", "<A T=\"x>y\" s=z>"},
        ModeCase{"CommentInsideTagIsAValue", 311, "<a title=\"<!--\">b<i>",
                 "<A TITLE=\"<!--\">b<I>"},
        ModeCase{"LessThanInsideTag", 311, "<a <b c>d", "<A <B C>d"},
        // The name goes on over the line end, and so does the quoted value.
        ModeCase{"TagOverLines", 311, "<a\r\nhref=\"x\r\ny\" class=z>k\r\n",
                 "<A\r\nHREF=\"x\r\ny\" CLASS=z>k\r\n"},
        ModeCase{"DigitsAndColonInNames", 312, "<H1 XML:Lang=EN data-X2=Y>",
                 "<h1 xml:lang=EN data-x2=Y>"},
        ModeCase{"NamesStartWithALetterOrUnderscore", 311, "<a 1b=c _d=e>", "<A 1B=c _D=e>"},
        // Two-byte characters are handled byte by byte: only their letter bytes change, and only
        // inside a name.
        ModeCase{"TwoByteCharacters", 311, "\x82\x61<p\x82\x61 \x82\x61=\x82\x61>\x82\x61",
                 "\x82\x61<P\x82\x41 \x82\x41=\x82\x61>\x82\x61"},
        ModeCase{"NulEndsTheLine", 311, std::string("\0<a>\r\n<b>\0<c>\r\n<d>", 18), "<B><D>"},
        ModeCase{"Escape313", 313, "<a href=\"x\">A & B</a>\t\"q\"\r\n",
                 "&lt;a href=\"x\"&gt;A &amp; B&lt;/a&gt;\t\"q\"\r\n"},
        ModeCase{"Escape314", 314, "<a href=\"x\">A & B</a>\t\"q\"\r\n",
                 "&lt;a href=&quot;x&quot;&gt;A &amp; B&lt;/a&gt;\t&quot;q&quot;\r\n"},
        ModeCase{
            "Escape315", 315, "<a href=\"x\">A & B</a>\t\"q\"\r\n",
            "&lt;a&nbsp;href=&quot;x&quot;&gt;A&nbsp;&amp;&nbsp;B&lt;/a&gt;\t&quot;q&quot;\r\n"},
        ModeCase{"EscapeKeepsTwoByteText", 315, "\x95\\ \x83|\r\n", "\x95\\&nbsp;\x83|\r\n"}),
    CaseName);

// A tag still open at the end of a call does not reach into the next call.
TEST(TagCase, StatesStartAtZeroEveryCall) {
  EXPECT_BYTES_EQ("<A B=\"c", Convert(311, "<a b=\"c"));
  EXPECT_BYTES_EQ("x <B>", Convert(311, "x <b>"));
  EXPECT_BYTES_EQ("<!-- x", Convert(311, "<!-- x"));
  EXPECT_BYTES_EQ("<B>", Convert(311, "<b>"));
}

// No line is cut for want of room: every byte of a full line escapes to "&nbsp;".
TEST(TagCase, LongestLineEscapesWhole) {
  std::string expected;
  for (int i = 0; i < 16383; ++i) expected += "&nbsp;";
  EXPECT_BYTES_EQ(expected + "&amp;\n", Convert(315, std::string(16383, ' ') + "&\n"));
}

TEST(ChangeTagCase, OneByteOutPerByteInWithinTheCapacity) {
  const std::string line = "<a b=\"c\">d<!--e-->";
  const std::string full = "<A B=\"c\">d<!--e-->";
  for (int32_t capacity = 0; capacity <= static_cast<int32_t>(line.size()) + 2; ++capacity) {
    Byte output[32];
    std::memset(output, 0xEE, sizeof output);
    int32_t produced = capacity;
    int32_t markup = MarkupText;
    int32_t attribute = AttributeBetween;
    EXPECT_EQ(1, ChangeTagCase(reinterpret_cast<const Byte*>(line.data()),
                               static_cast<int32_t>(line.size()), output, produced, 311, markup,
                               attribute));
    const size_t expected = std::min(line.size(), static_cast<size_t>(capacity));
    EXPECT_EQ(full.substr(0, expected),
              std::string(reinterpret_cast<char*>(output), static_cast<size_t>(produced)));
    for (size_t i = static_cast<size_t>(capacity); i < sizeof output; ++i)
      EXPECT_EQ(0xEE, output[i]) << capacity;
  }
}

TEST(ChangeTagCase, CarriesBothStatesOverLines) {
  int32_t markup = MarkupText;
  int32_t attribute = AttributeBetween;
  Byte output[16];
  const auto run = [&](const char* line) {
    int32_t produced = sizeof output;
    ChangeTagCase(reinterpret_cast<const Byte*>(line), static_cast<int32_t>(std::strlen(line)),
                  output, produced, 312, markup, attribute);
    return std::string(reinterpret_cast<char*>(output), static_cast<size_t>(produced));
  };
  EXPECT_EQ("<p a='X", run("<P A='X"));
  EXPECT_EQ(MarkupTag, markup);
  EXPECT_EQ(AttributeSingleQuoted, attribute);
  EXPECT_EQ("Y' b=", run("Y' B="));
  EXPECT_EQ(AttributeAfterEquals, attribute);
  EXPECT_EQ("Z>W", run("Z>W"));
  EXPECT_EQ(MarkupText, markup);
  EXPECT_EQ(AttributeBetween, attribute);
}

}  // namespace
}  // namespace morvane
