// Tab and space conversions, modes 171 to 176: runs of spaces that reach a tab stop to tabs
// (171 to 173) and tabs to spaces (174 to 176), for tab widths 2, 4 and 8.
//
// Bytes: every byte counts one column except a tab (0x09), which moves the column to the next
// multiple of the tab width. A two-byte Shift_JIS character thus counts two columns and a
// half-width katakana one, as on screen; neither a space nor a tab can be part of a two-byte
// character, so no lead bytes are tracked.
//
// State: none between lines; the column starts at 0 with every line read (and every chunk of an
// over-long line).
#include "chars/tabs.h"

#include <algorithm>
#include <cstring>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/output_cursor.h"

namespace morvane {
namespace {

// The widest tab whose expansion of a whole line still gets an output area of its own; a wider
// one (no mode uses it) cuts lines that expand beyond that.
constexpr int32_t kWidestFullExpansion = 64;

// The next tab stop after a column, with a mask in place of the division for a width that is a
// power of two (every width the modes use).
struct TabStops {
  int32_t width;
  int32_t mask;  // width - 1 for a power of two, else -1

  explicit TabStops(int32_t w) : width(w), mask((w & (w - 1)) == 0 ? w - 1 : -1) {}
  int32_t Next(int32_t column) const {
    return mask >= 0 ? (column | mask) + 1 : column - column % width + width;
  }
};

// The bytes that end a run copied unchanged by SpacesToTabsLine: a tab, and a space that another
// follows (a single space always stays). A space in the last byte of a word ends the run too,
// since the byte after it is not in the word.
uint64_t SpaceRunsAndTabs(uint64_t word) {
  const uint64_t spaces = BytesEqualExactly(word, ' ');
  return BytesEqual(word, '\t') | (spaces & (spaces >> 8)) | (spaces & (kByteHighs << 56));
}

uint64_t Tabs(uint64_t word) {
  return BytesEqual(word, '\t');
}
bool IsTab(const Byte* p) {
  return *p == '\t';
}

// The line loops return 1 with ResultOk when the line is done, and 0 when the output is full.
// The column is the input position plus what the tabs read so far added.

template <bool kChecked>
int SpacesToTabsLoop(const Byte* input, const Byte* end, OutputCursor<kChecked> out,
                     int32_t& produced, TabStops stops) {
  const Byte* p = input;
  int32_t added = 0;
  bool done = true;
  while (p < end) {
    p = out.CopyRun(p, end, SpaceRunsAndTabs, [end](const Byte* q) {
      return *q == '\t' || (*q == ' ' && q + 1 < end && q[1] == ' ');
    });
    if (p == end) break;
    // Every byte left writes one at least.
    if (out.Full()) {
      done = false;
      break;
    }
    int32_t column = static_cast<int32_t>(p - input) + added;
    if (*p == '\t') {
      out.Put('\t');
      added += stops.Next(column) - column - 1;
      ++p;
      continue;
    }
    int32_t spaces = 1;
    while (p + spaces < end && p[spaces] == ' ') ++spaces;
    p += spaces;
    while (spaces > 0 && done) {
      // A tab takes the place of the spaces up to the stop when they all are there and are more
      // than one; spaces that reach no stop stay spaces.
      const int32_t gap = stops.Next(column) - column;
      const bool tab = gap > 1 && spaces >= gap;
      const int32_t used = tab ? gap : (gap > 1 ? spaces : 1);
      done = tab ? out.TryPut('\t') : out.FillSome(' ', used);
      column += used;
      spaces -= used;
    }
    // Each space counts one column: `added` stays as it was.
  }
  produced = out.Used();
  return done ? SetResult(ResultOk) : 0;
}

template <bool kChecked>
int TabsToSpacesLoop(const Byte* input, const Byte* end, OutputCursor<kChecked> out,
                     int32_t& produced, TabStops stops) {
  const Byte* p = input;
  int32_t added = 0;
  bool done = true;
  while (p < end) {
    p = out.CopyRun(p, end, Tabs, IsTab);
    if (p == end) break;
    if (!IsTab(p)) {  // the run was cut
      done = false;
      break;
    }
    const int32_t column = static_cast<int32_t>(p - input) + added;
    const int32_t spaces = stops.Next(column) - column;
    done = out.FillSome(' ', spaces);
    if (!done) break;
    added += spaces - 1;
    ++p;
  }
  produced = out.Used();
  return done ? SetResult(ResultOk) : 0;
}

}  // namespace

int SpacesToTabsLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                     int32_t tabWidth) {
  const int32_t capacity = std::max(produced, 0);
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const TabStops stops(std::max(tabWidth, 1));
  // The output is never longer than the input: a whole line that fits needs no room checks.
  if (capacity >= length)
    return SpacesToTabsLoop(input, input + length, OutputCursor<false>(output, capacity), produced,
                            stops);
  return SpacesToTabsLoop(input, input + length, OutputCursor<true>(output, capacity), produced,
                          stops);
}

int TabsToSpacesLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                     int32_t tabWidth) {
  const int32_t capacity = std::max(produced, 0);
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const int32_t width = std::max(tabWidth, 1);
  // At most `width` bytes for each input byte.
  if (static_cast<int64_t>(capacity) >= static_cast<int64_t>(width) * length)
    return TabsToSpacesLoop(input, input + length, OutputCursor<false>(output, capacity), produced,
                            TabStops(width));
  return TabsToSpacesLoop(input, input + length, OutputCursor<true>(output, capacity), produced,
                          TabStops(width));
}

int ConvertSpacesToTabs(const char* source, const char* destination, int32_t tabWidth) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    TransformLines(pair, kBufferSize,
                   [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
                     SpacesToTabsLine(line, length, output, produced, tabWidth);
                   });
  });
}

int ConvertTabsToSpaces(const char* source, const char* destination, int32_t tabWidth) {
  // Room for the whole expansion of a line, however many tabs it holds.
  const int32_t capacity = kLineLimit * std::clamp(tabWidth, 1, kWidestFullExpansion);
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    TransformLines(pair, capacity,
                   [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
                     TabsToSpacesLine(line, length, output, produced, tabWidth);
                   });
  });
}

}  // namespace morvane
