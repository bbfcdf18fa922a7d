// HTML to text (modes 321 and 322) byte for byte, the tag-word reader, the line worker's limits,
// and the round trip through a horizontal page.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "core/result.h"
#include "html/html_to_text.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

using test::CaseName;
using test::Convert;
using test::ModeCase;
using test::ModeCases;

INSTANTIATE_TEST_SUITE_P(
    Markup, ModeCases,
    ::testing::Values(
        ModeCase{"TagsAndEntity", 321, "<p>Hello &amp; welcome</p>\r\n", "Hello & welcome\r\n"},
        ModeCase{"LineEndsPassAsTheyAre", 321, "<b>a</b>\r\nb\n\x82\xa0\r", "a\r\nb\n\x82\xa0\r"},
        // Text before an open tag runs on into the text after its ">".
        ModeCase{"TagOverLineEnds", 321, "ab<a\r\nhref=x\r\n>cd\r\n", "abcd\r\n"},
        ModeCase{"LineOfOnlyATagStart", 321, "<a\r\nhref=x>y\r\n", "y\r\n"},
        ModeCase{"CommentThenText", 321, "<!-- c <b> -->text\r\n", "text\r\n"},
        ModeCase{"FiveByteComment", 321, "<!-->x\r\n", "x\r\n"},
        ModeCase{"CommentOverLines", 321, "a<!-- 1\r\n2\r\n\r\n3 -->b\r\n", "ab\r\n"},
        ModeCase{"DoctypeIsATag", 321, "<!DOCTYPE html>x\r\n", "x\r\n"},
        // "<!-" opens a comment inside a tag, and again inside a comment.
        ModeCase{"CommentInsideTag", 321, "<a <!-- x --> b>c\r\n", " b>c\r\n"},
        ModeCase{"CommentInsideComment", 321, "<!-- a <!-->b -->c\r\n", "b -->c\r\n"},
        ModeCase{"CommentOpenerOnlyAtLineEnd", 321, "a<!\r\n-->b\r\n", "ab\r\n"},
        ModeCase{"LessThanInRunningText", 321, "1 < 2 and 3 > 2\r\n", "1  2\r\n"},
        ModeCase{"EntitiesInAnyCase", 321, "&LT;&Gt;&NBSP;&amp;&QuOt;|\r\n", "<> &\"|\r\n"},
        ModeCase{"OtherEntitiesStay", 321, "&apos;&#60;&#x3c;&copy;&amp &lt\r\n",
                 "&apos;&#60;&#x3c;&copy;&amp &lt\r\n"},
        ModeCase{"EntityDecodedOnce", 321, "&amp;lt;&amp;amp;\r\n", "&lt;&amp;\r\n"},
        // Quotes mean nothing to the scan: the first ">" ends a tag.
        ModeCase{"TagEndsAtFirstGreaterThan", 321, "<a title=\"&gt;\">x<a title=\"1>2\">y\r\n",
                 "x2\">y\r\n"},
        ModeCase{"DroppedLines", 321, "\r\n\n<p></p>\r\n<p>\n</p>\r\n \r\nx\r\n\r", " \r\nx\r\n"},
        ModeCase{"LoneCrOnALineIsKept", 321, "\r\r\n", "\r\r\n"},
        ModeCase{"OnlyTagsAndBlankLines", 321, "<html>\r\n\r\n<body>\r\n</body></html>\r\n", ""},
        ModeCase{"NulEndsTheLine", 321, std::string("\0abc\r\na\0b\r\nc\r\n", 14), "ac\r\n"},
        ModeCase{"UnclosedTagHidesTheRest", 321, "a\r\n<b\r\nc\r\nd", "a\r\n"},
        ModeCase{"TwoByteText", 321, "<p>\x93\xfa\x96{\x8c\xea</p>\r\n",
                 "\x93\xfa\x96{\x8c\xea\r\n"},
        ModeCase{"BrJoinsIn321", 321, "a<br>b\r\n", "ab\r\n"},
        ModeCase{"BrBreaksIn322", 322, "a<br>b\r\n", "a\r\nb\r\n"},
        ModeCase{"BrAnyCaseAttributesSpaces", 322, "1<BR>2<bR clear=all>3< \tbr >4<br />5\r\n",
                 "1\r\n2\r\n3\r\n4\r\n5\r\n"},
        ModeCase{"NotBr", 322, "a<br/>b<brx>c<b>d</br>e<p>\r\n", "abcde\r\n"},
        ModeCase{"BrThenCrLfIsNotBr", 322, "a<br\r\n>c\r\n", "ac\r\n"},
        ModeCase{"BrThenLfIsBr", 322, "a<br\n>c\n", "a\r\nc\n"},
        ModeCase{"BrAtEndOfFile", 322, "a<br", "a\r\n"},
        ModeCase{"LineOfOnlyBr", 322, "<br>\r\nx<br>", "\r\n\r\nx\r\n"},
        ModeCase{"BrOnlyLineWithoutEndIsDropped", 322, "<br>", ""},
        ModeCase{"BrInCommentOrTag", 322, "<!--<br>-->a<p <br>b\r\n", "ab\r\n"},
        ModeCase{"BrOverLineEnd", 322, "a<\r\nbr>b\r\n", "ab\r\n"}),
    CaseName);

TEST(ToText, LegacyAliasIsMode321) {
  const std::string page = "<p>a<br>b &amp; c</p>\r\n\r\n<!-- x -->d\r\n";
  EXPECT_BYTES_EQ("ab & c\r\nd\r\n", Convert(23, page));
  EXPECT_BYTES_EQ(Convert(321, page), Convert(23, page));
}

// A line longer than 16383 bytes arrives in chunks; a tag split between them is still one tag.
TEST(ToText, TagAcrossChunksOfALongLine) {
  const std::string head(16380, 'x');
  EXPECT_BYTES_EQ(head + "yz\r\n", Convert(321, head + "<a href=\"q\">y</a>z\r\n"));
  EXPECT_BYTES_EQ(head + "\r\nz\r\n", Convert(322, head + "<br>z\r\n"));
}

struct WordCase {
  const char* input;
  const char* stopSet;
  const char* word;
  int32_t stop;  // offset of the position returned
};

TEST(ReadTagWord, Table) {
  const WordCase cases[] = {
      {"br>", ">", "br", 2},
      {" \t\nBr class=x>", ">", "Br", 5},
      {"br/>", ">", "br/", 3},
      {"br\r\n", ">", "br\r", 3},
      {"br\r\n", ">\r\n", "br", 2},
      {"\nspan>", ">\r\n", "", 0},
      {"style=\"x\"", ">=", "style", 5},
      {"  >", ">", "", 2},
      {"", ">", "", 0},
      {"ab", ">", "ab", 2},
  };
  for (const WordCase& c : cases) {
    const Byte* start = reinterpret_cast<const Byte*>(c.input);
    char word[kTagWordSize];
    std::memset(word, 'Z', sizeof word);
    const Byte* stop = ReadTagWord(start, start + std::strlen(c.input), word, c.stopSet);
    EXPECT_STREQ(c.word, word) << test::Hex(c.input);
    EXPECT_EQ(c.stop, stop - start) << test::Hex(c.input);
  }
  // A NUL stops the walk like a stop byte.
  const Byte nul[] = {'b', 'r', 0, 'x'};
  char word[kTagWordSize];
  EXPECT_EQ(nul + 2, ReadTagWord(nul, nul + 4, word, ">"));
  EXPECT_STREQ("br", word);
}

TEST(ReadTagWord, LongWordIsReadWholeAndKeptCut) {
  const std::string input = std::string(1000, 'b') + " r>";
  const Byte* start = reinterpret_cast<const Byte*>(input.data());
  char word[kTagWordSize];
  EXPECT_EQ(start + 1000, ReadTagWord(start, start + input.size(), word, ">"));
  EXPECT_EQ(std::string(255, 'b'), word);
  // Such a word never equals a name looked for.
  EXPECT_BYTES_EQ("ab\r\n", Convert(322, "a<" + std::string(300, 'b') + "r>b\r\n"));
}

TEST(StripMarkupLine, KeepsWithinTheCapacity) {
  const std::string line = "ab&amp;<br>cd";
  for (int32_t capacity = 0; capacity <= 8; ++capacity) {
    Byte output[16];
    std::memset(output, 0xEE, sizeof output);
    int32_t produced = capacity;
    int32_t state = MarkupText;
    EXPECT_EQ(1, StripMarkupLine(reinterpret_cast<const Byte*>(line.data()),
                                 static_cast<int32_t>(line.size()), output, produced, 322, state));
    const std::string full = "ab&\r\ncd";
    // "ab&" fits byte by byte; the CR LF of the br only whole.
    const int32_t expected = capacity < 3 ? capacity : capacity < 5 ? 3 : std::min(capacity, 7);
    EXPECT_EQ(expected, produced) << capacity;
    EXPECT_EQ(full.substr(0, static_cast<size_t>(expected)),
              std::string(reinterpret_cast<char*>(output), static_cast<size_t>(produced)));
    for (size_t i = static_cast<size_t>(capacity); i < sizeof output; ++i)
      EXPECT_EQ(0xEE, output[i]) << capacity;
  }
}

TEST(StripMarkupLine, EmptyInputKeepsTheState) {
  Byte output[4];
  int32_t produced = 4;
  int32_t state = MarkupComment;
  EXPECT_EQ(1,
            StripMarkupLine(reinterpret_cast<const Byte*>("x"), 0, output, produced, 321, state));
  EXPECT_EQ(0, produced);
  EXPECT_EQ(MarkupComment, state);
  EXPECT_EQ(ResultOk, CurrentResult());
}

// A page written by mode 326 and read back by mode 321 gives the source lines back, less the
// blank lines, with tabs as spaces.
TEST(ToText, HorizontalPageRoundTrip) {
  const std::string lines[] = {
      // 吾輩は猫である。名前はまだ無い。
      "\x8c\xe1\x94y\x82\xcd\x94L\x82\xc5\x82\xa0\x82\xe9\x81"
      "B\x96\xbc\x91O\x82\xcd\x82\xdc\x82\xbe\x96\xb3\x82\xa2\x81"
      "B\r\n",
      // どこで生れたかとんと見当がつかぬ。
      "\x82\xc7\x82\xb1\x82\xc5\x90\xb6\x82\xea\x82\xbd\x82\xa9\x82\xc6\x82\xf1\x82\xc6\x8c\xa9"
      "\x93\x96\x82\xaa\x82\xc2\x82\xa9\x82\xca\x81"
      "B\r\n",
      "\r\n",
      // (tab)表示のソフトウェア（ポイント）: second bytes 0x5C and 0x7C
      "\t\x95\\\x8e\xa6\x82\xcc\x83\\\x83t\x83g\x83"
      "E\x83"
      "F\x83"
      "A\x81i\x83|\x83"
      "C\x83\x93\x83g\x81j\r\n",
      // ｶﾀｶﾅと半角 "引用" & <タグ> &amp; &nbsp;
      "\xb6\xc0\xb6\xc5\x82\xc6\x94\xbc\x8ap \"\x88\xf8\x97p\" & <\x83^\x83O> &amp; &nbsp;\r\n",
      "    \r\n",
      "\r\n",
      // 最後の行
      "\x8d\xc5\x8c\xe3\x82\xcc\x8ds\r\n",
  };
  std::string source;
  std::string expected;
  for (const std::string& line : lines) {
    source += line;
    if (line == "\r\n") continue;
    expected += line[0] == '\t' ? "    " + line.substr(1) : line;
  }
  const std::string page = Convert(326, source);
  ASSERT_NE(std::string::npos, page.find("<br>"));
  EXPECT_BYTES_EQ(expected, Convert(321, page));
}

}  // namespace
}  // namespace morvane
