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

namespace morvane {
namespace {

// The widest tab whose expansion of a whole line still gets an output area of its own; a wider
// one (no mode uses it) cuts lines that expand beyond that.
constexpr int32_t kWidestFullExpansion = 64;

// The position of the first `b` from `from` on, or `length`.
int32_t Find(const Byte* input, int32_t from, int32_t length, Byte b) {
  const void* hit = std::memchr(input + from, b, static_cast<size_t>(length - from));
  return hit ? static_cast<int32_t>(static_cast<const Byte*>(hit) - input) : length;
}

// Writes `count` bytes of `from`, or as many as fit; false when not all did.
bool CopyBounded(const Byte* from, int32_t count, Byte* output, int32_t capacity, int32_t& n) {
  const int32_t take = std::min(count, capacity - n);
  std::memcpy(output + n, from, static_cast<size_t>(take));
  n += take;
  return take == count;
}

bool FillBounded(Byte b, int32_t count, Byte* output, int32_t capacity, int32_t& n) {
  const int32_t take = std::min(count, capacity - n);
  std::memset(output + n, b, static_cast<size_t>(take));
  n += take;
  return take == count;
}

int32_t NextStop(int32_t column, int32_t tabWidth) {
  return column - column % tabWidth + tabWidth;
}

// The next tab stop after a column, with a mask in place of the division for a width that is a
// power of two (every width the modes use).
struct TabStops {
  int32_t width;
  int32_t mask;  // width - 1 for a power of two, else -1

  explicit TabStops(int32_t w) : width(w), mask((w & (w - 1)) == 0 ? w - 1 : -1) {}
  int32_t Next(int32_t column) const {
    return mask >= 0 ? (column | mask) + 1 : NextStop(column, width);
  }
};

// Writes `count` spaces at `out`; returns the end. Up to eight go in one word store, which may
// leave spaces past them (never past `limit`, the end of the output area).
Byte* PutSpaces(Byte* out, int32_t count, const Byte* limit) {
  if (count <= 8 && limit - out >= 8) {
    std::memcpy(out, "        ", 8);
  } else {
    std::memset(out, ' ', static_cast<size_t>(count));
  }
  return out + count;
}

// The bytes that end a run copied unchanged by SpacesToTabsLine: a tab, and a space that another
// follows (a single space always stays). A space in the last byte of a word ends the run too,
// since the byte after it is not in the word.
uint64_t SpaceRunsAndTabs(uint64_t word) {
  const uint64_t spaces = BytesEqualExactly(word, ' ');
  return BytesEqual(word, '\t') | (spaces & (spaces >> 8)) | (spaces & (kByteHighs << 56));
}

// The fast path of SpacesToTabsLine, while the output has room for the rest of the line (the
// output is never longer than the input): the same bytes without room checks. The column is the
// input position plus what the tabs read so far added.
Byte* SpacesToTabsFast(const Byte* input, const Byte* end, Byte* out, const Byte* limit,
                       TabStops stops) {
  const Byte* p = input;
  int32_t added = 0;
  while (p < end) {
    const Byte* stop = CopyRun(p, end, out, SpaceRunsAndTabs, [end](const Byte* q) {
      return *q == '\t' || (*q == ' ' && q + 1 < end && q[1] == ' ');
    });
    out += stop - p;
    p = stop;
    if (p == end) break;
    int32_t column = static_cast<int32_t>(p - input) + added;
    if (*p == '\t') {
      *out++ = '\t';
      added += stops.Next(column) - column - 1;
      ++p;
      continue;
    }
    int32_t spaces = 1;
    while (p + spaces < end && p[spaces] == ' ') ++spaces;
    p += spaces;
    while (spaces > 0) {
      // The rule of SpacesToTabsLine: a tab for the spaces up to a stop when they all are there
      // and are more than one.
      const int32_t gap = stops.Next(column) - column;
      const bool tab = gap > 1 && spaces >= gap;
      const int32_t used = tab ? gap : (gap > 1 ? spaces : 1);
      if (tab) {
        *out++ = '\t';
      } else {
        out = PutSpaces(out, used, limit);
      }
      column += used;
      spaces -= used;
    }
  }
  return out;
}

// The fast path of TabsToSpacesLine, while the output has room for `width` bytes per input byte.
Byte* TabsToSpacesFast(const Byte* input, const Byte* end, Byte* out, const Byte* limit,
                       TabStops stops) {
  const Byte* p = input;
  int32_t added = 0;
  while (p < end) {
    const Byte* stop = CopyRun(
        p, end, out, [](uint64_t word) { return BytesEqual(word, '\t'); },
        [](const Byte* q) { return *q == '\t'; });
    out += stop - p;
    p = stop;
    if (p == end) break;
    const int32_t column = static_cast<int32_t>(p - input) + added;
    const int32_t spaces = stops.Next(column) - column;
    out = PutSpaces(out, spaces, limit);
    added += spaces - 1;
    ++p;
  }
  return out;
}

}  // namespace

int SpacesToTabsLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                     int32_t tabWidth) {
  const int32_t capacity = std::max(produced, 0);
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const int32_t width = std::max(tabWidth, 1);
  if (capacity >= length) {
    produced = static_cast<int32_t>(
        SpacesToTabsFast(input, input + length, output, output + capacity, TabStops(width)) -
        output);
    return SetResult(ResultOk);
  }
  int32_t n = 0, column = 0, i = 0;
  int32_t nextSpace = Find(input, 0, length, ' '), nextTab = Find(input, 0, length, '\t');
  bool done = true;
  while (i < length && done) {
    if (nextSpace < i) nextSpace = Find(input, i, length, ' ');
    if (nextTab < i) nextTab = Find(input, i, length, '\t');
    const int32_t plainEnd = std::min(nextSpace, nextTab);
    done = CopyBounded(input + i, plainEnd - i, output, capacity, n);
    column += plainEnd - i;
    i = plainEnd;
    if (i == length || !done) break;
    if (input[i] == '\t') {
      done = FillBounded('\t', 1, output, capacity, n);
      column = NextStop(column, width);
      ++i;
      continue;
    }
    int32_t spaces = 0;
    while (i + spaces < length && input[i + spaces] == ' ') ++spaces;
    while (spaces > 0 && done) {
      const int32_t gap = NextStop(column, width) - column;
      // A tab takes the place of the spaces up to the stop when they all are there and are
      // more than one; spaces that reach no stop stay spaces.
      const bool tab = gap > 1 && spaces >= gap;
      const int32_t used = tab ? gap : (gap > 1 ? spaces : 1);
      done = tab ? FillBounded('\t', 1, output, capacity, n)
                 : FillBounded(' ', used, output, capacity, n);
      column += used;
      i += used;
      spaces -= used;
    }
  }
  produced = n;
  return done ? SetResult(ResultOk) : 0;
}

int TabsToSpacesLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                     int32_t tabWidth) {
  const int32_t capacity = std::max(produced, 0);
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const int32_t width = std::max(tabWidth, 1);
  if (static_cast<int64_t>(capacity) >= static_cast<int64_t>(width) * length) {
    produced = static_cast<int32_t>(
        TabsToSpacesFast(input, input + length, output, output + capacity, TabStops(width)) -
        output);
    return SetResult(ResultOk);
  }
  int32_t n = 0, column = 0, i = 0;
  while (i < length) {
    const int32_t run = Find(input, i, length, '\t') - i;
    if (!CopyBounded(input + i, run, output, capacity, n)) break;
    column += run;
    i += run;
    if (i == length) break;
    const int32_t stop = NextStop(column, width);
    if (!FillBounded(' ', stop - column, output, capacity, n)) break;
    column = stop;
    ++i;
  }
  produced = n;
  return i == length ? SetResult(ResultOk) : 0;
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
