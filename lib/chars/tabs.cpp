// Tab and space conversions, modes 171 to 176: runs of spaces that reach a tab stop to tabs
// (171 to 173) and tabs to spaces (174 to 176), for tab widths 2, 4 and 8.
//
// Bytes: every byte counts one column except a tab (0x09), which moves the column to the next
// multiple of the tab width. A two-byte Shift_JIS character thus counts two columns and a
// half-width katakana one, as on screen; neither a space nor a tab can be part of a two-byte
// character, so no lead bytes are tracked.
//
// State: none between lines; the column starts at 0 with every line read (and every chunk of an
// over-long line), and after every LF, so that a worker may be handed several whole lines at
// once.
#include "chars/tabs.h"

#include <algorithm>
#include <bit>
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
  // Whole widths in `columns` (0 or more), and the columns left over.
  int32_t Whole(int32_t columns) const {
    return mask >= 0 ? columns >> std::countr_zero(static_cast<uint32_t>(width)) : columns / width;
  }
  int32_t Part(int32_t columns) const { return mask >= 0 ? columns & mask : columns % width; }
};

// Sixteen tabs and sixteen spaces, stored as they are.
constexpr Byte kSixteen[2][16] = {
    {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
     '\t'},
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};

// The line loops return 1 with ResultOk when the line is done, and 0 when the output is full.
// They look at the line 64 bytes at a time, as masks of its tabs and spaces, and copy the runs
// between the bytes that change sixteen at a time: the output of a run never lies past its input
// by less than the rest of the line needs, so what such a copy writes past the run is room that
// the rest of the line's output takes anyway. The column is the input position plus what the
// tabs read so far added.

template <bool kChecked>
int SpacesToTabsLoop(const Byte* input, const Byte* end, OutputCursor<kChecked> out,
                     int32_t& produced, TabStops stops) {
  const Byte* copied = input;     // the bytes before it are written
  const Byte* lineStart = input;  // where column 0 is
  int32_t added = 0;
  bool done = true;
  for (const Byte* p = input; p < end && done;) {
    const auto [tabs, spaces, lineFeeds] = MarkBytes<'\t', ' ', '\n'>(input, p, end);
    const int32_t n = static_cast<int32_t>(std::min<ptrdiff_t>(end - p, 64));
    // Tabs are copied as they are: their columns are counted only where a run of spaces needs
    // its column, and at the end of the window for the next one.
    uint64_t uncounted = tabs;
    auto countTabs = [&](uint64_t marks) {
      for (; marks != 0; marks &= marks - 1) {
        const int32_t column =
            static_cast<int32_t>(p + std::countr_zero(marks) - lineStart) + added;
        added += stops.Next(column) - column - 1;
      }
    };
    // A space that another follows (the byte after the window's last included): a single space
    // always stays.
    const uint64_t spaceAfter =
        (spaces >> 1) | (n == 64 && end - p > 64 && p[64] == ' ' ? 1ull << 63 : 0);
    uint64_t runs = (spaces & spaceAfter) | lineFeeds;
    const Byte* next = p + n;
    while (runs != 0) {
      const int i = std::countr_zero(runs);
      const Byte* const q = p + i;
      if (lineFeeds >> i & 1) {
        // A new line: the tabs before it count no more.
        lineStart = q + 1;
        added = 0;
        uncounted &= ~uint64_t{1} << i;
        runs &= runs - 1;
        continue;
      }
      // Every byte left writes one at least.
      if (!out.CopySomeAhead(copied, static_cast<int32_t>(q - copied), end) || out.Full()) {
        done = false;
        break;
      }
      countTabs(uncounted & ((uint64_t{1} << i) - 1));
      uncounted &= ~uint64_t{0} << i;
      int32_t column = static_cast<int32_t>(q - lineStart) + added;
      int32_t count = std::countr_one(spaces >> i);
      if (i + count == n)
        while (q + count < end && q[count] == ' ') ++count;
      copied = q + count;
      const int32_t gap = stops.Next(column) - column;
      // Without room checks, what the spaces become is worked out at once: a space when the next
      // column is a stop, then a tab for each stop the rest reaches, then the spaces that reach
      // none (the next three stores, each of sixteen bytes, lay those out).
      const int32_t lead = gap == 1 ? 1 : 0;
      const int32_t over = count - lead - (lead != 0 ? stops.width : gap);
      const bool reaches = over >= 0 && stops.width > 1;
      const int32_t tabsOut = reaches ? 1 + stops.Whole(over) : 0;
      const int32_t spacesOut = reaches ? stops.Part(over) : count - lead;
      if (!kChecked && tabsOut <= 16 && spacesOut <= 16) {
        Byte* const o = out.At();
        std::memcpy(o, kSixteen[1], 16);
        std::memcpy(o + lead, kSixteen[0], 16);
        std::memcpy(o + lead + tabsOut, kSixteen[1], 16);
        out.MoveTo(o + lead + tabsOut + spacesOut);
      } else {
        for (int32_t left = count; left > 0 && done;) {
          // A tab takes the place of the spaces up to the stop when they all are there and are
          // more than one; spaces that reach no stop stay spaces.
          const int32_t step = stops.Next(column) - column;
          const bool tab = step > 1 && left >= step;
          const int32_t used = tab ? step : (step > 1 ? left : 1);
          done = tab ? out.TryPut('\t') : out.FillSome(' ', used);
          column += used;
          left -= used;
        }
      }
      // Each space counts one column: `added` stays as it was.
      if (!done || i + count >= n) {
        next = std::max(next, copied);
        break;
      }
      runs &= ~uint64_t{0} << (i + count);
    }
    if (next < end) countTabs(uncounted);
    p = next;
  }
  if (done) done = out.CopySomeAhead(copied, static_cast<int32_t>(end - copied), end);
  produced = out.Used();
  return done ? SetResult(ResultOk) : 0;
}

template <bool kChecked>
int TabsToSpacesLoop(const Byte* input, const Byte* end, OutputCursor<kChecked> out,
                     int32_t& produced, TabStops stops) {
  const Byte* copied = input;  // the bytes before it are written
  int32_t added = 0;
  bool done = true;
  const Byte* lineStart = input;  // where column 0 is
  for (const Byte* p = input; p < end && done; p += 64) {
    const auto [tabs, lineFeeds] = MarkBytes<'\t', '\n'>(input, p, end);
    for (uint64_t marks = tabs | lineFeeds; marks != 0; marks &= marks - 1) {
      const int at = std::countr_zero(marks);
      const Byte* const q = p + at;
      if (lineFeeds >> at & 1) {
        lineStart = q + 1;
        added = 0;
        continue;
      }
      const int32_t column = static_cast<int32_t>(q - lineStart) + added;
      const int32_t spaces = stops.Next(column) - column;
      done = out.CopySomeAhead(copied, static_cast<int32_t>(q - copied), end) &&
             out.FillSome(' ', spaces);
      if (!done) break;
      added += spaces - 1;
      copied = q + 1;
    }
  }
  if (done) done = out.CopySomeAhead(copied, static_cast<int32_t>(end - copied), end);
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
  // The output is never longer than the input: a whole line that fits, with room for the
  // sixteen-byte stores past its end, needs no room checks.
  if (capacity - length >= 64)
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
    // Several whole lines a call, with room for the sixteen-byte stores past their output.
    TransformLines(
        pair, kBufferSize + 64,
        [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
          SpacesToTabsLine(line, length, output, produced, tabWidth);
        },
        LineCalls::ManyLines);
  });
}

int ConvertTabsToSpaces(const char* source, const char* destination, int32_t tabWidth) {
  // Room for the whole expansion of a line, however many tabs it holds.
  const int32_t capacity = kLineLimit * std::clamp(tabWidth, 1, kWidestFullExpansion);
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    // Several whole lines a call: no more than 16383 bytes, as a line.
    TransformLines(
        pair, capacity,
        [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
          TabsToSpacesLine(line, length, output, produced, tabWidth);
        },
        LineCalls::ManyLines);
  });
}

}  // namespace morvane
