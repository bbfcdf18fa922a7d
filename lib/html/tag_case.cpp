// Tag-name case and character escaping (modes 311 to 315), line by line with the structure of the
// file unchanged. Modes 311 and 312 map ASCII letters of element and attribute names inside tags
// ("A"-"Z" or "a"-"z"; every other byte, a second byte of a two-byte character included, is
// handled one by one and only letters change) and copy text, values and comments. They carry the
// MarkupState (text, tag, comment) and the AttributeState (where a tag scan stands) from line to
// line. Modes 313 to 315 escape "<", ">", "&" (and the double quote, and the space) as entities.
#include "html/tag_case.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/byte_blocks.h"
#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/simd.h"
#include "html/escape.h"
#include "html/markup_blocks.h"
#include "html/markup_names.h"

namespace morvane {
namespace {

constexpr Byte MapLetter(Byte c, bool capitals) {
  if (capitals) return c >= 'a' && c <= 'z' ? static_cast<Byte>(c - 32) : c;
  return c >= 'A' && c <= 'Z' ? static_cast<Byte>(c + 32) : c;
}

constexpr uint32_t EscapeFlagsOf(int32_t mode) {
  switch (mode) {
    case 313:
      return EscapeLt | EscapeGt | EscapeAmp;
    case 314:
      return EscapeLt | EscapeGt | EscapeAmp | EscapeQuot;
    default:
      return EscapeLt | EscapeGt | EscapeAmp | EscapeQuot | EscapeSpace;
  }
}

// The bytes that end an unquoted value (space, tab, CR, LF, and the ">" that ends the tag): a
// byte test of the window step (markup_blocks.h).
struct ValueEndBytes {
  constexpr bool operator()(Byte c) const {
    return IsBlank(c) || c == '\r' || c == '\n' || c == '>';
  }
#if MORVANE_HAVE_SSE2
  __m128i operator()(__m128i c) const {
    return ByteIsAny<' ', '\t', '\r', '\n', '>'>{}(c);
  }
#endif
#if MORVANE_HAVE_AVX2
  MORVANE_AVX2 __m256i operator()(__m256i c) const {
    return Is(c, ' ') | Is(c, '\t') | Is(c, '\r') | Is(c, '\n') | Is(c, '>');
  }
  MORVANE_AVX2 static __m256i Is(__m256i v, char b) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(b));
  }
#endif
};

// The lowest of `marks` as a mask.
constexpr uint64_t Lowest(uint64_t marks) {
  return marks & (~marks + 1);
}

// Of the window step: how many bytes it mapped and wrote (`taken`), and the first byte that the
// byte steps must take (`stop`, the count when there is none).
struct MappedWindow {
  int32_t taken;
  int32_t stop;
};

// The window step of the case worker: maps the names in the `count` (1 to 64) bytes of the window
// at `place` into `out` (64 bytes of room) as far as masks can tell them, and moves both states
// on to there. Up to the first byte that they cannot tell (the stop), every "<" enters a tag (or
// stays in one) and every ">" leaves it; a comment that opens in text closes in the window, with
// no other "<!-" in it; inside tags each "=" outside a value follows a name-start byte (so it
// ends a name) and is followed by a double quote or by the first byte of an unquoted value (not
// a blank, CR, LF, ">" or single quote), each double quote that opens a value follows such an
// "=", no double-quoted value holds a ">", and no unquoted value begins inside another. Then
// every letter inside a tag and outside the values is a byte of a name. At the stop: a "<!-"
// inside a tag (which opens a comment where a line begins), a comment that does not close, an
// "=" or quote that breaks those rules, or a ">" inside a value. The bytes taken end before the
// stop's tag, in text; with no stop the window is taken whole, and where it ends inside a tag
// the attribute scan is run over the bytes since the tag's last "<" or value. A tag going on from
// before must be at or in a name, in the blanks after one, or inside a double-quoted or unquoted
// value.
template <class Block>
[[gnu::always_inline]] inline MappedWindow MapNamesInWindow(const WindowPlace& place, int32_t count,
                                                            bool capitals, Byte* out,
                                                            int32_t& markupState,
                                                            int32_t& attributeState) {
  const bool inTag = markupState == MarkupTag;
  const int32_t attribute = attributeState;
  if (inTag ? attribute == AttributeAfterEquals || attribute == AttributeSingleQuoted
            : attribute != AttributeBetween)
    return {0, 0};
  const PlacedWindow<Block> window(place, count);
  const Byte* const bytes = place.bytes;
  uint64_t lt = window.Equal('<');
  uint64_t gt = window.Equal('>');
  uint64_t after = InsideTagAfter(lt, gt, inTag);
  uint64_t before = (after << 1) | (inTag ? 1 : 0);
  uint64_t stops = 0;
  if (const uint64_t bangs = window.Equal('!'); bangs != 0) {
    const uint64_t dashes = window.Equal('-');
    const uint64_t opens = lt & (bangs >> 1) & (dashes >> 2);
    if (const uint64_t first = Lowest(opens); first != 0) {
      // The comment runs from its "<!-" to the end of the first "-->" that begins after it.
      const int32_t at = std::countr_zero(first);
      const uint64_t closes = dashes & (dashes >> 1) & (gt >> 2) & ~FirstWindowBytes(at + 3);
      const uint64_t comment =
          closes == 0 ? 0 : FirstWindowBytes(std::countr_zero(closes) + 3) & ~FirstWindowBytes(at);
      if ((before & first) != 0 || comment == 0 || (opens & comment & ~first) != 0) {
        stops |= first;
      } else {
        // Its "<" and ">" bytes are text, and so is the comment.
        lt &= ~comment;
        gt &= ~comment;
        after = InsideTagAfter(lt, gt, inTag);
        before = (after << 1) | (inTag ? 1 : 0);
        stops |= opens & ~comment;
      }
    }
  }
  // The double-quoted values, from the opening quote up to the closing one.
  const uint64_t quotes = window.Equal('"') & before;
  const bool quotedBefore = inTag && attribute == AttributeDoubleQuoted;
  uint64_t values = quotedBefore ? before : 0;
  if (quotes != 0) {
    values = quotes;
    for (int shift = 1; shift < kMarkupWindowSize; shift *= 2) values ^= values << shift;
    if (quotedBefore) values = ~values;
    values &= before;
  }
  const uint64_t opening = quotes & values;
  const uint64_t equals = window.Equal('=') & before & ~values;
  // The unquoted values, from the byte after an "=" up to the next blank, CR, LF or ">".
  const uint64_t goingOn = inTag && attribute == AttributeUnquoted ? 1 : 0;
  uint64_t unquoted = 0, named = 0, valueEnds = quotes & ~values;
  if ((equals | goingOn) != 0) {
    const uint64_t others = ~window.Marks(ValueEndBytes{}) & window.Valid();
    const uint64_t seeds = (((equals << 1) & ~quotes) | goingOn) & others & before;
    unquoted = others & ~(others + seeds);
    named = equals & ~unquoted;
    // Each "=" that ends a name follows a name-start byte and is followed, in the window, by a
    // value's first byte; no value begins inside another.
    stops |= seeds & ~unquoted;
    for (uint64_t each = named; each != 0; each &= each - 1) {
      const int32_t at = std::countr_zero(each);
      const bool afterName = at > 0 ? IsNameStart(bytes[at - 1]) : attribute == AttributeName;
      const bool valueAfter =
          at + 1 < count &&
          (bytes[at + 1] == '"' || (((others >> (at + 1)) & 1) != 0 && bytes[at + 1] != '\''));
      if (!afterName || !valueAfter) {
        stops |= uint64_t{1} << at;
        break;
      }
    }
    valueEnds |= (((unquoted << 1) | goingOn) & ~unquoted) & before;
  }
  stops |= (opening & ~(named << 1)) | (gt & values);
  values |= unquoted;
  const uint64_t letters = capitals ? window.InRange('a', 'z') : window.InRange('A', 'Z');
  const int32_t stop = window.First(stops);
  if (stop < count) {
    // Up to the "<" of the tag that the stop is in, or up to the stop in text.
    int32_t taken = stop;
    if ((before >> stop) & 1) {
      const uint64_t text = ~before & FirstWindowBytes(stop);
      taken = text == 0 ? 0 : 63 - std::countl_zero(text);
    }
    if (taken > 0) {
      window.StoreFlipped(letters & before & ~values & FirstWindowBytes(taken), 0x20, taken, out);
      markupState = MarkupText;
      attributeState = AttributeBetween;
    }
    return {taken, stop};
  }
  window.StoreFlipped(letters & before & ~values, 0x20, count, out);
  const uint64_t last = uint64_t{1} << (count - 1);
  if ((after & last) == 0) {
    markupState = MarkupText;
    attributeState = AttributeBetween;
    return {count, count};
  }
  // The window ends inside a tag: inside a value, or where the attribute scan stands after the
  // bytes since the tag's "<" or the last value (or the window) began.
  markupState = MarkupTag;
  if (values & last) {
    attributeState = (unquoted & last) != 0 ? AttributeUnquoted : AttributeDoubleQuoted;
    return {count, count};
  }
  int32_t state = quotedBefore || goingOn != 0 ? AttributeBetween : attribute;
  int32_t from = 0;
  if (const uint64_t restarts = (lt & ~before) | valueEnds) {
    from = 64 - std::countl_zero(restarts);
    state = AttributeBetween;
  }
  for (int32_t k = from; k < count; ++k) StepAttribute(bytes[k], state);
  attributeState = state;
  return {count, count};
}

// The case worker's one loop, its block steps on blocks of the kind `Block`.
template <class Block>
int ChangeTagCaseWith(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                      int32_t mode, int32_t& markupState, int32_t& attributeState) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const bool capitals = mode == 311;
  const Byte* p = input;
  const Byte* const end = input + length;
  int32_t n = 0;
  // Copies up to `count` bytes unchanged, as far as the output has room.
  auto copy = [&](int32_t count) {
    while (count-- > 0 && n < capacity) output[n++] = *p++;
  };
  // After a window that masks cannot take whole, the byte steps take its bytes up to the one
  // they must look at before windows are tried again.
  const Byte* blocksFrom = p;
  WindowPlaces places(p, end);
  while (p < end && n < capacity) {
    if (p >= blocksFrom && capacity - n >= kMarkupWindowSize && markupState != MarkupComment) {
      const int32_t left = static_cast<int32_t>(end - p);
      int32_t count = WindowCount(left);
      // A "<" among the last two bytes of a window may begin a "<!-" that the window does not
      // hold: the window ends before it.
      if (left > kMarkupWindowSize) {
        if (p[kMarkupWindowSize - 2] == '<') {
          count = kMarkupWindowSize - 2;
        } else if (p[kMarkupWindowSize - 1] == '<') {
          count = kMarkupWindowSize - 1;
        }
      }
      const MappedWindow mapped = MapNamesInWindow<Block>(places.At(p), count, capitals, output + n,
                                                          markupState, attributeState);
      if (mapped.taken < count) blocksFrom = p + mapped.stop + 1;
      p += mapped.taken;
      n += mapped.taken;
      if (mapped.taken > 0) continue;
    }
    // A tag scan knows no comments: "<!-" opens one inside a tag only where a line begins (a
    // call may hold several whole lines).
    if ((markupState != MarkupTag || p == input || p[-1] == '\n') && CommentOpensAt(p, end)) {
      markupState = MarkupComment;
      copy(3);
    } else if (markupState == MarkupComment) {
      if (CommentClosesAt(p, end)) {
        markupState = MarkupText;
        copy(3);
      } else {
        // Only "<!-" and "-->" matter inside a comment: the bytes up to the next "<" or "-" are
        // copied as they are.
        const Byte* const stop = FindRunEnd(p + 1, end, CommentMarks, IsCommentMark);
        const int32_t run = std::min(static_cast<int32_t>(stop - p), capacity - n);
        std::memcpy(output + n, p, static_cast<size_t>(run));
        n += run;
        p += run;
      }
    } else if (markupState == MarkupTag || *p == '<') {
      // A tag opens here, or goes on from the line before. The scan does not look for comments,
      // and a "<" inside a tag is an ordinary byte.
      markupState = MarkupTag;
      while (p < end && n < capacity) {
        const Byte c = *p++;
        if (c == '>') {
          markupState = MarkupText;
          attributeState = AttributeBetween;
          output[n++] = c;
          break;
        }
        output[n++] =
            StepAttribute(c, attributeState) == AttributeByte::Name ? MapLetter(c, capitals) : c;
        if (c == '\n') break;  // the next line may open a comment where it begins
      }
    } else {
      // Text up to the next "<" is copied as it is.
      const void* lt = std::memchr(p, '<', static_cast<size_t>(end - p));
      int32_t run = static_cast<int32_t>((lt ? static_cast<const Byte*>(lt) : end) - p);
      if (run > capacity - n) run = capacity - n;
      std::memcpy(output + n, p, static_cast<size_t>(run));
      n += run;
      p += run;
    }
  }
  produced = n;
  return SetResult(ResultOk);
}

#if MORVANE_HAVE_AVX2
MORVANE_AVX2 [[gnu::flatten]] int ChangeTagCaseAvx2(const Byte* input, int32_t length, Byte* output,
                                                    int32_t& produced, int32_t mode,
                                                    int32_t& markupState, int32_t& attributeState) {
  return ChangeTagCaseWith<WideMarkupBlock>(input, length, output, produced, mode, markupState,
                                            attributeState);
}
#endif

}  // namespace

int ChangeTagCase(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                  int32_t& markupState, int32_t& attributeState) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2())
    return ChangeTagCaseAvx2(input, length, output, produced, mode, markupState, attributeState);
#endif
  return ChangeTagCaseWith<MarkupBlock>(input, length, output, produced, mode, markupState,
                                        attributeState);
}

int ConvertTagCaseOrEscape(const char* source, const char* destination, int32_t mode) {
  int32_t markupState = MarkupText;
  int32_t attributeState = AttributeBetween;
  const bool tagCase = mode == 311 || mode == 312;
  const uint32_t flags = EscapeFlagsOf(mode);
  // Room for the escaped form of the longest line, so that no line is cut, and for the block
  // stores of the escaper past its end.
  constexpr int32_t capacity = EscapedSizeLimit(kLineLimit) + kBlockSize;
  return RunConversion(source, destination, OpenKind::OpenBinary, -1, [&](StreamPair& pair) {
    TransformLines(
        pair, capacity,
        [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
          if (tagCase) {
            ChangeTagCase(line, length, output, produced, mode, markupState, attributeState);
          } else {
            EscapeHtml(line, length, output, produced, flags);
          }
        },
        // Both go on over line ends as from line to line, so they take several lines at once.
        LineCalls::ManyLines);
  });
}

}  // namespace morvane
