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

// The pairs of bytes that the window steps of mode 342 look at: "<!", and in either case "sp",
// "st", "ru" and "/r", the first two bytes of the tag words that it drops ("span", "style",
// "ruby", "/ruby").
struct DroppedWordPairs {
  constexpr bool operator()(Byte c, Byte d) const {
    const Byte small = c | 0x20, next = d | 0x20;
    return (c == '<' && d == '!') || (small == 's' && (next == 'p' || next == 't')) ||
           (small == 'r' && next == 'u') || (c == '/' && next == 'r');
  }
#if MORVANE_HAVE_SSE2
  __m128i operator()(__m128i c, __m128i d) const {
    const __m128i small = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i next = _mm_or_si128(d, _mm_set1_epi8(0x20));
    const auto is = [](__m128i v, char b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(b)); };
    return (is(c, '<') & is(d, '!')) | (is(small, 's') & (is(next, 'p') | is(next, 't'))) |
           (is(small, 'r') & is(next, 'u')) | (is(c, '/') & is(next, 'r'));
  }
#endif
#if MORVANE_HAVE_AVX2
  MORVANE_AVX2 __m256i operator()(__m256i c, __m256i d) const {
    const __m256i small = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    const __m256i next = _mm256_or_si256(d, _mm256_set1_epi8(0x20));
    return (Is(c, '<') & Is(d, '!')) | (Is(small, 's') & (Is(next, 'p') | Is(next, 't'))) |
           (Is(small, 'r') & Is(next, 'u')) | (Is(c, '/') & Is(next, 'r'));
  }
  MORVANE_AVX2 static __m256i Is(__m256i v, char b) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(b));
  }
#endif
};

// The window step of mode 342: of the `count` (1 to 64) bytes of the window at `place`, from the
// state `state` (MarkupText or MarkupTag), how many go out as they are (`taken`), and the first
// byte that the steps must take (`stop`, `count` when there is none). The steps take the "<" of a
// "<!" (a comment or "<![" section may open there), and each byte inside a tag that could begin a
// word that is dropped ("span", "ruby", "/ruby", "style"): one whose four bytes, in small letters,
// are the first four of one, wherever it stands in the tag (the steps then tell whether a word
// begins there). Every "<" enters a tag (or stays in one) and every ">" leaves it (or is text).
// The bytes taken end, before `stop`, where the state is MarkupText again, so that the steps go
// on from a tag's "<" or from text, and never just after a "<"; so a tag that goes on past the
// window is never taken, and none of its words need be read past the window.
struct KeptWindow {
  int32_t taken;
  int32_t stop;
};

template <class Block>
KeptWindow KeptWindowLength(const WindowPlace& place, int32_t count, int32_t state) {
  const PlacedWindow<Block> window(place, count);
  const bool inTag = state == MarkupTag;
  const uint64_t lt = window.Equal('<');
  const uint64_t after = InsideTagAfter(lt, window.Equal('>'), inTag);
  const uint64_t before = (after << 1) | (inTag ? 1 : 0);
  const uint64_t pairs = window.Pairs(DroppedWordPairs{});
  uint64_t stops = pairs & lt;
  for (uint64_t looked = pairs & before & ~lt; looked != 0; looked &= looked - 1) {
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

// The one loop of StripRubyAndStyleLine, its window steps on blocks of the kind `Block`. With
// `kLines` the input is a block of whole lines (each up to and including its LF, the last one up
// to the block's end), and the output that of those lines one a call, the output having room for
// the whole block: the window steps go on over the line ends, the byte steps stop at each
// (`lineEnd` is the end of the line they are in).
template <class Block, bool kLines>
int StripRubyAndStyleWith(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                          int32_t& markupState) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const Byte* p = input;
  const Byte* const end = input + length;
  const Byte* lineEnd = kLines ? input : end;
  int32_t n = 0;
  // After a span's "/span" word: drops up to and including the end tag's ">", or, when that
  // stands on a later line, counts the span as closed and drops up to it there.
  auto closeSpan = [&](const Byte* stop) {
    const Byte* gt = Find(stop, lineEnd, '>');
    markupState = gt != nullptr ? MarkupText : MarkupTagTail;
    p = gt != nullptr ? gt + 1 : lineEnd;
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
      // A window that ends inside a tag gives way to one from that tag's "<", unless the tag
      // began at its first byte.
      if (kept.stop < count || kept.taken == 0) blocksFrom = p + kept.stop + 1;
      p += kept.taken;
      if (kept.taken > 0) continue;
    }
    if constexpr (kLines) {
      if (p >= lineEnd) {
        const Byte* const lineFeed = Find(p, end, '\n');
        lineEnd = lineFeed != nullptr ? lineFeed + 1 : end;
      }
    }
    // One opening test per step; the runs that a step writes or drops are not tested.
    if (*p == '<' && lineEnd - p >= 3 && p[1] == '!' &&
        (p[2] == '-' || p[2] == '[')) {  // "<!-", "<!["
      markupState = MarkupComment;
      p += 3;
      continue;
    }
    switch (markupState) {
      case MarkupComment:
        if (CommentClosesAt(p, lineEnd)) {
          markupState = MarkupText;
          p += 3;
        } else if (BytesAt(p, lineEnd, "]>")) {
          markupState = MarkupText;
          p += 2;
        } else {
          // Up to the next byte that can open or close anything here.
          p = FindAny<'<', '-', ']'>(p + 1, lineEnd);
        }
        break;
      case MarkupTag:
        if (*p == '>') {
          output[n++] = *p++;
          markupState = MarkupText;
        } else {
          // The word after a "=" is a value, never an attribute to drop.
          const Byte* name;
          const Byte* stop = FindTagWord(p + 1, lineEnd, TagWordStops(">="), name);
          if (*p != '=' && TagWordIsAt(name, stop, "style")) {
            p = SkipStyleAttribute(p, lineEnd, markupState);
          } else {
            Emit(p, stop, output, capacity, n);
            p = stop;
          }
        }
        break;
      case MarkupSpan:
        if (const Byte* stop = FindSpanEnd(p, lineEnd)) {
          closeSpan(stop);
        } else {
          p = lineEnd;
        }
        break;
      case MarkupStyleDoubleQuoted:
      case MarkupStyleSingleQuoted:
        if (const Byte* close =
                Find(p, lineEnd, markupState == MarkupStyleDoubleQuoted ? '"' : '\'')) {
          markupState = MarkupTag;
          p = close + 1;
        } else {
          p = lineEnd;
        }
        break;
      case MarkupTagTail:
        if (const Byte* gt = Find(p, lineEnd, '>')) {
          markupState = MarkupText;
          p = gt + 1;
        } else {
          p = lineEnd;
        }
        break;
      default:
        if (*p != '<') {
          if (capacity - n >= lineEnd - p) {
            // The text up to the next "<", which surely fits: no opening test can hold in it.
            const Byte* stop = CopyShortRun(p, lineEnd, output + n, LessThanBytes, IsLessThan);
            n += static_cast<int32_t>(stop - p);
            p = stop;
          } else {
            output[n++] = *p++;
          }
          break;
        }
        markupState = MarkupTag;
        const Byte* name;
        const Byte* stop = FindTagWord(p + 1, lineEnd, TagWordStops(">\r\n"), name);
        if (TagWordIsAt(name, stop, "span")) {
          // Nothing from the "<" of the span on is written, its content included.
          if (const Byte* spanEnd = FindSpanEnd(p + 1, lineEnd)) {
            closeSpan(spanEnd);
          } else {
            markupState = MarkupSpan;
            p = lineEnd;
          }
        } else if (TagWordIsAt(name, stop, "ruby") || TagWordIsAt(name, stop, "/ruby")) {
          const Byte* gt = Find(stop, lineEnd, '>');
          markupState = gt != nullptr ? MarkupText : MarkupTagTail;
          p = gt != nullptr ? gt + 1 : lineEnd;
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

#if MORVANE_HAVE_AVX2
template <bool kLines>
MORVANE_AVX2 [[gnu::flatten]] int StripRubyAndStyleAvx2(const Byte* input, int32_t length,
                                                        Byte* output, int32_t& produced,
                                                        int32_t& markupState) {
  return StripRubyAndStyleWith<WideMarkupBlock, kLines>(input, length, output, produced,
                                                        markupState);
}
#endif

// StripRubyAndStyleWith on the blocks that the processor steps fastest.
template <bool kLines>
int StripRubyAndStyleOn(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                        int32_t& markupState) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2())
    return StripRubyAndStyleAvx2<kLines>(input, length, output, produced, markupState);
#endif
  return StripRubyAndStyleWith<MarkupBlock, kLines>(input, length, output, produced, markupState);
}

}  // namespace

int StripRubyAndStyleLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                          int32_t& markupState) {
  return StripRubyAndStyleOn<false>(input, length, output, produced, markupState);
}

int StripRubyAndStyleLines(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                           int32_t& markupState) {
  return StripRubyAndStyleOn<true>(input, length, output, produced, markupState);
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
          StripRubyAndStyleLines(lines, length, output, produced, markupState);
        },
        LineCalls::ManyLines);
  });
}

}  // namespace morvane
