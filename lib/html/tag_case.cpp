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

// The block step of the case worker: maps the names in the `count` (1 to 32) bytes of the block at
// `q` into `out` (32 bytes of room) and moves both states on, when the block is one that
// masks can tell: no comment opens in it (no "!" in it, nor right after it when `bangAfter`),
// "<" and ">" open and close tags in turn, and inside tags each "=" (outside a value) follows a
// letter and is followed by a double quote, each double quote opening a value follows such an
// "=", no value holds a ">", and no single quote stands; a tag going on from before is at or in
// a name, or inside a double-quoted value. Inside such tags every letter outside the values is a
// byte of a name. Returns false, having changed no state, for any other block, which the byte
// steps then take.
template <class Block>
bool MapNamesInBlock(const Byte* q, int32_t count, bool bangAfter, Byte* out, bool capitals,
                     int32_t& markupState, int32_t& attributeState) {
  const uint32_t inTag = markupState == MarkupTag ? 1 : 0;
  if (markupState == MarkupComment || bangAfter) return false;
  const bool quotedBefore = inTag != 0 && attributeState == AttributeDoubleQuoted;
  if (inTag != 0 ? attributeState > AttributeAfterName && !quotedBefore
                 : attributeState != AttributeBetween)
    return false;
  const Block block = Block::Load(q);
  const uint32_t valid = FirstBytes(count);
  if ((block.Equal('!') & valid) != 0) return false;
  const BlockTags tags = TagsOfBlock(block, valid, inTag != 0);
  const uint32_t before = tags.before;
  const uint32_t after = tags.after;
  const uint32_t lt = tags.lt;
  if (!tags.inTurn || (block.Equal('\'') & before) != 0) return false;
  const uint32_t small = block.InRange('a', 'z');
  const uint32_t capital = block.InRange('A', 'Z');
  // The double-quoted values: the bytes from an opening quote up to the closing one.
  const uint32_t quotes = block.Equal('"') & before;
  uint32_t values = quotedBefore ? before : 0;
  if (const uint32_t equals = block.Equal('=') & before; (quotes | equals) != 0) {
    values = quotes;
    for (int shift = 1; shift < kMarkupBlockSize; shift *= 2) values ^= values << shift;
    if (quotedBefore) values = ~values;
    values &= before;
    const uint32_t named = equals & ~values;
    const uint32_t afterName =
        (small | capital) << 1 | (inTag != 0 && attributeState == AttributeName ? 1 : 0);
    if ((named << 1) != (quotes & values) || (named & ~afterName) != 0 || (tags.gt & values) != 0 ||
        ((named >> (count - 1)) & 1) != 0)
      return false;
  } else if (quotedBefore && tags.gt != 0) {
    return false;  // a value open from before holds the ">"
  }
  block.FlipWhere((capitals ? small : capital) & before & ~values, 0x20).Store(out);
  if (((after >> (count - 1)) & 1) == 0) {
    markupState = MarkupText;
    attributeState = AttributeBetween;
    return true;
  }
  // The block ends inside a tag: inside a value, or where the last name start or blank since the
  // tag (or the block, or the last value) began tells where the attribute scan stands.
  markupState = MarkupTag;
  if ((values >> (count - 1)) & 1) {
    attributeState = AttributeDoubleQuoted;
    return true;
  }
  uint32_t span = valid;
  int32_t state = quotedBefore ? AttributeBetween : attributeState;
  if (const uint32_t restarts = lt | (quotes & ~values)) {
    span &= ~((uint32_t{2} << (31 - std::countl_zero(restarts))) - 1);
    state = AttributeBetween;
  }
  const uint32_t starts = (small | capital | block.Equal('_')) & span;
  const uint32_t blanks = (block.Equal(' ') | block.Equal('\t')) & span;
  if (const uint32_t marks = starts | blanks) {
    if ((starts >> (31 - std::countl_zero(marks))) & 1) {
      state = AttributeName;
    } else if (state != AttributeBetween || starts != 0) {
      state = AttributeAfterName;
    }
  }
  attributeState = state;
  return true;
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
  // After a block the masks cannot tell, the byte steps take its bytes before blocks are tried
  // again.
  const Byte* blocksFrom = p;
  while (p < end && n < capacity) {
    if (p >= blocksFrom && capacity - n >= kMarkupBlockSize && markupState != MarkupComment) {
      const int32_t left = static_cast<int32_t>(end - p);
      const int32_t count = std::min(left, kMarkupBlockSize);
      Byte last[kMarkupBlockSize];
      if (left < kMarkupBlockSize) {
        std::memset(last, 0, sizeof last);
        std::memcpy(last, p, static_cast<size_t>(left));
      }
      if (MapNamesInBlock<Block>(left < kMarkupBlockSize ? last : p, count,
                                 left > kMarkupBlockSize && p[kMarkupBlockSize] == '!', output + n,
                                 capitals, markupState, attributeState)) {
        p += count;
        n += count;
        continue;
      }
      blocksFrom = p + count;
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
