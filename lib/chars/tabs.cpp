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
// power of two (every width the modes use). The widths of the modes (2, 4 and 8) are known at
// compile time as kWidth, which folds the masks into the loops; kWidth 0 takes any width.
template <int32_t kWidth>
class TabStops {
 public:
  explicit TabStops(int32_t w = kWidth) : width_(w), mask_((w & (w - 1)) == 0 ? w - 1 : -1) {}
  int32_t Width() const { return kWidth != 0 ? kWidth : width_; }
  int32_t Next(int32_t column) const {
    return Mask() >= 0 ? (column | Mask()) + 1 : column - column % Width() + Width();
  }
  // Whole widths in `columns` (0 or more), and the columns left over.
  int32_t Whole(int32_t columns) const {
    return Mask() >= 0 ? columns >> std::countr_zero(static_cast<uint32_t>(Width()))
                       : columns / Width();
  }
  int32_t Part(int32_t columns) const { return Mask() >= 0 ? columns & Mask() : columns % Width(); }

 private:
  // Width() - 1 for a power of two, else -1.
  int32_t Mask() const {
    if constexpr (kWidth != 0) return (kWidth & (kWidth - 1)) == 0 ? kWidth - 1 : -1;
    return mask_;
  }
  int32_t width_;
  int32_t mask_;
};

// Calls `loop(stops)` with the stops of `width` (at least 1), of a width known at compile time
// where it is one of the modes'.
template <class Loop>
int WithTabStops(int32_t width, Loop&& loop) {
  switch (width) {
    case 2:
      return loop(TabStops<2>());
    case 4:
      return loop(TabStops<4>());
    case 8:
      return loop(TabStops<8>());
    default:
      return loop(TabStops<0>(width));
  }
}

// Sixteen tabs and sixteen spaces, stored as they are.
constexpr Byte kSixteen[2][16] = {
    {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
     '\t'},
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};

// The line loops return 1 with ResultOk when the line is done, and 0 when the output is full.
// They look at the line 64 bytes at a time, as masks of its tabs, spaces and line feeds (found
// for all its whole windows at once).
//
// Columns: a tab moves to a multiple of the width, as does a line feed (to column 0), so a byte's
// column is, up to a multiple of the width, the bytes since the last tab or line feed before it,
// which is all that the tab stops ask. The loops keep `ref`, the offset just past the last of
// them; the ones between the last place looked at and the next are found in the masks, so that
// neither a tab nor a new line costs a step of its own.
//
// Without room checks, each window that has 64 more bytes after it is written by whole stores,
// with no branch on where its runs end: its bytes from where the last run changed go out where
// they belong at the window's start, then each run that changes gets what it becomes, and the 64
// bytes after the run go out after it. Each byte before the output's end is thus written last by
// a store that puts it in its place; the stores past the end are written over later, or left
// unused. Near the end of the input (and with room checks) the bytes are copied exactly.

// The offset of the lowest set bit of `marks`, which has one.
[[gnu::always_inline]] inline int LowestMark(uint64_t marks) {
  return __builtin_ctzll(marks);
}

// Where the stores of the windows have written the bytes before `written` where they belong, the
// cursor moves over those past `copied`, so that the exact copies go on from there.
template <bool kChecked>
[[gnu::always_inline]] inline void SkipWritten(OutputCursor<kChecked>& out, const Byte*& copied,
                                               const Byte* written) {
  if (written > copied) {
    out.MoveTo(out.At() + (written - copied));
    copied = written;
  }
}

template <bool kChecked, int32_t kWidth>
int SpacesToTabsLoop(const Byte* input, const Byte* end, OutputCursor<kChecked> out,
                     int32_t& produced, TabStops<kWidth> stops) {
  const Byte* copied = input;   // the bytes before it are written
  const Byte* written = input;  // the bytes before it are written where they belong
  ptrdiff_t ref = 0;
  bool done = true;
  std::array<uint64_t, 3> windowMarks[kMarkedWindows];
  const ptrdiff_t marked = MarkWindows<'\t', ' ', '\n'>(input, end, windowMarks);
  // The spaces at the start of a window that a run from before it has taken.
  uint64_t taken = 0;
  for (ptrdiff_t offset = 0, next = 0; offset < end - input && done; offset = next) {
    const Byte* const p = input + offset;
    next = offset + 64;
    const auto [tabs, spaces, lineFeeds] = (offset >> 6) < marked
                                               ? windowMarks[offset >> 6]
                                               : MarkBytes<'\t', ' ', '\n'>(input, p, end);
    const uint64_t resets = tabs | lineFeeds;
    // A space that another follows (the byte after the window's last included) starts a run
    // where no space comes before it: a single space always stays. A run that goes on past the
    // window is taken whole, and the windows after it go on from its end. (A run that reaches
    // the end of the last window, of fewer bytes, ends there.)
    const uint64_t spaceAfter = (spaces >> 1) | (end - p > 64 && p[64] == ' ' ? 1ull << 63 : 0);
    uint64_t starts = spaces & spaceAfter & ~(spaces << 1) & ~taken;
    taken = 0;
    // Every store of the window reads no more than 64 bytes from a place within it.
    const bool roomy = !kChecked && end - p >= 2 * 64;
    if (roomy) [[likely]] {
      const Byte* const from = std::max(p, copied);
      std::memcpy(out.At() + (from - copied), from, 64);
      written = from + 64;
    } else {
      SkipWritten(out, copied, written);
    }
    for (; starts != 0; starts &= starts - 1) {
      const int i = LowestMark(starts);
      const Byte* const q = p + i;
      int32_t count = std::countr_one(spaces >> i);
      if (i + count == 64) count = static_cast<int32_t>(FindNoneOf<' '>(q + count, end) - q);
      int32_t column = static_cast<int32_t>(
          offset + i - PastLastMark(resets & (starts - 1) & ~starts, offset, ref));
      // Without room checks, what the spaces become is worked out at once: past the stops that
      // the run reaches go tabs, one for each, after a space where the first stop is one column
      // on, then the spaces that reach none; of a run that reaches no stop, every space stays.
      // The next three stores, each of sixteen bytes, lay those out: the last puts spaces over
      // the tabs where there are none. Only the column within its width matters.
      const int32_t within = stops.Part(column);
      const int32_t last = within + count;
      const int32_t tabsOut = stops.Width() > 1 ? stops.Whole(last) - stops.Whole(within + 1) : 0;
      const int32_t lead = within + 1 == stops.Width() ? 1 : 0;
      // (A mask in place of a branch, whose outcome the runs of a text leave hard to foresee.)
      const int32_t reaches = -static_cast<int32_t>(tabsOut > 0);
      const int32_t length = count + ((lead + tabsOut + stops.Part(last) - count) & reaches);
      if (!kChecked && count <= 16) {
        Byte* o = out.At();
        if (roomy) [[likely]] {
          o += q - copied;
        } else {
          CopyAhead(o, copied, q - copied, end);
          o += q - copied;
        }
        std::memcpy(o, kSixteen[1], 16);
        std::memcpy(o + lead, kSixteen[0], 16);
        std::memcpy(o + lead + tabsOut, kSixteen[1], 16);
        out.MoveTo(o + length);
      } else {
        // Every byte left writes one at least.
        done = out.CopySomeAhead(copied, static_cast<int32_t>(q - copied), end) && !out.Full();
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
      copied = q + count;
      // The bytes after the run move: the next 64 go where they now belong.
      written = copied;
      if (roomy && end - copied >= 64) [[likely]] {
        std::memcpy(out.At(), copied, 64);
        written = copied + 64;
      }
      if (!done) break;
      if (i + count >= 64) {
        // The run went on to the window's end, or past it: the window where it ends is next,
        // with the spaces before its end taken.
        const ptrdiff_t past = copied - input;
        next = past & ~ptrdiff_t{63};
        taken = (uint64_t{1} << (past & 63)) - 1;
        break;
      }
    }
    // The next window's columns go from the last tab or line feed of this one: a run that went
    // on past it has none after it.
    ref = PastLastMark(resets, offset, ref);
  }
  SkipWritten(out, copied, written);
  if (done) done = out.CopySomeAhead(copied, static_cast<int32_t>(end - copied), end);
  produced = out.Used();
  return done ? SetResult(ResultOk) : 0;
}

// Without room checks, each window of 64 bytes that has 64 more after it is written by whole
// stores, with no branch on where its runs end: its 64 bytes go out where they belong at the
// window's start, then each group of tabs side by side gets 32 spaces (sixteen at a time past them
// for a group that needs more), of which the next store keeps those the group needs, and the 64
// bytes after the group go out after them. Each byte before the output's end is thus written last
// by a store that puts it in its place; the stores past the end are written over later, or left
// unused. Near the end of the input (and with room checks) the runs are copied exactly. The area
// has 32 bytes of room past the largest output for the sixteen-byte stores of those runs.
constexpr int32_t kExpansionSlack = 32;

template <bool kChecked, int32_t kWidth>
int TabsToSpacesLoop(const Byte* input, const Byte* end, OutputCursor<kChecked> out,
                     int32_t& produced, TabStops<kWidth> stops) {
  const Byte* copied = input;   // the bytes before it are written
  const Byte* written = input;  // the bytes before it are written where they belong, past copied
  ptrdiff_t ref = 0;
  bool done = true;
  // The masks of the whole windows are found first, all at once.
  std::array<uint64_t, 2> windowMarks[kMarkedWindows];
  const ptrdiff_t marked = MarkWindows<'\t', '\n'>(input, end, windowMarks);
  for (const Byte* p = input; p < end && done; p += 64) {
    const ptrdiff_t offset = p - input;
    const auto [tabs, lineFeeds] =
        (offset >> 6) < marked ? windowMarks[offset >> 6] : MarkBytes<'\t', '\n'>(input, p, end);
    // Every store of the window reads no more than 64 bytes from a place within it.
    const bool roomy = !kChecked && end - p >= 2 * 64;
    if (roomy) [[likely]] {
      // The window's bytes before its first group, or all of them, where the run they are in goes.
      std::memcpy(out.At() + (p - copied), p, 64);
      written = p + 64;
    } else if (written > copied) {
      // The runs are copied exactly from here on, from where the stores left off.
      out.MoveTo(out.At() + (written - copied));
      copied = written;
    }
    // Each step takes the lowest group of tabs, from its first tab to its last (a group that goes
    // on past the window ends with it, and the next window goes on from its column). Its column
    // goes from the last tab or line feed before it.
    const uint64_t resets = tabs | lineFeeds;
    uint64_t firsts = tabs & ~(tabs << 1);
    uint64_t lasts = tabs & ~(tabs >> 1);
    for (; firsts != 0; firsts &= firsts - 1, lasts &= lasts - 1) {
      const int at = LowestMark(firsts);
      const int group = LowestMark(lasts) + 1 - at;
      const Byte* const q = p + at;
      const uint64_t before = resets & ((firsts & (0 - firsts)) - 1);
      const int32_t column = static_cast<int32_t>(offset + at - PastLastMark(before, offset, ref));
      // The first tab goes to the next stop, each other one a whole width on.
      const int32_t spaces = group * stops.Width() - stops.Part(column);
      if (roomy) [[likely]] {
        Byte* const o = out.At() + (q - copied);
        std::memcpy(o, kSixteen[1], 16);
        std::memcpy(o + 16, kSixteen[1], 16);
        for (int32_t more = 32; more < spaces; more += 16) std::memcpy(o + more, kSixteen[1], 16);
        out.MoveTo(o + spaces);
        std::memcpy(o + spaces, q + group, 64);
      } else {
        done = out.CopySomeAhead(copied, static_cast<int32_t>(q - copied), end) &&
               out.FillSome(' ', spaces);
        if (!done) break;
      }
      copied = q + group;
    }
    ref = PastLastMark(resets, offset, ref);
  }
  if (done && written > copied) {
    out.MoveTo(out.At() + (written - copied));
    copied = written;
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
  return WithTabStops(std::max(tabWidth, 1), [&](auto stops) {
    // The output is never longer than the input: a whole line that fits, with room for the
    // sixteen-byte stores past its end, needs no room checks.
    if (capacity - length >= 64)
      return SpacesToTabsLoop(input, input + length, OutputCursor<false>(output, capacity),
                              produced, stops);
    return SpacesToTabsLoop(input, input + length, OutputCursor<true>(output, capacity), produced,
                            stops);
  });
}

int TabsToSpacesLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                     int32_t tabWidth) {
  const int32_t capacity = std::max(produced, 0);
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const int32_t width = std::max(tabWidth, 1);
  return WithTabStops(width, [&](auto stops) {
    // At most `width` bytes for each input byte, and the room the whole stores need past them.
    if (static_cast<int64_t>(capacity) >= static_cast<int64_t>(width) * length + kExpansionSlack)
      return TabsToSpacesLoop(input, input + length, OutputCursor<false>(output, capacity),
                              produced, stops);
    return TabsToSpacesLoop(input, input + length, OutputCursor<true>(output, capacity), produced,
                            stops);
  });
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
  // Room for the whole expansion of a line, however many tabs it holds, and for the stores past
  // it that spare the room checks.
  const int32_t capacity =
      kLineLimit * std::clamp(tabWidth, 1, kWidestFullExpansion) + kExpansionSlack;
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
