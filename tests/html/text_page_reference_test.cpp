// The text pages against their rules written out byte by byte: the tab expander over random
// lines with every tab width and output areas large and small, and whole files of lines through
// modes 325 and 326.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html/escape.h"
#include "html/random_markup.h"
#include "html/text_page.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

// Up to the first NUL, each tab becomes "&nbsp;" up to the next multiple of the width (columns
// count bytes written, each "&nbsp;" one); every unit only when it fits whole, and the first that
// does not fit ends the line.
std::string ReferenceExpand(const std::string& line, size_t capacity, int32_t width) {
  std::string out;
  size_t column = 0;
  for (char c : line.substr(0, line.find('\0'))) {
    if (c != '\t') {
      if (out.size() + 1 > capacity) break;
      out += c;
      ++column;
      continue;
    }
    const size_t spaces = static_cast<size_t>(width) - column % static_cast<size_t>(width);
    size_t n = 0;
    for (; n < spaces && out.size() + 6 <= capacity; ++n) out += "&nbsp;";
    if (n < spaces) break;
    column += spaces;
  }
  return out;
}

std::string Expand(const std::string& line, int32_t capacity, int32_t width) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 2, 0xEE);
  int32_t produced = capacity;
  EXPECT_EQ(1, ExpandTabs(reinterpret_cast<const Byte*>(line.data()),
                          static_cast<int32_t>(line.size()), area.data(), produced, width));
  EXPECT_EQ(area[static_cast<size_t>(produced)], 0) << "not terminated";
  EXPECT_EQ(area[static_cast<size_t>(capacity) + 1], 0xEE) << "written past the capacity";
  return std::string(area.begin(), area.begin() + produced);
}

// Runs of text of every length between runs of tabs, Shift_JIS and the odd bytes among them.
std::string RandomTabbedLine(std::mt19937& rng, size_t pieces) {
  std::string line;
  for (size_t i = 0; i < pieces; ++i) {
    const size_t size = rng() % 4 == 0 ? rng() % 40 : rng() % 6;
    line += test::RandomLine(rng, test::SourceSet::Sjis, size).substr(0, size);
    line += std::string(rng() % 3, '\t');
  }
  return line;
}

TEST(ExpandTabsAgainstReference, LinesGiveTheBytesOfThePlainRule) {
  std::mt19937 rng(61);
  for (int32_t width : {1, 2, 4, 7, 8}) {
    for (int round = 0; round < 1500; ++round) {
      const std::string line = RandomTabbedLine(rng, rng() % 10);
      const size_t whole = 6 * static_cast<size_t>(width) * line.size();
      const size_t capacity = rng() % 2 ? whole : rng() % (whole + 2);
      ASSERT_EQ(Hex(ReferenceExpand(line, capacity, width)),
                Hex(Expand(line, static_cast<int32_t>(capacity), width)))
          << "capacity " << capacity << " width " << width;
    }
  }
}

// The escaping of the text pages: "<", ">" and "&" as entities.
std::string ReferenceEscape(const std::string& line) {
  std::string out;
  for (char c : line)
    out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return out;
}

TEST(TextPagesAgainstReference, WholeFilesGiveThePlainRuleBytes) {
  std::mt19937 rng(62);
  std::string text;
  while (text.size() < 300000) {
    text += rng() % 2 ? RandomTabbedLine(rng, rng() % 9 == 0 ? 4000 : rng() % 12)
                      : test::RandomMarkup(rng, rng() % 100);
    text += '\n';
  }
  // CR and 0x1A would be taken by the text stream; without them its lines are the chunks.
  std::erase(text, '\r');
  std::erase(text, '\x1a');
  const std::string head = std::string(kPageHead) + std::string(kPageHeadBody);
  std::string pre = head + "<pre>\n", table = head + std::string(kPageTableOpen) + "<tr><td>";
  for (const std::string& chunk : test::LineChunks(text)) {
    const std::string escaped = ReferenceEscape(chunk);
    pre += escaped;
    table += ReferenceExpand(escaped, 24 * escaped.size(), 4) + "<br>";
  }
  pre += "</pre>\n" + std::string(kPageEnd);
  table += std::string(kPageTableClose) + std::string(kPageEnd);
  auto crlf = [](const std::string& page) {
    std::string out;
    for (char c : page) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  ASSERT_TRUE(test::SameBytes(crlf(pre), test::Convert(325, text)));
  ASSERT_TRUE(test::SameBytes(crlf(table), test::Convert(326, text)));
}

}  // namespace
}  // namespace morvane
