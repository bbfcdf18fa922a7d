// Markup stripping (modes 341 and 342), line by line; every line is written, even one left with
// only its line end. All bytes looked for ("<", ">", "!", "-", "[", "]", "=", quotes) lie below
// 0x40, so the scan works byte by byte. Mode 341 carries one flag (inside a comment). Mode 342
// carries a MarkupState: text; a tag being copied; a comment or "<![" section (dropped up to
// "-->" or "]>"); a span element (dropped, content and all, up to its "/span" end tag); a dropped
// tag whose ">" is on a later line (a ruby start or end tag, or a span's end tag); a dropped style
// value whose closing quote is on a later line.
#include "html/markup_strip.h"

#include <algorithm>
#include <cstring>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/simd.h"
#include "html/markup_blocks.h"
#include "html/markup_names.h"

namespace morvane {
namespace {

const Byte* Find(const Byte* from, const Byte* end, Byte c) {
  if (from >= end) return nullptr;
  return static_cast<const Byte*>(std::memchr(from, c, static_cast<size_t>(end - from)));
}

// Looks from `from` for a "<" whose tag word is "/span"; returns where the word's reading
// stopped, or null. A CR directly after the name ends the word, so an end tag whose ">" stands
// on the next line of a CR LF file is found too.
//
// The word is matched in place rather than read whole: reading it whole at every "<" would scan
// the rest of the line again for each "<" of a line such as "<<<<...".
const Byte* FindSpanEnd(const Byte* from, const Byte* end) {
  static constexpr char kEndTag[] = "/span";
  for (const Byte* lt = Find(from, end, '<'); lt != nullptr; lt = Find(lt + 1, end, '<')) {
    // As ReadTagWord with the stop set ">\r\n": blanks before the word are skipped, and the word
    // ends at a blank, NUL, ">", CR or LF.
    const Byte* p = lt + 1;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    size_t matched = 0;
    while (matched < 5 && p < end && ToSmall(*p) == static_cast<Byte>(kEndTag[matched])) {
      ++p;
      ++matched;
    }
    if (matched == 5 &&
        (p == end || *p == 0 || *p == ' ' || *p == '\t' || *p == '>' || *p == '\r' || *p == '\n'))
      return p;
  }
  return nullptr;
}

// Drops a style attribute that begins at `p` (the byte before the word "style", so the blank in
// front of the attribute goes with it): everything up to and including "=", blanks, then the
// value with its quotes. Returns where the tag goes on. A ">" before the "=" stays and closes the
// tag. An unquoted value ends at a blank, a ">" or a line end, which stays: the next attribute
// keeps its blank, and the line keeps its line end. A quoted value whose closing quote is on a
// later line is dropped there too (the state tells which quote closes it).
const Byte* SkipStyleAttribute(const Byte* p, const Byte* end, int32_t& markupState) {
  while (p < end && *p != '=' && *p != '>') ++p;
  if (p == end || *p == '>') return p;
  ++p;
  while (p < end && IsBlank(*p)) ++p;
  if (p == end) return p;
  if (*p == '"' || *p == '\'') {
    const Byte* close = Find(p + 1, end, *p);
    if (close != nullptr) return close + 1;
    markupState = *p == '"' ? MarkupStyleDoubleQuoted : MarkupStyleSingleQuoted;
    return end;
  }
  while (p < end && !IsBlank(*p) && *p != '>' && *p != '\r' && *p != '\n') ++p;
  return p;
}

// The first "<!-" from `p` on, or `end`. The "!" is looked for, which is rarer than "<".
const Byte* FindCommentOpen(const Byte* p, const Byte* end) {
  for (const Byte* bang = Find(p + 1, end, '!'); bang != nullptr; bang = Find(bang + 1, end, '!'))
    if (bang[-1] == '<' && bang + 1 < end && bang[1] == '-') return bang - 1;
  return end;
}

uint64_t LessThanBytes(uint64_t word) {
  return BytesEqual(word, '<');
}
bool IsLessThan(const Byte* p) {
  return *p == '<';
}

// Copies [from, to) as far as the output has room; the count written is added to `n`.
void Emit(const Byte* from, const Byte* to, Byte* output, int32_t capacity, int32_t& n) {
  size_t count = static_cast<size_t>(to - from);
  if (count > static_cast<size_t>(capacity - n)) count = static_cast<size_t>(capacity - n);
  if (count <= 8) {
    // Tag names are short: a call would cost more than the copy.
    for (size_t k = 0; k < count; ++k) output[n + static_cast<int32_t>(k)] = from[k];
  } else {
    std::memcpy(output + n, from, count);
  }
  n += static_cast<int32_t>(count);
}

// The window step of mode 342: of the `count` (1 to 64) bytes of the window at `place`, from the
// state `state` (MarkupText or MarkupTag), how many go out as they are (`taken`), and the first
// byte that the steps must take (`stop`, `count` when there is none). The steps take the "<" of a
// "<!" (a comment or "<![" section may open there), and the first byte of a word inside a tag that
// could be one that is dropped ("span", "ruby", "/ruby", "style"): a word begins after the "<",
// after a blank, control byte or "=", or, inside a tag, just after the window's first byte (where
// the steps stand); it is looked at when it begins with "s", "r" or "/r" in either case, and taken
// for a dropped one when its first four bytes, in small letters, are those of one. Every "<" enters
// a tag (or stays in one) and every
// ">" leaves it (or is text). The bytes taken end, before `stop`, where the state is MarkupText
// again, so that the steps go on from a tag's "<" or from text, and never just after a "<".
struct KeptWindow {
  int32_t taken;
  int32_t stop;
};

template <class Block>
KeptWindow KeptWindowLength(const WindowPlace& place, int32_t count, int32_t state) {
  const PlacedWindow<Block> window(place, count);
  const bool inTag = state == MarkupTag;
  const uint64_t lt = window.Equal('<');
  const uint64_t gt = window.Equal('>');
  const uint64_t after = InsideTagAfter(lt, gt, inTag);
  const uint64_t before = (after << 1) | (inTag ? 1 : 0);
  uint64_t stops = lt & (window.Equal('!') >> 1);
  const uint64_t wordBefore = window.InRange(0, ' ') | window.Equal('=') | lt;
  const uint64_t starts = (wordBefore << 1) | (inTag ? 2 : 0);
  const uint64_t letters =
      window.Equal('s') | window.Equal('S') | window.Equal('r') | window.Equal('R');
  const uint64_t firsts = letters | (window.Equal('/') & (letters >> 1));
  for (uint64_t looked = starts & firsts & before & window.Valid(); looked != 0;
       looked &= looked - 1) {
    const int at = std::countr_zero(looked);
    // A word of fewer than four bytes is none of them.
    if (place.readable - (place.bytes + at) < 4) continue;
    uint32_t word;
    __builtin_memcpy(&word, place.bytes + at, 4);
    word |= 0x20202020;
    const auto is = [word](const char(&name)[5]) {
      uint32_t bytes;
      __builtin_memcpy(&bytes, name, 4);
      return word == bytes;
    };
    if (is("span") || is("ruby") || is("styl") || is("/rub")) {
      stops |= uint64_t{1} << at;
      break;
    }
  }
  const int32_t stop = window.First(stops);
  // The state before byte `stop`, and the bytes before which the state is MarkupText.
  const bool textAtStop =
      stop < count ? ((before >> stop) & 1) == 0 : ((after >> (count - 1)) & 1) == 0;
  if (textAtStop) return {stop, stop};
  const uint64_t text = ~before & FirstWindowBytes(stop);
  return {text == 0 ? 0 : 63 - std::countl_zero(text), stop};
}

}  // namespace

int StripCommentsLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                      int32_t& inComment) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const Byte* p = input;
  const Byte* const end = input + length;
  int32_t n = 0;
  while (p < end) {
    if (inComment != 0) {
      // Inside a comment only "<!-" (skipped whole) and "-->" matter.
      p = FindShortRunEnd(p, end, CommentMarks, IsCommentMark);
      if (p == end) break;
      if (CommentOpensAt(p, end)) {
        p += 3;
      } else if (CommentClosesAt(p, end)) {
        inComment = 0;
        p += 3;
      } else {
        ++p;
      }
      continue;
    }
    // Text is copied as it is up to the next "<!-".
    const Byte* stop = FindCommentOpen(p, end);
    const int32_t before = n;
    Emit(p, stop, output, capacity, n);
    p += n - before;
    if (p != stop) break;  // the output is full
    if (p == end) break;
    inComment = 1;
    p += 3;
  }
  produced = n;
  return SetResult(ResultOk);
}

namespace {

// The one loop of StripRubyAndStyleLine, its block steps on blocks of the kind `Block`.
template <class Block>
int StripRubyAndStyleWith(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                          int32_t& markupState) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const Byte* p = input;
  const Byte* const end = input + length;
  int32_t n = 0;
  // After a span's "/span" word: drops up to and including the end tag's ">", or, when that
  // stands on a later line, counts the span as closed and drops up to it there.
  auto closeSpan = [&](const Byte* stop) {
    const Byte* gt = Find(stop, end, '>');
    markupState = gt != nullptr ? MarkupText : MarkupTagTail;
    p = gt != nullptr ? gt + 1 : end;
  };
  // After a window that the masks cannot take whole, the steps take its bytes up to the one they
  // must look at before windows are tried again.
  const Byte* blocksFrom = p;
  WindowPlaces places(p, end);
  while (p < end && n < capacity) {
    if (p >= blocksFrom && capacity - n >= kMarkupWindowSize &&
        (markupState == MarkupText || markupState == MarkupTag)) {
      const int32_t count = WindowCount(static_cast<int32_t>(end - p));
      const WindowPlace place = places.At(p);
      const KeptWindow kept = KeptWindowLength<Block>(place, count, markupState);
      if (kept.taken > 0) {
        StoreWindowStart<Block>(place, kept.taken, output + n);
        n += kept.taken;
        markupState = MarkupText;
      }
      if (kept.taken < count) blocksFrom = p + kept.stop + 1;
      p += kept.taken;
      if (kept.taken > 0) continue;
    }
    // One opening test per step; the runs that a step writes or drops are not tested.
    if (*p == '<' && end - p >= 3 && p[1] == '!' && (p[2] == '-' || p[2] == '[')) {  // "<!-", "<!["
      markupState = MarkupComment;
      p += 3;
      continue;
    }
    switch (markupState) {
      case MarkupComment:
        if (CommentClosesAt(p, end)) {
          markupState = MarkupText;
          p += 3;
        } else if (BytesAt(p, end, "]>")) {
          markupState = MarkupText;
          p += 2;
        } else {
          // Up to the next byte that can open or close anything here.
          p = FindAny<'<', '-', ']'>(p + 1, end);
        }
        break;
      case MarkupTag:
        if (*p == '>') {
          output[n++] = *p++;
          markupState = MarkupText;
        } else {
          // The word after a "=" is a value, never an attribute to drop.
          const Byte* name;
          const Byte* stop = FindTagWord(p + 1, end, TagWordStops(">="), name);
          if (*p != '=' && TagWordIsAt(name, stop, "style")) {
            p = SkipStyleAttribute(p, end, markupState);
          } else {
            Emit(p, stop, output, capacity, n);
            p = stop;
          }
        }
        break;
      case MarkupSpan:
        if (const Byte* stop = FindSpanEnd(p, end)) {
          closeSpan(stop);
        } else {
          p = end;
        }
        break;
      case MarkupStyleDoubleQuoted:
      case MarkupStyleSingleQuoted:
        if (const Byte* close = Find(p, end, markupState == MarkupStyleDoubleQuoted ? '"' : '\'')) {
          markupState = MarkupTag;
          p = close + 1;
        } else {
          p = end;
        }
        break;
      case MarkupTagTail:
        if (const Byte* gt = Find(p, end, '>')) {
          markupState = MarkupText;
          p = gt + 1;
        } else {
          p = end;
        }
        break;
      default:
        if (*p != '<') {
          if (capacity - n >= end - p) {
            // The text up to the next "<", which surely fits: no opening test can hold in it.
            const Byte* stop = CopyShortRun(p, end, output + n, LessThanBytes, IsLessThan);
            n += static_cast<int32_t>(stop - p);
            p = stop;
          } else {
            output[n++] = *p++;
          }
          break;
        }
        markupState = MarkupTag;
        const Byte* name;
        const Byte* stop = FindTagWord(p + 1, end, TagWordStops(">\r\n"), name);
        if (TagWordIsAt(name, stop, "span")) {
          // Nothing from the "<" of the span on is written, its content included.
          if (const Byte* spanEnd = FindSpanEnd(p + 1, end)) {
            closeSpan(spanEnd);
          } else {
            markupState = MarkupSpan;
            p = end;
          }
        } else if (TagWordIsAt(name, stop, "ruby") || TagWordIsAt(name, stop, "/ruby")) {
          const Byte* gt = Find(stop, end, '>');
          markupState = gt != nullptr ? MarkupText : MarkupTagTail;
          p = gt != nullptr ? gt + 1 : end;
        } else {
          // The "<", any blanks before the name, and the name.
          Emit(p, stop, output, capacity, n);
          p = stop;
        }
        break;
    }
  }
  produced = n;
  return SetResult(ResultOk);
}

// The lines of a block of whole lines (each up to and including its LF, the last one up to the
// block's end) one by one through StripRubyAndStyleWith, into `output`, which has room for
// `capacity` (at least the block's length). Returns how many bytes were written.
template <class Block>
int32_t StripRubyAndStyleLinesWith(const Byte* input, int32_t length, Byte* output,
                                   int32_t capacity, int32_t& markupState) {
  const Byte* p = input;
  const Byte* const end = input + length;
  int32_t n = 0;
  while (p < end) {
    const Byte* const lineFeed = Find(p, end, '\n');
    const Byte* const lineEnd = lineFeed != nullptr ? lineFeed + 1 : end;
    int32_t produced = capacity - n;
    StripRubyAndStyleWith<Block>(p, static_cast<int32_t>(lineEnd - p), output + n, produced,
                                 markupState);
    n += produced;
    p = lineEnd;
  }
  return n;
}

#if MORVANE_HAVE_AVX2
MORVANE_AVX2 [[gnu::flatten]] int StripRubyAndStyleAvx2(const Byte* input, int32_t length,
                                                        Byte* output, int32_t& produced,
                                                        int32_t& markupState) {
  return StripRubyAndStyleWith<WideMarkupBlock>(input, length, output, produced, markupState);
}

MORVANE_AVX2 [[gnu::flatten]] int32_t StripRubyAndStyleLinesAvx2(const Byte* input, int32_t length,
                                                                 Byte* output, int32_t capacity,
                                                                 int32_t& markupState) {
  return StripRubyAndStyleLinesWith<WideMarkupBlock>(input, length, output, capacity, markupState);
}
#endif

int32_t StripRubyAndStyleLines(const Byte* input, int32_t length, Byte* output, int32_t capacity,
                               int32_t& markupState) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return StripRubyAndStyleLinesAvx2(input, length, output, capacity, markupState);
#endif
  return StripRubyAndStyleLinesWith<MarkupBlock>(input, length, output, capacity, markupState);
}

}  // namespace

int StripRubyAndStyleLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                          int32_t& markupState) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return StripRubyAndStyleAvx2(input, length, output, produced, markupState);
#endif
  return StripRubyAndStyleWith<MarkupBlock>(input, length, output, produced, markupState);
}

int StripComments(const char* source, const char* destination, int32_t /*unused*/) {
  int32_t inComment = 0;
  return RunConversion(source, destination, OpenKind::OpenBinary, -1, [&](StreamPair& pair) {
    // The output of a line is never longer than the line.
    TransformLines(pair, kBufferSize,
                   [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
                     StripCommentsLine(line, length, output, produced, inComment);
                   });
  });
}

int StripRubyAndStyle(const char* source, const char* destination, int32_t /*unused*/) {
  int32_t markupState = MarkupText;
  return RunConversion(source, destination, OpenKind::OpenBinary, -1, [&](StreamPair& pair) {
    // The output of a line is never longer than the line.
    TransformLines(
        pair, kBufferSize,
        [&](const Byte* lines, int32_t length, Byte* output, int32_t& produced) {
          produced = StripRubyAndStyleLines(lines, length, output, produced, markupState);
        },
        LineCalls::ManyLines);
  });
}

}  // namespace morvane
