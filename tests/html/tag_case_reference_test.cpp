// The tag-case worker against its rule written out byte by byte: random markup with the states
// carried from line to line, output areas large enough for whole lines and smaller ones, and
// whole files of long lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html/random_markup.h"
#include "html/tag_case.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

struct CaseStates {
  int32_t markup = MarkupText;
  int32_t attribute = AttributeBetween;
};

// Text and comments are copied; a tag runs from "<" to the next ">" (a "<" inside it is an
// ordinary byte) and each of its bytes goes through the attribute scan, whose name bytes have
// their letters mapped. "<!-" opens a comment where the scan stands between tags, and also at the
// start of a line (after an LF) that a tag goes on into; "-->" closes it. Up to `capacity` bytes
// are written.
std::string ReferenceTagCase(const std::string& line, size_t capacity, bool capitals,
                             CaseStates& s) {
  std::string out;
  const auto map = [capitals](char c) {
    if (capitals && c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (!capitals && c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    return c;
  };
  const auto at = [&line](size_t i, const char* literal) {
    return line.compare(i, 3, literal) == 0;
  };
  size_t i = 0;
  while (i < line.size() && out.size() < capacity) {
    if (at(i, "<!-") && (s.markup != MarkupTag || i == 0 || line[i - 1] == '\n')) {
      s.markup = MarkupComment;
      for (size_t k = 0; k < 3 && i < line.size() && out.size() < capacity; ++k) out += line[i++];
    } else if (s.markup == MarkupComment) {
      if (at(i, "-->")) {
        s.markup = MarkupText;
        for (size_t k = 0; k < 3 && i < line.size() && out.size() < capacity; ++k) out += line[i++];
      } else {
        out += line[i++];
      }
    } else if (s.markup == MarkupTag || line[i] == '<') {
      s.markup = MarkupTag;
      while (i < line.size() && out.size() < capacity) {
        const char c = line[i++];
        if (c == '>') {
          s.markup = MarkupText;
          s.attribute = AttributeBetween;
          out += c;
          break;
        }
        const bool name = StepAttribute(static_cast<Byte>(c), s.attribute) == AttributeByte::Name;
        out += name ? map(c) : c;
        if (c == '\n') break;
      }
    } else {
      out += line[i++];
    }
  }
  return out;
}

std::string TagCase(const std::string& line, int32_t capacity, int32_t mode, CaseStates& s) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  // A copy of exactly the line's bytes, so that a read past them is caught.
  const std::vector<Byte> input(line.begin(), line.end());
  EXPECT_EQ(1, ChangeTagCase(input.data(), static_cast<int32_t>(input.size()), area.data(),
                             produced, mode, s.markup, s.attribute));
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  return std::string(area.begin(), area.begin() + produced);
}

// Dense markup of short tags as pages have it: names with blanks, underscores and digits,
// values now and then (double-quoted ones often), comments, and tags that go on over a line end.
std::string RandomShortTags(std::mt19937& rng, size_t size) {
  static const char* const kPieces[] = {
      "<tr>", "<td>", "</td>", "</TR>", "text ", "Ab9 ", "<a_b c>", "<p\t_q>", "<br />", "< x>",
      "<a b=c>", "<!--", "-->", "<x y", "z\tw>", ">", "<", "\r\n", "<Img ", "src=\"s\"", "'", "\"",
      "<!x>", " ", "<Q R>", "&amp;", "-", "< ", "=", "=x ", "\t", "</ ", "_",
      // double-quoted values right after names, and "=" and quotes elsewhere
      "<a Href=\"Pq\">", "=\"Z\"", "<1=\"Q\">", " = \"v\"", "x=\"a>B\" ", "Ab=\"Cd\" Ef"};
  std::string text;
  while (text.size() < size) text += kPieces[rng() % std::size(kPieces)];
  return text;
}

TEST(ChangeTagCaseAgainstReference, LinesGiveTheBytesOfThePlainRule) {
  std::mt19937 rng(43);
  for (int32_t mode : {311, 312}) {
    CaseStates want;
    CaseStates got;
    for (int round = 0; round < 3000; ++round) {
      const int kind = static_cast<int>(rng() % 3);
      const std::string line = kind == 0   ? test::RandomMarkup(rng, rng() % 300)
                               : kind == 1 ? RandomShortTags(rng, rng() % 120)
                                           : test::RandomLine(rng, test::SourceSet::Sjis, 100);
      const int32_t capacity =
          static_cast<int32_t>(rng() % 2 ? line.size() + 20 : rng() % (line.size() + 2));
      ASSERT_EQ(Hex(ReferenceTagCase(line, static_cast<size_t>(capacity), mode == 311, want)),
                Hex(TagCase(line, capacity, mode, got)))
          << "mode " << mode << " line " << Hex(line) << " capacity " << capacity;
      ASSERT_EQ(want.markup, got.markup) << Hex(line);
      ASSERT_EQ(want.attribute, got.attribute) << Hex(line);
    }
  }
}

// The worker steps through windows of 64 bytes: each piece that the byte steps must take, or that
// the windows take only when all of it is in one, is put at every offset of the first windows,
// after text, inside a tag's name and among its attributes and values, from each state a window
// can begin in, with the line ending just after it or going on.
TEST(ChangeTagCaseAgainstReference, PiecesAtEveryOffsetOfTheWindows) {
  test::ForEachPieceAtTheWindows(
      {"<!-- c -->",   "<!--->",
       "<!-->x-->",    "<!-- <!--><b>-->",
       "<!x>",         "<a b=\"c\">",
       "b=\"c>d\"",    "<a b=c d>",
       "=x=y ",        "=\tx",
       "= \"q\"",      "='q'",
       "b='c' d",      "<x y=\"z\"w=v>",
       "\n<!-- n -->", "\r\n< !-- y>",
       "_a=b\r\n",     "1=\"q\"",
       "\"a\"=b",      "<",
       "< ",           "A\"b"},
      {"x", "<ay", "<a b=\"c", "<a b=c"}, [](const std::string& line) {
        for (const CaseStates start :
             {CaseStates{}, CaseStates{MarkupTag, AttributeBetween},
              CaseStates{MarkupTag, AttributeName}, CaseStates{MarkupTag, AttributeAfterName},
              CaseStates{MarkupTag, AttributeDoubleQuoted},
              CaseStates{MarkupTag, AttributeUnquoted},
              CaseStates{MarkupTag, AttributeAfterEquals}}) {
          for (int32_t mode : {311}) {
            CaseStates want = start, got = start;
            ASSERT_EQ(Hex(ReferenceTagCase(line, line.size(), mode == 311, want)),
                      Hex(TagCase(line, static_cast<int32_t>(line.size()), mode, got)))
                << "mode " << mode << " from " << start.markup << "/" << start.attribute << " on "
                << Hex(line);
            ASSERT_EQ(want.markup, got.markup) << Hex(line);
            ASSERT_EQ(want.attribute, got.attribute) << Hex(line);
          }
        }
      });
}

TEST(ChangeTagCaseAgainstReference, WholeFilesGiveThePlainRuleBytes) {
  std::mt19937 rng(44);
  const std::string text = test::RandomMarkupText(rng, 200000) + RandomShortTags(rng, 50000);
  for (int32_t mode : {311, 312}) {
    std::string want;
    CaseStates s;
    for (const std::string& chunk : test::LineChunks(text))
      want += ReferenceTagCase(chunk, chunk.size(), mode == 311, s);
    ASSERT_TRUE(test::SameBytes(want, test::Convert(mode, text))) << "mode " << mode;
  }
}

}  // namespace
}  // namespace morvane
