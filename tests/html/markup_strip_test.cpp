// Markup stripping (modes 341 and 342) byte for byte, and the workers' limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "html/markup_strip.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

using test::CaseName;
using test::Convert;
using test::ModeCase;
using test::ModeCases;

// 漢 かん (Shift_JIS)
#define KAN "\x8a\xbf"
// The two macros are string literals, so they join with the literals beside them in the cases
// below. Each literal ends right after its last escape, which keeps a following letter such as "b"
// from being read as one more hex digit.
#define KANA "\x82\xa9\x82\xf1"

// Each case gives a name, the mode, the input and the expected bytes. In "a<!-->x-->y" the ">"
// straight after the opener does not close the comment, so "x" is hidden too. The NUL case needs
// its explicit size of 18, since a plain literal would stop at the first NUL. Its first line gives
// "a" without a line end, and the "<!-" cut off by the second NUL still hides what follows until
// "-->" on the next line, which leaves "ac".
INSTANTIATE_TEST_SUITE_P(
    Comments, ModeCases,
    ::testing::Values(
        ModeCase{"CommentLineKeepsItsLineEnd", 341, "<!-- c -->\r\nx\r\n", "\r\nx\r\n"},
        ModeCase{"CommentOverThreeLines", 341, "a<!-- 1\r\n2\r\n3 -->b\r\n", "ab\r\n"},
        ModeCase{"FiveBytesOpenAComment", 341, "a<!-->x-->y\r\n", "ay\r\n"},
        ModeCase{"OpenerInsideComment", 341, "<!-- <!-- -->z\r\n", "z\r\n"},
        ModeCase{"MarkupAndBlankLinesStay", 341, "<!DOCTYPE x>\r\n\r\n<b a=\"1\">c</b> -->\n\r\n",
                 "<!DOCTYPE x>\r\n\r\n<b a=\"1\">c</b> -->\n\r\n"},
        ModeCase{"NulEndsTheLine", 341, std::string("a\0b\r\n<!-\0x\r\n-->c\r\n", 18), "ac\r\n"},
        ModeCase{"UnclosedCommentHidesTheRest", 341, "a<!--\r\nb\r\n", "a"},
        ModeCase{"Alias22", 22, "a<!-- b -->c\r\n", "ac\r\n"}),
    CaseName);

// Mode 342 drops ruby tags but keeps what they enclose, drops a span together with its content,
// and takes one blank along with a style attribute, so "<p style=b class=c>" would keep a single
// blank. Spans are not counted: in the nested case the first "</span>" ends the hiding, so
// "c</span>d" stays. A comment opened on a later line of a span replaces the span, and after its
// "-->" the text shows again. In a bracket section the ">" between "x" and "y" does not end it.
INSTANTIATE_TEST_SUITE_P(
    RubyAndStyle, ModeCases,
    ::testing::Values(
        ModeCase{"RubyLosesOnlyItsTags", 342, "<ruby>" KAN "<rt>" KANA "</rt></ruby>\r\n",
                 KAN "<rt>" KANA "</rt>\r\n"},
        ModeCase{"RubyAnyCaseWithAttributes", 342, "<RUBY class=r>a</Ruby >b\r\n", "ab\r\n"},
        ModeCase{"RubyTagOverALineEnd", 342, "x<ruby\r\nclass=r>a\r\n", "xa\r\n"},
        ModeCase{"NotRuby", 342, "<rubyx>a<rb>b</rb>\r\n", "<rubyx>a<rb>b</rb>\r\n"},
        ModeCase{"StyleQuoted", 342, "<p class=\"a\" style=\"color: red\">x</p>\r\n",
                 "<p class=\"a\">x</p>\r\n"},
        ModeCase{"StyleSingleQuotedWithGreaterThan", 342, "<P STYLE = 'a>b' id=c>x\r\n",
                 "<P id=c>x\r\n"},
        // An unquoted value ends at a blank, a ">" or a line end, which stay.
        ModeCase{"StyleUnquoted", 342, "<p style=color:red class=y>z\r\n", "<p class=y>z\r\n"},
        ModeCase{"StyleUnquotedLast", 342, "<p class=a style=b>x\r\n", "<p class=a>x\r\n"},
        ModeCase{"StyleUnquotedAtLineEnd", 342, "<p style=b\r\nclass=c>x\r\n",
                 "<p\r\nclass=c>x\r\n"},
        ModeCase{"StyleWithoutEquals", 342, "<p style>x</p>\r\n", "<p>x</p>\r\n"},
        ModeCase{"StyleEmptyValue", 342, "<p style=>x\r\n", "<p>x\r\n"},
        // A quoted value goes on to its closing quote, over line ends too.
        ModeCase{"StyleValueOverLineEnds", 342, "<p style=\"a\r\nb'\r\nc\" id=d>x\r\n",
                 "<p id=d>x\r\n"},
        ModeCase{"StyleSingleQuotedOverALineEnd", 342, "<p style='a\nb\"' id=c>x\n", "<p id=c>x\n"},
        ModeCase{"OtherAttributesStay", 342, "<a href=x.html stylex=1 title=style>y</a>\r\n",
                 "<a href=x.html stylex=1 title=style>y</a>\r\n"},
        ModeCase{"ValueStyleStays", 342, "<input name=style value= style>\r\n",
                 "<input name=style value= style>\r\n"},
        ModeCase{"SpanWithContent", 342, "a<span class=b>c<b>d</b></span>e\r\n", "ae\r\n"},
        ModeCase{"SpanOverLines", 342, "a<SPAN>b\r\nc\r\n</Span >d\r\n", "ad\r\n"},
        ModeCase{"SpanEndAtStartOfLine", 342, "x<span>\r\n</span>y\r\n", "xy\r\n"},
        ModeCase{"SpanNameOverALineEnd", 342, "<span\r\nclass=x>a</span>b\r\n", "b\r\n"},
        ModeCase{"NestedSpans", 342, "<span>a<span>b</span>c</span>d\r\n", "c</span>d\r\n"},
        ModeCase{"NotSpan", 342, "<spanx>a</spanx>\r\n", "<spanx>a</spanx>\r\n"},
        // The end tag's word: blanks before it, any case, and nothing glued to it.
        ModeCase{"SpanEndWordRules", 342, "<span>a<</span<< \t/SPAN\tx>b<span></spanx></span>c\r\n",
                 "bc\r\n"},
        // The span counts as closed at "/span"; its ">" on a later line is dropped with what
        // comes before it.
        ModeCase{"SpanEndTagOverCrLf", 342, "<span>a</span\r\n>b\r\n", "b\r\n"},
        ModeCase{"SpanEndTagOverLf", 342, "<span>a</span\n x>b\n", "b\n"},
        ModeCase{"ContinuedSpanEndTagOverALineEnd", 342, "<span>\r\na</span\r\n>b\r\n", "b\r\n"},
        ModeCase{"ContinuedSpanOpensAComment", 342, "<span>\r\n<!-- x -->y</span>z\r\n",
                 "y</span>z\r\n"},
        ModeCase{"Comments", 342, "a<!-- <span> -->b<!-->c-->d\r\n", "abd\r\n"},
        ModeCase{"CommentOverLines", 342, "<!--\r\n-->\r\n", "\r\n"},
        ModeCase{"BracketSection", 342, "<![CDATA[ x > y ]]>z<![if]-->w\r\n", "zw\r\n"},
        // Words copied inside a tag are copied whole: a comment opener within them is text.
        ModeCase{"CommentInsideTag", 342, "<a <!-- x -->b>\r\n", "<a <!-- x -->b>\r\n"},
        ModeCase{"TagsTextAndBlankLinesStay", 342, "\r\n<!DOCTYPE html>\r\n<b\r\n>x</b>\n\r\n",
                 "\r\n<!DOCTYPE html>\r\n<b\r\n>x</b>\n\r\n"},
        ModeCase{"UnclosedSpanHidesTheRest", 342, "a<span>\r\nb\r\n", "a"}),
    CaseName);

#undef KAN
#undef KANA

using LineWorker = int (*)(const Byte*, int32_t, Byte*, int32_t&, int32_t&);

// Both workers write only bytes of their input, within the capacity given.
TEST(StripLines, KeepWithinTheCapacity) {
  // The line holds a comment, a style attribute and a span, so both workers have something to
  // drop. It is 44 bytes long, of which 36 remain after the first worker and 14 after the second.
  const std::string line = "ab<!--c-->de<p style=x id=y>f<span>g</span>h";
  // The order must match that of the expected strings below, as one index picks from both.
  const LineWorker workers[] = {StripCommentsLine, StripRubyAndStyleLine};
  const std::string full[] = {"abde<p style=x id=y>f<span>g</span>h", "abde<p id=y>fh"};
  for (int w = 0; w < 2; ++w) {
    // Running through all capacities from 0 to 44 puts the cut at each byte of the output once,
    // inside tags as well as between them.
    for (int32_t capacity = 0; capacity <= static_cast<int32_t>(line.size()); ++capacity) {
      Byte output[64];
      // The input is plain ASCII, so a 0xEE still in place shows that nothing was written there.
      std::memset(output, 0xEE, sizeof output);
      // This goes in as the room and comes back as the count of bytes written, so it has to be set
      // again before each call.
      int32_t produced = capacity;
      int32_t state = 0;
      // Running out of room is no error: the worker still returns 1.
      EXPECT_EQ(1, workers[w](reinterpret_cast<const Byte*>(line.data()),
                              static_cast<int32_t>(line.size()), output, produced, state));
      // Output is cut at the byte, not at a whole tag. With a capacity of 5 the second worker
      // gives "abde<".
      const size_t expected = std::min(full[w].size(), static_cast<size_t>(capacity));
      EXPECT_EQ(full[w].substr(0, expected),
                std::string(reinterpret_cast<char*>(output), static_cast<size_t>(produced)))
          << w << " " << capacity;
      // The area is larger than the largest capacity, so at least 20 guard bytes are checked in
      // each round.
      for (size_t i = static_cast<size_t>(capacity); i < sizeof output; ++i)
        EXPECT_EQ(0xEE, output[i]) << w << " " << capacity;
    }
  }
}

// The calls below form one sequence: the state left by one line is where the next begins, so they
// can't be reordered or dropped singly.
TEST(StripLines, StatesOverLines) {
  int32_t state = MarkupText;
  Byte output[32];
  const auto run = [&](const char* line) {
    int32_t produced = sizeof output;
    StripRubyAndStyleLine(reinterpret_cast<const Byte*>(line),
                          static_cast<int32_t>(std::strlen(line)), output, produced, state);
    return std::string(reinterpret_cast<char*>(output), static_cast<size_t>(produced));
  };
  // The span hides the rest of its line, line end included.
  EXPECT_EQ("a", run("a<span>b\n"));
  EXPECT_EQ(MarkupSpan, state);
  // The word "/span" at the line end already closes the span, but its ">" is still to come, and
  // the tail state waits for it.
  EXPECT_EQ("", run("c</span\n"));
  EXPECT_EQ(MarkupTagTail, state);
  // The pending "x>" is dropped and "d" is text again. The unfinished ruby tag then leaves the
  // same state as the span's end tag, since both are tags whose remainder is dropped.
  EXPECT_EQ("d", run("x>d<ruby"));
  EXPECT_EQ(MarkupTagTail, state);
  // This ">" belongs to the ruby tag and is dropped, while "<p" is copied and leaves the state of
  // a tag that is kept.
  EXPECT_EQ("e<p", run(">e<p"));
  EXPECT_EQ(MarkupTag, state);
  // Here the ">" closes a kept tag, so it is written, unlike the one that began the line before.
  EXPECT_EQ(">", run(">"));
  EXPECT_EQ(MarkupText, state);
}

// Lines over 16383 bytes arrive in chunks; a span or comment goes on from chunk to chunk.
TEST(StripLines, StateAcrossChunksOfALongLine) {
  // The head leaves 6 bytes of the first 16383-byte chunk. "<span>" fills them exactly, and so
  // does "<!-- a", so the second chunk begins inside the span or comment and has to find its end
  // from the carried state alone.
  const std::string head(16377, 'x');
  EXPECT_BYTES_EQ(head + "b\r\n", Convert(342, head + "<span>a</span>b\r\n"));
  EXPECT_BYTES_EQ(head + "b\r\n", Convert(341, head + "<!-- a -->b\r\n"));
}

}  // namespace
}  // namespace morvane
