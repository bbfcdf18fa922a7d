// Random markup for the differential tests of the HTML workers: tags with attributes and
// values of every quoting, comments, entities, text runs long and short, Shift_JIS text, and
// the odd bytes (lone "<" and ">", CR, NUL) among them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "chars/random_lines.h"

namespace morvane::test {

inline std::string RandomMarkup(std::mt19937& rng, size_t size) {
  static const std::string_view kPieces[] = {"<a href=\"page.html\">",
                                             "</a>",
                                             "<IMG SRC=pic.png>",
                                             "<img src='x.gif' alt=\"a > b\">",
                                             "<td>",
                                             "</td>",
                                             "<tr>",
                                             "<br>",
                                             "<BR/>",
                                             "<p class=x>",
                                             "<!-- note -->",
                                             "<!--",
                                             "-->",
                                             "&amp;",
                                             "&lt;",
                                             "&nbsp;",
                                             "&#65;",
                                             "<span style=\"color: red\">",
                                             "</span>",
                                             "<ruby>",
                                             "<rt>",
                                             "</rt>",
                                             "</ruby>",
                                             "[",
                                             "]",
                                             "<",
                                             ">",
                                             "\"",
                                             "'",
                                             "=",
                                             " ",
                                             "  ",
                                             "\t",
                                             "\r\n",
                                             "\n",
                                             std::string_view("\0", 1),
                                             "<script>",
                                             "</script>",
                                             "<style>",
                                             "</style>",
                                             "<A HREF = \"x\" >",
                                             "<a\nhref=\"y\">",
                                             "style=\"a:b\"",
                                             "<b>",
                                             "</b>",
                                             "<br",
                                             "<br\n",
                                             "< br >",
                                             "<brief>",
                                             "<BR\t",
                                             "<\nbr>",
                                             "<br\r",
                                             "<![CDATA[",
                                             "]]>",
                                             "]>",
                                             "<spanx>",
                                             "</spanner>",
                                             "<rubyist>",
                                             "</ruby >",
                                             "styles=\"x\"",
                                             " STYLE = 'q'",
                                             "</SPAN\r\n>",
                                             "<span>",
                                             "style=v"};
  std::string text;
  while (text.size() < size) {
    const unsigned r = rng() % 10;
    if (r < 5) {
      text += kPieces[rng() % std::size(kPieces)];
    } else if (r < 8) {
      for (unsigned k = rng() % (r == 7 ? 40 : 8); k > 0; --k)
        text += static_cast<char>(0x20 + rng() % 95);
    } else {
      text += RandomLine(rng, SourceSet::Sjis, rng() % 12);
    }
  }
  return text;
}

// A text of about `size` bytes of random markup lines, some longer than one line read.
inline std::string RandomMarkupText(std::mt19937& rng, size_t size) {
  std::string text;
  while (text.size() < size) {
    text += RandomMarkup(rng, rng() % 6 == 0 ? 17000 + rng() % 20000 : rng() % 150);
    text += '\n';
  }
  return text;
}

// Calls `take` with every line that puts one of `pieces` at an offset of the first windows of
// the block steps (every offset below 140 but 9 to 51 of each 64), after a head of that length
// made of a fill and its last byte repeated, the line ending just after the piece or going on.
// Stops at the first line that fails an assertion.
template <class Take>
void ForEachPieceAtTheWindows(std::initializer_list<std::string_view> pieces,
                              std::initializer_list<std::string_view> fills, Take&& take) {
  for (std::string_view piece : pieces) {
    for (std::string_view fill : fills) {
      for (size_t at = 0; at < 140; at += at % 64 == 8 ? 44 : 1) {
        std::string head(fill.substr(0, std::min(at, fill.size())));
        while (head.size() < at) head += fill.back();
        for (const std::string& tail : {std::string(), "z>" + std::string(70, 'w')}) {
          take(head + std::string(piece) + tail);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace morvane::test
