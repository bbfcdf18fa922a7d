// HTML to plain text (modes 321 and 322). Every byte the scanner looks for ("<", ">", "!", "-",
// "&", ";") lies below 0x40 and so is never the second byte of a Shift_JIS character: the scan
// works byte by byte. The state carried from line to line is the MarkupState: text, inside a tag
// (dropped up to its ">"), inside a comment (dropped up to "-->"). "<!-" opens a comment in every
// state, also inside a tag or a comment. Line ends pass through byte for byte; a line left with
// nothing but its line end is not written.
#include "html/html_to_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/output_cursor.h"
#include "core/simd.h"
#include "html/markup_blocks.h"
#include "html/markup_names.h"

namespace morvane {
namespace {

struct Entity {
  const char* name;  // in small letters
  int32_t length;
  Byte byte;
};

// Tried in this order at every text position.
constexpr std::array<Entity, 5> kEntities{{
    {"&lt;", 4, '<'},
    {"&gt;", 4, '>'},
    {"&nbsp;", 6, ' '},
    {"&amp;", 5, '&'},
    {"&quot;", 6, '"'},
}};

// The entity that begins at `p`, or null.
const Entity* EntityAt(const Byte* p, const Byte* end) {
  for (const Entity& entity : kEntities) {
    if (end - p < entity.length) continue;
    int32_t i = 0;
    while (i < entity.length && ToSmall(p[i]) == static_cast<Byte>(entity.name[i])) ++i;
    if (i == entity.length) return &entity;
  }
  return nullptr;
}

// A line whose whole output is nothing, "\r", "\n" or "\r\n" is not written.
bool IsEmptyLine(const Byte* output, int32_t produced) {
  if (produced == 0) return true;
  if (produced == 1) return output[0] == '\r' || output[0] == '\n';
  return produced == 2 && output[0] == '\r' && output[1] == '\n';
}

uint64_t TagEnds(uint64_t word) {
  return BytesEqual(word, '>') | BytesEqual(word, '<');
}
uint64_t Dashes(uint64_t word) {
  return BytesEqual(word, '-');
}
uint64_t TextEnds(uint64_t word) {
  return BytesEqual(word, '<') | BytesEqual(word, '&');
}

// CommentOpensAt for a `p` known to hold "<".
bool CommentOpensAfterLt(const Byte* p, const Byte* end) {
  return end - p >= 3 && p[1] == '!' && p[2] == '-';
}

// True when the tag that opens at `p` ("<") is a "br" tag. The same test as ReadTagWord with
// the stop set ">" and TagWordIs "br", without copying the word: after any space, tab and LF,
// the letters b and r and nothing more of the word.
bool BreakTagAt(const Byte* p, const Byte* end) {
  ++p;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
  if (end - p < 2 || ToSmall(p[0]) != 'b' || ToSmall(p[1]) != 'r') return false;
  p += 2;
  return p == end || *p == 0 || *p == '>' || *p == ' ' || *p == '\t' || *p == '\n';
}

// The window step of StripMarkupLine: writes the text of the `count` (1 to 64) bytes of the window
// at `place` to `out` (128 bytes of room) up to the first byte that the byte steps must take,
// moves the state on to there, and returns how many bytes it took (`count` when it took them
// all). The steps take a "<" that a "!" follows (a comment may open there; `next` is the byte
// after the window, `hasNext` whether there is one), an "&" in text, and (with `breaks`, for mode
// 322) a "<" in text before a byte that could begin a "br" tag. Up to there, every "<" enters a
// tag (or stays in one) and every ">" leaves it (or is text). The runs of text go as stores of 32
// bytes where so many can be read.
template <class Block>
[[gnu::always_inline]] inline int32_t TextOfWindow(const WindowPlace& place, int32_t count,
                                                   bool hasNext, Byte next, bool breaks, Byte*& out,
                                                   int32_t& state) {
  const PlacedWindow<Block> window(place, count);
  const bool inTag = state == MarkupTag;
  const uint64_t lt = window.Equal('<');
  const uint64_t after = InsideTagAfter(lt, window.Equal('>'), inTag);
  const uint64_t before = (after << 1) | (inTag ? 1 : 0);
  const uint64_t atEnd = hasNext ? uint64_t{1} << 63 : 0;
  uint64_t stops =
      (lt & ((window.Equal('!') >> 1) | (next == '!' ? atEnd : 0))) | (window.Equal('&') & ~before);
  if (breaks) {
    const auto mayBreak = [](Byte c) {
      return c == 'b' || c == 'B' || c == ' ' || c == '\t' || c == '\n';
    };
    const uint64_t follow = window.Equal('b') | window.Equal('B') | window.Equal(' ') |
                            window.Equal('\t') | window.Equal('\n');
    stops |= lt & ~before & ((follow >> 1) | (mayBreak(next) ? atEnd : 0));
  }
  const int32_t stop = window.First(stops);
  uint64_t text = window.Valid() & ~before & ~lt & FirstWindowBytes(stop);
  Byte* at = out;
#if MORVANE_HAVE_AVX2
  if constexpr (Block::kPacks) {
    at = PackBytes(place.load, text << place.shift, at);
  } else
#endif
  {
    while (text != 0) {
      const int start = std::countr_zero(text);
      const int length = std::countr_zero(~(text >> start));
      CopyRunBefore<Block>(at, place.bytes + start, length, place.readable);
      at += length;
      text &= text + (text & (~text + 1));  // the lowest run cleared
    }
  }
  out = at;
  if (stop > 0) state = ((after >> (stop - 1)) & 1) != 0 ? MarkupTag : MarkupText;
  return stop;
}

// The one loop of StripMarkupLine, from `p` to `end` into `out`. Dropped tags and comments are
// skipped, and text copied, up to the next byte that matters there. Checked, it stops (leaving the
// state as it stands) as soon as the output is full, or where a "br" tag's CR LF would not fit;
// unchecked (the output has room for the whole line, which the output never exceeds) it makes no
// room tests.
template <class Block, bool kChecked>
void StripMarkup(const Byte* p, const Byte* end, OutputCursor<kChecked>& out, int32_t mode,
                 int32_t& markupState) {
  int32_t state = markupState;
  // After a window that masks cannot take whole, the byte steps take its bytes up to the one they
  // must look at before windows are tried again.
  const Byte* blocksFrom = p;
  WindowPlaces places(p, end);
  while (p < end) {
    if (out.Full()) break;
    if (p >= blocksFrom && state != MarkupComment && out.Room() >= 2 * kMarkupWindowSize) {
      const int32_t left = static_cast<int32_t>(end - p);
      const int32_t count = WindowCount(left);
      const bool hasNext = left > kMarkupWindowSize;
      Byte* at = out.At();
      const int32_t taken = TextOfWindow<Block>(places.At(p), count, hasNext,
                                                hasNext ? p[count] : 0, mode == 322, at, state);
      out.MoveTo(at);
      if (taken < count) blocksFrom = p + taken + 1;
      p += taken;
      if (taken > 0) continue;
    }
    if (state == MarkupComment) {
      // "<!-" inside a comment changes nothing: only "-->" matters.
      p = FindShortRunEnd(p, end, Dashes, [](const Byte* q) { return *q == '-'; });
      if (p == end) break;
      if (CommentClosesAt(p, end)) {
        state = MarkupText;
        p += 3;
      } else {
        ++p;
      }
    } else if (state == MarkupTag) {
      p = FindShortRunEnd(p, end, TagEnds, [](const Byte* q) { return *q == '>' || *q == '<'; });
      if (p == end) break;
      if (*p == '<' && CommentOpensAfterLt(p, end)) {
        state = MarkupComment;
      } else if (*p == '>') {
        state = MarkupText;
      }
      ++p;  // "<!-" is looked at from its "!" on, as inside a comment
    } else {
      const Byte* const runEnd = p + out.Take(static_cast<int32_t>(end - p));
      const Byte* stop = CopyShortRun(p, runEnd, out.At(), TextEnds,
                                      [](const Byte* q) { return *q == '<' || *q == '&'; });
      out.MoveTo(out.At() + (stop - p));
      p = stop;
      if (p == end || out.Full()) break;
      if (*p == '&') {
        if (const Entity* entity = EntityAt(p, end)) {
          out.Put(entity->byte);
          p += entity->length;
        } else {
          out.Put(*p++);
        }
      } else if (CommentOpensAfterLt(p, end)) {
        state = MarkupComment;
        ++p;
      } else {
        if (mode == 322 && BreakTagAt(p, end)) {
          if (!out.Fits(2)) break;
          out.Put('\r');
          out.Put('\n');
        }
        state = MarkupTag;
        ++p;
      }
    }
  }
  markupState = state;
}

// StripMarkupLine on blocks of the kind `Block`.
template <class Block>
int StripMarkupWith(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                    int32_t mode, int32_t& markupState) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  if (capacity >= length) {
    OutputCursor<false> out(output, capacity);
    StripMarkup<Block>(input, input + length, out, mode, markupState);
    produced = out.Used();
  } else {
    OutputCursor<true> out(output, capacity);
    StripMarkup<Block>(input, input + length, out, mode, markupState);
    produced = out.Used();
  }
  return SetResult(ResultOk);
}

// The lines of a block of whole lines (each up to and including its LF, the last one up to the
// block's end) one by one through the loop of StripMarkupLine, into `output`, which has room for
// `capacity` (at least the block's length); a line whose output IsEmptyLine tells is left out.
// Returns how many bytes were written.
template <class Block>
int32_t StripLinesWith(const Byte* input, int32_t length, Byte* output, int32_t capacity,
                       int32_t mode, int32_t& markupState) {
  const Byte* p = input;
  const Byte* const end = input + length;
  Byte* at = output;
  while (p < end) {
    const auto* lineFeed =
        static_cast<const Byte*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const Byte* const lineEnd = lineFeed != nullptr ? lineFeed + 1 : end;
    OutputCursor<false> out(at, static_cast<int32_t>(output + capacity - at));
    StripMarkup<Block>(p, lineEnd, out, mode, markupState);
    if (!IsEmptyLine(at, out.Used())) at += out.Used();
    p = lineEnd;
  }
  return static_cast<int32_t>(at - output);
}

#if MORVANE_HAVE_AVX2
MORVANE_AVX2 [[gnu::flatten]] int StripMarkupAvx2(const Byte* input, int32_t length, Byte* output,
                                                  int32_t& produced, int32_t mode,
                                                  int32_t& markupState) {
  return StripMarkupWith<WideMarkupBlock>(input, length, output, produced, mode, markupState);
}

MORVANE_AVX2 [[gnu::flatten]] int32_t StripLinesAvx2(const Byte* input, int32_t length,
                                                     Byte* output, int32_t capacity, int32_t mode,
                                                     int32_t& markupState) {
  return StripLinesWith<WideMarkupBlock>(input, length, output, capacity, mode, markupState);
}
#endif

int32_t StripLines(const Byte* input, int32_t length, Byte* output, int32_t capacity, int32_t mode,
                   int32_t& markupState) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return StripLinesAvx2(input, length, output, capacity, mode, markupState);
#endif
  return StripLinesWith<MarkupBlock>(input, length, output, capacity, mode, markupState);
}

}  // namespace

int StripMarkupLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                    int32_t mode, int32_t& markupState) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return StripMarkupAvx2(input, length, output, produced, mode, markupState);
#endif
  return StripMarkupWith<MarkupBlock>(input, length, output, produced, mode, markupState);
}

int ConvertHtmlToText(const char* source, const char* destination, int32_t mode) {
  int32_t markupState = MarkupText;
  return RunConversion(source, destination, OpenKind::OpenBinary, -1, [&](StreamPair& pair) {
    // The output of a line is never longer than the line; a line left empty writes nothing.
    TransformLines(
        pair, kBufferSize,
        [&](const Byte* lines, int32_t length, Byte* output, int32_t& produced) {
          produced = StripLines(lines, length, output, produced, mode, markupState);
        },
        LineCalls::ManyLines);
  });
}

}  // namespace morvane
