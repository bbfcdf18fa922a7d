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

// The block step of StripMarkupLine: writes the text of the `count` (1 to 32) bytes of the block
// at `q` to `out` (64 bytes of room) and moves the state on, when the block is one that masks can
// tell: no comment can open in it (no "!" in it, nor in `next`, the byte after it), no entity,
// "<" and ">" open and close tags in turn, and (with `breaks`, for mode 322) no "<" stands before
// a byte that could begin a "br" tag. The runs of text go as stores of 32 bytes, read from up to
// 64 bytes at `q`. Returns false, having written and changed nothing, for any other block.
template <class Block>
[[gnu::always_inline]] inline bool TextOfBlock(const Byte* q, int32_t count, Byte next, bool breaks,
                                               Byte*& out, int32_t& state) {
  if (next == '!') return false;
  const Block block = Block::Load(q);
  const uint32_t valid = FirstBytes(count);
  if (((block.Equal('!') | block.Equal('&')) & valid) != 0) return false;
  const BlockTags tags = TagsOfBlock(block, valid, state == MarkupTag);
  if (!tags.inTurn) return false;
  const uint32_t lt = tags.lt;
  if (breaks) {
    const auto mayBreak = [](Byte c) {
      return c == 'b' || c == 'B' || c == ' ' || c == '\t' || c == '\n';
    };
    const uint64_t follow = uint64_t{block.Equal('b') | block.Equal('B') | block.Equal(' ') |
                                     block.Equal('\t') | block.Equal('\n')} |
                            (mayBreak(next) ? uint64_t{1} << count : 0);
    if (((uint64_t{lt} << 1) & follow) != 0) return false;
  }
  // The runs of text, the first three without a test (a bit past the block stands for the
  // end: a run of no bytes there, read from within the 64 bytes).
  Byte* at = out;
  uint64_t text = (valid & ~tags.before & ~lt) | uint64_t{1} << kMarkupBlockSize;
  const auto copyRun = [&] {
    const int start = std::countr_zero(text);
    const int length = std::countr_zero(~((text & valid) >> start));
    Block::Load(q + start).Store(at);
    at += length;
    text &= ~(((uint64_t{1} << length) - 1) << start);
  };
  copyRun();
  copyRun();
  copyRun();
  while ((text & valid) != 0) copyRun();
  out = at;
  state = ((tags.after >> (count - 1)) & 1) != 0 ? MarkupTag : MarkupText;
  return true;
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
  // After a block the masks cannot tell, the byte steps take its bytes before blocks are tried
  // again.
  const Byte* blocksFrom = p;
  while (p < end) {
    if (out.Full()) break;
    if (p >= blocksFrom && state != MarkupComment && out.Room() >= 2 * kMarkupBlockSize) {
      // Blocks of markup whose text masks can tell; the last bytes of the line through a copy
      // with room to read past them.
      const int32_t left = static_cast<int32_t>(end - p);
      Byte* at = out.At();
      if (left >= 2 * kMarkupBlockSize) {
        if (TextOfBlock<Block>(p, kMarkupBlockSize, p[kMarkupBlockSize], mode == 322, at, state)) {
          out.MoveTo(at);
          p += kMarkupBlockSize;
          continue;
        }
        blocksFrom = p + kMarkupBlockSize;
      } else {
        Byte last[3 * kMarkupBlockSize] = {};
        std::memcpy(last, p, static_cast<size_t>(left));
        int32_t taken = 0;
        while (taken < left && out.Room() >= 2 * kMarkupBlockSize) {
          const int32_t count = std::min(left - taken, kMarkupBlockSize);
          if (!TextOfBlock<Block>(last + taken, count, last[taken + count], mode == 322, at, state))
            break;
          out.MoveTo(at);
          taken += count;
        }
        p += taken;
        if (p == end) break;
        blocksFrom = end;
      }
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

#if MORVANE_HAVE_AVX2
MORVANE_AVX2 [[gnu::flatten]] int StripMarkupAvx2(const Byte* input, int32_t length, Byte* output,
                                                  int32_t& produced, int32_t mode,
                                                  int32_t& markupState) {
  return StripMarkupWith<WideMarkupBlock>(input, length, output, produced, mode, markupState);
}
#endif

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
    // The output of a line is never longer than the line.
    Byte* output = OutputArea(kBufferSize);
    ForEachLine(pair, [&](const Byte* line, int32_t length) {
      int32_t produced = kBufferSize;
      StripMarkupLine(line, length, output, produced, mode, markupState);
      if (!IsEmptyLine(output, produced)) pair.out.Write(output, static_cast<size_t>(produced));
    });
  });
}

}  // namespace morvane
