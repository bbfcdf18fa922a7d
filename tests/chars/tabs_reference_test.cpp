// The tab and space workers against their rules written out byte by byte, with and without room
// checks: random lines of runs of spaces and tabs among other bytes, every tab width (powers of two
// and others), large and small output areas, and whole files whose lines are cut into
// 16383-byte chunks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chars/random_lines.h"
#include "chars/tabs.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;

struct Outcome {
  std::string output;
  int result = 1;
};

// Writes one byte while it fits; false (and a stopped line) when it does not.
struct Bounded {
  Outcome& got;
  size_t capacity;
  bool Put(char c) {
    if (got.output.size() >= capacity) {
      got.result = 0;
      return false;
    }
    got.output += c;
    return true;
  }
};

int32_t NextStop(int32_t column, int32_t width) {
  return (column / width + 1) * width;
}

Outcome ReferenceSpacesToTabs(const std::string& line, size_t capacity, int32_t tabWidth) {
  const int32_t width = std::max(tabWidth, 1);
  Outcome got;
  Bounded out{got, capacity};
  int32_t column = 0;
  for (size_t i = 0; i < line.size();) {
    const char b = line[i];
    if (b == '\t') {
      if (!out.Put('\t')) break;
      column = NextStop(column, width);
      ++i;
    } else if (b == ' ') {
      const int32_t gap = NextStop(column, width) - column;
      size_t run = 0;
      while (i + run < line.size() && line[i + run] == ' ') ++run;
      if (gap > 1 && run >= static_cast<size_t>(gap)) {
        if (!out.Put('\t')) break;
        column += gap;
        i += static_cast<size_t>(gap);
      } else {
        if (!out.Put(' ')) break;
        ++column;
        ++i;
      }
    } else {
      if (!out.Put(b)) break;
      column = b == '\n' ? 0 : column + 1;
      ++i;
    }
  }
  return got;
}

Outcome ReferenceTabsToSpaces(const std::string& line, size_t capacity, int32_t tabWidth) {
  const int32_t width = std::max(tabWidth, 1);
  Outcome got;
  Bounded out{got, capacity};
  int32_t column = 0;
  for (char b : line) {
    if (b == '\t') {
      const int32_t stop = NextStop(column, width);
      for (; column < stop; ++column)
        if (!out.Put(' ')) return got;
    } else {
      if (!out.Put(b)) return got;
      column = b == '\n' ? 0 : column + 1;
    }
  }
  return got;
}

Outcome RunWorker(bool toTabs, const std::string& line, int32_t capacity, int32_t width) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  const auto* input = reinterpret_cast<const Byte*>(line.data());
  const auto length = static_cast<int32_t>(line.size());
  Outcome got;
  got.result = toTabs ? SpacesToTabsLine(input, length, area.data(), produced, width)
                      : TabsToSpacesLine(input, length, area.data(), produced, width);
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  got.output.assign(reinterpret_cast<const char*>(area.data()), static_cast<size_t>(produced));
  return got;
}

// Lines of words, runs of spaces of every length, tabs, Shift_JIS text and other bytes.
std::string BlankLine(std::mt19937& rng, size_t size) {
  std::string line;
  while (line.size() < size) {
    switch (rng() % 5) {
      case 0:
        line.append(rng() % 12, ' ');
        break;
      case 1:
        line.append(1 + rng() % 3, '\t');
        break;
      case 2:
        line += ' ';
        break;
      case 3:
        line += test::RandomLine(rng, test::SourceSet::Sjis, rng() % 10);
        break;
      default:
        for (unsigned k = rng() % 12; k > 0; --k) line += static_cast<char>('a' + rng() % 26);
        break;
    }
  }
  return line;
}

TEST(TabsReference, LinesGiveTheBytesOfThePlainRules) {
  std::mt19937 rng(8);
  for (int32_t width : {0, 1, 2, 3, 4, 5, 8, 9, 16}) {
    for (int round = 0; round < 300; ++round) {
      const std::string line = BlankLine(rng, rng() % 4 == 0 ? 100 + rng() % 400 : rng() % 60);
      for (bool toTabs : {true, false}) {
        // Room for the whole line, with and without the spare room that lets a worker store
        // sixteen bytes at a time past its output, or less.
        const size_t whole = toTabs ? line.size() : line.size() * std::max(width, 1);
        const unsigned pick = rng() % 3;
        const int32_t capacity = static_cast<int32_t>(pick == 0   ? whole + 64
                                                      : pick == 1 ? whole
                                                                  : rng() % (whole + 2));
        const Outcome want =
            toTabs ? ReferenceSpacesToTabs(line, static_cast<size_t>(capacity), width)
                   : ReferenceTabsToSpaces(line, static_cast<size_t>(capacity), width);
        const Outcome got = RunWorker(toTabs, line, capacity, width);
        ASSERT_EQ(Hex(want.output), Hex(got.output))
            << (toTabs ? "to tabs" : "to spaces") << " width " << width << " capacity " << capacity
            << " on " << Hex(line);
        ASSERT_EQ(want.result, got.result);
      }
    }
  }
}

TEST(TabsReference, WholeFilesCutIntoChunksGiveThePlainRulesBytes) {
  std::mt19937 rng(9);
  std::string text;
  while (text.size() < 150000) {
    text += BlankLine(rng, rng() % 5 == 0 ? 20000 + rng() % 20000 : rng() % 120);
    text += '\n';
  }
  for (int32_t mode = 171; mode <= 176; ++mode) {
    const int32_t width = 2 << (mode - 171) % 3;
    std::string want;
    for (const std::string& chunk : test::LineChunks(text)) {
      want += mode <= 173 ? ReferenceSpacesToTabs(chunk, chunk.size(), width).output
                          : ReferenceTabsToSpaces(chunk, chunk.size() * 8, width).output;
    }
    ASSERT_TRUE(test::SameBytes(want, test::Convert(mode, text))) << "mode " << mode;
  }
}

}  // namespace
}  // namespace morvane
