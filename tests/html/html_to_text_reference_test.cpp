// The HTML-to-text worker against its rules written out byte by byte: random markup with tags,
// comments, entities and "br" tags over several lines, output areas large enough to skip the room
// checks and smaller ones, and whole files of long lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "html/html_to_text.h"
#include "html/random_markup.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

bool StartsWith(const std::string& line, size_t at, std::string_view bytes, bool anyCase) {
  if (line.size() - at < bytes.size()) return false;
  for (size_t k = 0; k < bytes.size(); ++k) {
    char c = line[at + k];
    if (anyCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != bytes[k]) return false;
  }
  return true;
}

// After "<": space, tab and LF, then the word up to a space, tab, LF, NUL or ">" is "br".
bool BreakTagAt(const std::string& line, size_t at) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (at < line.size() && blank(line[at])) ++at;
  std::string word;
  while (at < line.size() && !blank(line[at]) && line[at] != '\0' && line[at] != '>')
    word += line[at++];
  return word.size() == 2 && StartsWith(word, 0, "br", true);
}

std::string ReferenceStrip(const std::string& line, size_t capacity, int32_t mode, int32_t& state) {
  static const struct {
    std::string_view name;
    char byte;
  } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&nbsp;", ' '}, {"&amp;", '&'}, {"&quot;", '"'}};
  std::string out;
  size_t i = 0;
  while (i < line.size() && out.size() < capacity) {
    if (StartsWith(line, i, "<!-", false)) state = MarkupComment;
    if (state == MarkupComment) {
      if (StartsWith(line, i, "-->", false)) {
        state = MarkupText;
        i += 3;
      } else {
        ++i;
      }
    } else if (state == MarkupTag) {
      if (line[i++] == '>') state = MarkupText;
    } else if (line[i] == '<') {
      if (mode == 322 && BreakTagAt(line, i + 1)) {
        if (capacity - out.size() < 2) break;
        out += "\r\n";
      }
      state = MarkupTag;
      ++i;
    } else {
      bool decoded = false;
      for (const auto& entity : kEntities) {
        if (line[i] == '&' && StartsWith(line, i, entity.name, true)) {
          out += entity.byte;
          i += entity.name.size();
          decoded = true;
          break;
        }
      }
      if (!decoded) out += line[i++];
    }
  }
  return out;
}

std::string Strip(const std::string& line, int32_t capacity, int32_t mode, int32_t& state) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  EXPECT_EQ(1,
            StripMarkupLine(reinterpret_cast<const Byte*>(line.data()),
                            static_cast<int32_t>(line.size()), area.data(), produced, mode, state));
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  return std::string(area.begin(), area.begin() + produced);
}

TEST(StripMarkupLineAgainstReference, LinesGiveTheBytesAndStatesOfThePlainRules) {
  std::mt19937 rng(51);
  for (int32_t mode : {321, 322}) {
    for (int round = 0; round < 500; ++round) {
      int32_t state = MarkupText, wantState = MarkupText;
      for (int lineNo = 0; lineNo < 4; ++lineNo) {
        const std::string line = test::RandomMarkup(rng, rng() % 200);
        const int32_t capacity =
            static_cast<int32_t>(rng() % 2 ? line.size() + rng() % 3 : rng() % (line.size() + 2));
        const std::string want =
            ReferenceStrip(line, static_cast<size_t>(capacity), mode, wantState);
        ASSERT_EQ(Hex(want), Hex(Strip(line, capacity, mode, state)))
            << mode << " capacity " << capacity << " on " << Hex(line);
        ASSERT_EQ(wantState, state) << mode << " on " << Hex(line);
      }
    }
  }
}

// The worker steps through 64 bytes at a time, and through a copy of a line's last 127 bytes:
// each piece that the byte steps must take is put at every offset of the first windows, after
// text and inside a tag, with the line ending just after it or going on, from text, from inside
// a tag and from inside a comment, with room for the whole line and with less.
TEST(StripMarkupLineAgainstReference, PiecesAtEveryOffsetOfTheWindows) {
  for (int32_t mode : {321, 322}) {
    test::ForEachPieceAtTheWindows(
        {"<!-- c -->", "<!-", "<!", "&amp;", "&LT;", "&gt", "<br>", "< BR>", "<\nbr>", "<b>", "<",
         "-->"},
        {"x", "<ay"}, [&](const std::string& line) {
          for (int32_t start : {int32_t{MarkupText}, int32_t{MarkupTag}, int32_t{MarkupComment}}) {
            for (size_t capacity : {line.size(), line.size() / 2}) {
              int32_t state = start, wantState = start;
              const std::string want = ReferenceStrip(line, capacity, mode, wantState);
              ASSERT_EQ(Hex(want), Hex(Strip(line, static_cast<int32_t>(capacity), mode, state)))
                  << mode << " capacity " << capacity << " from " << start << " on " << Hex(line);
              ASSERT_EQ(wantState, state) << mode << " on " << Hex(line);
            }
          }
        });
  }
}

TEST(StripMarkupLineAgainstReference, WholeFilesGiveThePlainRulesBytes) {
  std::mt19937 rng(52);
  const std::string text = test::RandomMarkupText(rng, 200000);
  for (int32_t mode : {321, 322}) {
    std::string want;
    int32_t state = MarkupText;
    for (const std::string& chunk : test::LineChunks(text)) {
      const std::string out = ReferenceStrip(chunk, 16384, mode, state);
      if (out != "" && out != "\r" && out != "\n" && out != "\r\n") want += out;
    }
    ASSERT_TRUE(test::SameBytes(want, test::Convert(mode, text))) << "mode " << mode;
  }
}

}  // namespace
}  // namespace morvane
