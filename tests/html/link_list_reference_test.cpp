// The plain link and image lists against the attribute scan alone: every attribute that
// NextTagAttribute hands out over the lines of a random page, listed by its rule, is what the
// modes write, whatever the list loop passes over faster.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "html/link_list.h"
#include "html/random_markup.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane {
namespace {

// The list of mode 353 to 356 of `text` (read as text without CR or 0x1A, so that its lines
// are the line reads of the bytes), each entry ending in CR LF.
std::string ReferenceList(const std::string& text, int32_t mode) {
  const bool links = mode == 353 || mode == 355;
  const bool images = mode != 353;
  ScanName tagName;
  ScanName name;
  ScanValue value;
  int32_t state = ScanText;
  std::string out;
  for (const std::string& chunk : test::LineChunks(text)) {
    const Byte* const begin = reinterpret_cast<const Byte*>(chunk.data());
    const Byte* const end = begin + chunk.size();
    for (const Byte* p = NextTagAttribute(begin, end, tagName, name, value, state); p != nullptr;
         p = NextTagAttribute(p, end, tagName, name, value, state)) {
      if (value.length == 0) continue;
      const bool link = links && tagName.Is("a") && name.Is("href");
      const bool image = images && tagName.Is("img") && name.Is("src") &&
                         (mode != 356 || HasPictureExtension(value));
      if (link || image)
        out += std::string(reinterpret_cast<const char*>(value.bytes),
                           static_cast<size_t>(value.length)) +
               "\r\n";
    }
  }
  return out;
}

// Dense tags as pages have them: rows of cells, links and pictures with and without values,
// comments, and tags that go on over a line end.
std::string RandomListPage(std::mt19937& rng, size_t size) {
  static const char* const kPieces[] = {"<tr>",
                                        "<td>",
                                        "</td>",
                                        "x 1 ",
                                        "<a href=\"p.html\">",
                                        "<A HREF=q>",
                                        "</a>",
                                        "<img src=i.png>",
                                        "<IMG",
                                        " SRC='j.gif'",
                                        ">",
                                        "<",
                                        "=",
                                        "<!-- ",
                                        " -->",
                                        "\n",
                                        "<a b c>",
                                        "<img x=y src=>",
                                        "<br>",
                                        "a=b ",
                                        "\"",
                                        "'",
                                        "<p class=c>",
                                        "<a\nhref=n>",
                                        "<!-->",
                                        "<!->",
                                        "<!---->",
                                        "<!x y=z>",
                                        "!",
                                        "-",
                                        "<a=1 href=2>",
                                        "</a href=c>",
                                        "<_a href=u>",
                                        "<a/ href=v>",
                                        "<a\thref=t>",
                                        "<img src=\"a/long/path/to/a/picture/far/away.png\">",
                                        "<td class=\"a b c d e f g h i j k l m n o p\">"};
  std::string text;
  while (text.size() < size) text += kPieces[rng() % std::size(kPieces)];
  return text;
}

TEST(ListsAgainstTheScan, WholePagesListWhatTheScanHandsOut) {
  std::mt19937 rng(45);
  std::string text = test::RandomMarkupText(rng, 100000) + RandomListPage(rng, 100000);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\x1a'; });
  for (int32_t mode : {353, 354, 355, 356})
    ASSERT_TRUE(test::SameBytes(ReferenceList(text, mode), test::Convert(mode, text)))
        << "mode " << mode;
}

// Comments that open and close among many dashes, where only the byte scan tells where a comment
// ends ("<!-->" does not close the comment it opens, "<!--->" does).
TEST(ListsAgainstTheScan, CommentsAmongDashes) {
  static const char* const kPieces[] = {
      "<!-", "<!--", "-", "--", ">",    "-->",        "<!-->",
      "<!",  "!",    " ", "\n", "<br>", "<a href=x>", "<img src=y.gif>"};
  std::mt19937 rng(46);
  std::string text;
  while (text.size() < 200000) text += kPieces[rng() % std::size(kPieces)];
  for (int32_t mode : {353, 355})
    ASSERT_TRUE(test::SameBytes(ReferenceList(text, mode), test::Convert(mode, text)))
        << "mode " << mode;
}

}  // namespace
}  // namespace morvane
