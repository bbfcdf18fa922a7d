// Tag-name case and character escaping (modes 311 to 315), line by line with the structure of the
// file unchanged. Modes 311 and 312 map ASCII letters of element and attribute names inside tags
// ("A"-"Z" or "a"-"z"; every other byte, a second byte of a two-byte character included, is
// handled one by one and only letters change) and copy text, values and comments. They carry the
// MarkupState (text, tag, comment) and the AttributeState (where a tag scan stands) from line to
// line. Modes 313 to 315 escape "<", ">", "&" (and the double quote, and the space) as entities.
#include "html/tag_case.h"

#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"
#include "html/escape.h"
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

}  // namespace

int ChangeTagCase(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                  int32_t& markupState, int32_t& attributeState) {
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
  while (p < end && n < capacity) {
    if (CommentOpensAt(p, end)) {
      markupState = MarkupComment;
      copy(3);
    } else if (markupState == MarkupComment) {
      if (CommentClosesAt(p, end)) {
        markupState = MarkupText;
        copy(3);
      } else {
        copy(1);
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

int ConvertTagCaseOrEscape(const char* source, const char* destination, int32_t mode) {
  int32_t markupState = MarkupText;
  int32_t attributeState = AttributeBetween;
  const bool tagCase = mode == 311 || mode == 312;
  const uint32_t flags = EscapeFlagsOf(mode);
  // Room for the escaped form of the longest line, so that no line is cut.
  constexpr int32_t capacity = EscapedSizeLimit(kLineLimit);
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
        // Escaping goes byte by byte, so it takes several lines at once.
        tagCase ? LineCalls::EachLine : LineCalls::ManyLines);
  });
}

}  // namespace morvane
