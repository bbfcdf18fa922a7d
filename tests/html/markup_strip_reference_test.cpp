// The markup strippers, runs and in-place name matches included, against their rules written
// out over strings: random markup with comments, sections, spans, ruby tags and style values
// over several lines, large and small output areas, and whole files of long lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "html/html_to_text.h"
#include "html/markup_strip.h"
#include "html/random_markup.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

constexpr size_t npos = std::string::npos;

bool At(const std::string& s, size_t i, std::string_view bytes) {
  return s.compare(i, bytes.size(), bytes) == 0;
}

bool SameWord(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    char c = word[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[k]) return false;
  }
  return true;
}

// The tag word from `i` on: blanks (space, tab, LF) skipped, then up to a blank; a NUL or a byte
// of `stops` ends the walk. Returns where the walk stopped; `word` gets the word.
size_t WordAt(const std::string& s, size_t i, std::string_view stops, std::string& word) {
  auto stop = [&](char c) { return c == '\0' || stops.find(c) != npos; };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (i < s.size() && !stop(s[i]) && blank(s[i])) ++i;
  word.clear();
  while (i < s.size() && !stop(s[i]) && !blank(s[i])) word += s[i++];
  return i;
}

std::string ReferenceStripComments(const std::string& s, size_t capacity, int32_t& inComment) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (At(s, i, "<!-")) {
      inComment = 1;
      i += 3;
    } else if (inComment != 0) {
      if (At(s, i, "-->")) {
        inComment = 0;
        i += 3;
      } else {
        ++i;
      }
    } else {
      if (out.size() >= capacity) break;
      out += s[i++];
    }
  }
  return out;
}

// After "<": the position after a "/span" tag word that some "<" from `from` on begins, or npos.
size_t SpanEnd(const std::string& s, size_t from) {
  for (size_t lt = s.find('<', from); lt != npos; lt = s.find('<', lt + 1)) {
    std::string word;
    const size_t stop = WordAt(s, lt + 1, ">\r\n", word);
    const size_t begin = stop - word.size();
    if (word.size() >= 5 && SameWord(std::string_view(word).substr(0, 5), "/span") &&
        (begin + 5 == s.size() || std::string_view(" \t>\r\n", 6).find(s[begin + 5]) != npos))
      return begin + 5;
  }
  return npos;
}

std::string ReferenceStripRubyAndStyle(const std::string& s, size_t capacity, int32_t& state) {
  std::string out;
  auto emit = [&](size_t from, size_t to) {
    out += s.substr(from, std::min(to - from, capacity - out.size()));
  };
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  auto closeAt = [&](size_t from) {  // drops up to a ">" here, or from the next line on
    const size_t gt = s.find('>', from);
    state = gt != npos ? MarkupText : MarkupTagTail;
    i = gt != npos ? gt + 1 : s.size();
  };
  while (i < s.size() && out.size() < capacity) {
    if (At(s, i, "<!-") || At(s, i, "<![")) {
      state = MarkupComment;
      i += 3;
      continue;
    }
    std::string word;
    if (state == MarkupComment) {
      if (At(s, i, "-->") || At(s, i, "]>")) {
        i += At(s, i, "-->") ? 3 : 2;
        state = MarkupText;
      } else {
        ++i;
      }
    } else if (state == MarkupTag) {
      if (s[i] == '>') {
        out += s[i++];
        state = MarkupText;
        continue;
      }
      const size_t stop = WordAt(s, i + 1, ">=", word);
      if (s[i] == '=' || !SameWord(word, "style")) {
        emit(i, stop);
        i = stop;
        continue;
      }
      // The style attribute and its value are dropped.
      while (i < s.size() && s[i] != '=' && s[i] != '>') ++i;
      if (i == s.size() || s[i] == '>') continue;
      ++i;
      while (i < s.size() && blank(s[i])) ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const size_t close = s.find(s[i], i + 1);
        if (close == npos) state = s[i] == '"' ? MarkupStyleDoubleQuoted : MarkupStyleSingleQuoted;
        i = close != npos ? close + 1 : s.size();
      } else {
        while (i < s.size() && !blank(s[i]) && s[i] != '>' && s[i] != '\r' && s[i] != '\n') ++i;
      }
    } else if (state == MarkupSpan) {
      const size_t stop = SpanEnd(s, i);
      if (stop != npos) {
        closeAt(stop);
      } else {
        i = s.size();
      }
    } else if (state == MarkupStyleDoubleQuoted || state == MarkupStyleSingleQuoted) {
      const size_t close = s.find(state == MarkupStyleDoubleQuoted ? '"' : '\'', i);
      if (close != npos) state = MarkupTag;
      i = close != npos ? close + 1 : s.size();
    } else if (state == MarkupTagTail) {
      const size_t gt = s.find('>', i);
      if (gt != npos) state = MarkupText;
      i = gt != npos ? gt + 1 : s.size();
    } else if (s[i] != '<') {
      out += s[i++];
    } else {
      state = MarkupTag;
      const size_t stop = WordAt(s, i + 1, ">\r\n", word);
      if (SameWord(word, "span")) {
        const size_t spanEnd = SpanEnd(s, i + 1);
        if (spanEnd != npos) {
          closeAt(spanEnd);
        } else {
          state = MarkupSpan;
          i = s.size();
        }
      } else if (SameWord(word, "ruby") || SameWord(word, "/ruby")) {
        closeAt(stop);
      } else {
        emit(i, stop);
        i = stop;
      }
    }
  }
  return out;
}

std::string RunWorker(int32_t mode, const std::string& line, int32_t capacity, int32_t& state) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  // A copy of exactly the line's bytes, so that a read past them is caught.
  const std::vector<Byte> bytes(line.begin(), line.end());
  const Byte* input = bytes.data();
  const auto length = static_cast<int32_t>(line.size());
  EXPECT_EQ(1, mode == 341 ? StripCommentsLine(input, length, area.data(), produced, state)
                           : StripRubyAndStyleLine(input, length, area.data(), produced, state));
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  return std::string(area.begin(), area.begin() + produced);
}

std::string Reference(int32_t mode, const std::string& line, size_t capacity, int32_t& state) {
  return mode == 341 ? ReferenceStripComments(line, capacity, state)
                     : ReferenceStripRubyAndStyle(line, capacity, state);
}

TEST(MarkupStripAgainstReference, LinesGiveTheBytesAndStatesOfThePlainRules) {
  std::mt19937 rng(61);
  for (int32_t mode : {341, 342}) {
    for (int round = 0; round < 500; ++round) {
      int32_t state = 0, wantState = 0;
      for (int lineNo = 0; lineNo < 4; ++lineNo) {
        const std::string line = test::RandomMarkup(rng, rng() % 200);
        const int32_t capacity =
            static_cast<int32_t>(rng() % 2 ? line.size() + rng() % 3 : rng() % (line.size() + 2));
        const std::string want = Reference(mode, line, static_cast<size_t>(capacity), wantState);
        ASSERT_EQ(Hex(want), Hex(RunWorker(mode, line, capacity, state)))
            << mode << " capacity " << capacity << " on " << Hex(line);
        ASSERT_EQ(wantState, state) << mode << " on " << Hex(line);
      }
    }
  }
}

// The worker steps through 64 bytes at a time, and through a copy of a line's last 127 bytes:
// each piece that the byte steps must take is put at every offset of the first windows, after
// text, inside a tag's name and among its attributes, with the line ending just after it or
// going on, from text and from inside a tag, with room for the whole line and with less.
TEST(MarkupStripAgainstReference, PiecesAtEveryOffsetOfTheWindows) {
  test::ForEachPieceAtTheWindows(
      {"<!-- c -->", "<![x]>", "<span>s</span>", "< SPAN>", "</ruby >", "<RUBY>", " style=\"a\"",
       "\tSTYLE='b'", "=style", "\nstyle=x>", "style=x", "style='a'xstyle=b>", "<!", "<"},
      {"x", "<ay", "<a b"}, [](const std::string& line) {
        for (int32_t start : {int32_t{MarkupText}, int32_t{MarkupTag}}) {
          for (size_t capacity : {line.size(), line.size() / 2}) {
            int32_t state = start, wantState = start;
            const std::string want = Reference(342, line, capacity, wantState);
            ASSERT_EQ(Hex(want), Hex(RunWorker(342, line, static_cast<int32_t>(capacity), state)))
                << "capacity " << capacity << " from " << start << " on " << Hex(line);
            ASSERT_EQ(wantState, state) << Hex(line);
          }
        }
      });
}

// The reference over the lines of `block` (each through its LF, the last one up to the end) one
// at a time, with room for the whole block.
std::string ReferenceOverLines(const std::string& block, int32_t& state) {
  std::string want;
  for (size_t at = 0; at < block.size();) {
    const size_t lf = block.find('\n', at);
    const size_t next = lf == npos ? block.size() : lf + 1;
    want += ReferenceStripRubyAndStyle(block.substr(at, next - at), block.size(), state);
    at = next;
  }
  return want;
}

std::string RunLinesWorker(const std::string& block, int32_t& state) {
  const auto capacity = static_cast<int32_t>(block.size());
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  const std::vector<Byte> input(block.begin(), block.end());
  EXPECT_EQ(1, StripRubyAndStyleLines(input.data(), capacity, area.data(), produced, state));
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  return std::string(area.begin(), area.begin() + produced);
}

// A block of whole lines gives the bytes and state of its lines one a call, while the window
// steps go on over the line ends: each piece at every offset of the first windows with a line
// ending at one of several places before, in or after it, from text and from inside a tag.
TEST(MarkupStripAgainstReference, BlocksOfLinesGiveTheBytesOfTheirLines) {
  test::ForEachPieceAtTheWindows(
      {"<!-- c -->", "<span>s</span>", "</ruby >", "<RUBY>", " style=\"a\"", "\tSTYLE='b'",
       "style=x", "style='a'xstyle=b>", "<!", "<"},
      {"x", "<ay", "<a b"}, [](const std::string& line) {
        for (size_t cut : {1, 62, 63, 64, 100}) {
          if (cut >= line.size()) continue;
          const std::string block = line.substr(0, cut) + "\n" + line.substr(cut);
          for (int32_t start : {int32_t{MarkupText}, int32_t{MarkupTag}}) {
            int32_t state = start, wantState = start;
            const std::string want = ReferenceOverLines(block, wantState);
            ASSERT_EQ(Hex(want), Hex(RunLinesWorker(block, state)))
                << "from " << start << " on " << Hex(block);
            ASSERT_EQ(wantState, state) << Hex(block);
          }
        }
      });
}

TEST(MarkupStripAgainstReference, RandomBlocksOfLinesGiveTheBytesOfTheirLines) {
  std::mt19937 rng(63);
  for (int round = 0; round < 400; ++round) {
    std::string block;
    while (block.size() < 600) block += test::RandomMarkup(rng, rng() % 90) + "\n";
    if (rng() % 2) block.pop_back();  // the last line without its line end
    int32_t state = 0, wantState = 0;
    const std::string want = ReferenceOverLines(block, wantState);
    ASSERT_EQ(Hex(want), Hex(RunLinesWorker(block, state))) << Hex(block);
    ASSERT_EQ(wantState, state) << Hex(block);
  }
}

TEST(MarkupStripAgainstReference, WholeFilesGiveThePlainRulesBytes) {
  std::mt19937 rng(62);
  const std::string text = test::RandomMarkupText(rng, 200000);
  for (int32_t mode : {341, 342}) {
    std::string want;
    int32_t state = 0;
    for (const std::string& chunk : test::LineChunks(text))
      want += Reference(mode, chunk, 16384, state);
    ASSERT_TRUE(test::SameBytes(want, test::Convert(mode, text))) << "mode " << mode;
  }
}

}  // namespace
}  // namespace morvane
