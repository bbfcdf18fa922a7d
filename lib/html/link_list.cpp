// Link and image lists (modes 351 to 356). The page is read as text, line by line; the scan hands
// out one attribute at a time with the name of its tag, and the pairs "a href" and "img src"
// (names in any letter case) with a value that is not empty are listed. The AttributeScanState
// carried from line to line tells text, a tag (with where the scan stands inside it) or a
// comment, so tags, values and comments may run over line ends. All bytes looked for lie below
// 0x40, so the scan works byte by byte. Plain lists write values as they stand; the two page
// modes write each value with '"' as "&quot;" and "<" as "&lt;", so that a value cannot bring
// markup into the list page.
#include "html/link_list.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/simd.h"
#include "html/escape.h"
#include "html/markup_blocks.h"
#include "html/markup_names.h"
#include "html/text_page.h"

namespace morvane {
namespace {

// The scan inside a tag, from `p` with the sub-state `s`, until the call ends.
const Byte* ScanTagBytes(const Byte* p, const Byte* end, int32_t s, ScanName& tagName,
                         ScanName& name, ScanValue& value, int32_t& scanState) {
  for (; p < end; ++p) {
    const Byte c = *p;
    if (c == '>') {
      scanState = ScanText;
      return p + 1;
    }
    const int32_t before = s;
    switch (StepAttribute(c, s)) {
      case AttributeByte::Name:
        // A name after a name without a value: the next call starts the new name here.
        if (before == AttributeAfterName) {
          scanState = ScanTag;
          return p;
        }
        name.Append(c);
        break;
      case AttributeByte::NameEnd:
        if (tagName.length == 0) {
          tagName = name;
          name.Clear();
        }
        break;
      case AttributeByte::Value:
        value.Append(c);
        break;
      case AttributeByte::ValueEnd:
        scanState = ScanTag;
        return p + 1;
      case AttributeByte::Other:
        break;
    }
  }
  scanState = ScanTag + s;
  return end;
}

// From `p` (before `end`), where the scan stands in text: passes over text and whole tags with no
// "=" in them, 32 bytes at a time where masks can tell them, and returns where the scan has
// to go on. Such a tag has no value, so it lists nothing, and the next tag clears its name.
// It stops before any block with a "!" (a comment may open there), a tag that goes on past the
// block or holds a "=", or a ">" outside a tag.
template <class Block>
const Byte* SkipTagsWith(const Byte* p, const Byte* end) {
  while (p < end) {
    const int32_t left = static_cast<int32_t>(end - p);
    const int32_t count = std::min(left, kMarkupBlockSize);
    Byte last[kMarkupBlockSize] = {};
    if (left < kMarkupBlockSize) std::memcpy(last, p, static_cast<size_t>(left));
    const Block block = Block::Load(left < kMarkupBlockSize ? last : p);
    const uint32_t valid = FirstBytes(count);
    if ((block.Equal('!') & valid) != 0) break;
    const BlockTags tags = TagsOfBlock(block, valid, false);
    if (!tags.inTurn) break;
    const int32_t taken = BytesToText(tags, count);
    if (taken == 0 || (block.Equal('=') & tags.before & FirstBytes(taken)) != 0) break;
    p += taken;
  }
  return p;
}

#if MORVANE_HAVE_AVX2
MORVANE_AVX2 [[gnu::flatten]] const Byte* SkipTagsAvx2(const Byte* p, const Byte* end) {
  return SkipTagsWith<WideMarkupBlock>(p, end);
}
#endif

const Byte* SkipTagsWithoutValues(const Byte* p, const Byte* end) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return SkipTagsAvx2(p, end);
#endif
  return SkipTagsWith<MarkupBlock>(p, end);
}

}  // namespace

const Byte* NextTagAttribute(const Byte* position, const Byte* end, ScanName& tagName,
                             ScanName& name, ScanValue& value, int32_t& scanState) {
  name.Clear();
  value.Clear();
  if (position == nullptr || position >= end) return nullptr;
  const Byte* p = position;
  while (p < end) {
    if (CommentOpensAt(p, end)) {
      scanState = ScanComment;
      p += 3;
    } else if (scanState == ScanComment) {
      if (CommentClosesAt(p, end)) {
        scanState = ScanText;
        p += 3;
      } else {
        // Only "<!-" and "-->" matter inside a comment.
        p = FindRunEnd(p + 1, end, CommentMarks, IsCommentMark);
      }
    } else if (scanState >= ScanTag && scanState <= ScanTagLast) {
      return ScanTagBytes(p, end, scanState - ScanTag, tagName, name, value, scanState);
    } else if (*p == '<') {
      tagName.Clear();
      return ScanTagBytes(p, end, AttributeBetween, tagName, name, value, scanState);
    } else {
      // Text is never reported: the scan goes on at the next "<".
      const void* lt = std::memchr(p, '<', static_cast<size_t>(end - p));
      p = lt != nullptr ? static_cast<const Byte*>(lt) : end;
    }
  }
  return end;
}

bool HasPictureExtension(const ScanValue& value) {
  int32_t dot = value.length - 1;
  while (dot >= 0 && value.bytes[dot] != '.') --dot;
  if (dot < 0) return false;
  const char* extension = reinterpret_cast<const char*>(value.bytes + dot + 1);
  return TagWordIs(extension, "gif") || TagWordIs(extension, "jpg") ||
         TagWordIs(extension, "jpeg") || TagWordIs(extension, "png");
}

int ListLinksAndImages(const char* source, const char* destination, int32_t mode) {
  int32_t scanState = ScanText;
  return RunConversion(source, destination, OpenKind::OpenText, -1, [&](StreamPair& pair) {
    const bool page = mode == 351 || mode == 352;
    const bool links = mode == 351 || mode == 353 || mode == 355;
    const bool images = mode == 352 || mode == 354 || mode == 355 || mode == 356;
    // A value is at most one line long; in a page it is written escaped.
    constexpr int32_t kEscapedCapacity = EscapedSizeLimit(kLineLimit);
    Byte* escaped = page ? OutputArea(kEscapedCapacity) : nullptr;
    auto writeValue = [&](const ScanValue& value) {
      if (!page) {
        pair.out.Write(value.bytes, static_cast<size_t>(value.length));
        return;
      }
      int32_t produced = kEscapedCapacity;
      EscapeHtml(value.bytes, value.length, escaped, produced, EscapeLt | EscapeQuot);
      pair.out.Write(escaped, static_cast<size_t>(produced));
    };
    auto writeEntry = [&](const ScanValue& value, std::string_view open, std::string_view middle,
                          std::string_view close) {
      if (!page) {
        writeValue(value);
        pair.out.Put('\n');
        return;
      }
      pair.out.Write(open);
      writeValue(value);
      pair.out.Write(middle);
      writeValue(value);
      pair.out.Write(close);
    };

    if (page) {
      pair.out.Write(kPageHead);
      pair.out.Write(kPageHeadBody);
      pair.out.Write(kPageTableOpen);
    }
    ScanName tagName;
    ScanName name;
    ScanValue value;
    ForEachLine(pair, [&](const Byte* line, int32_t length) {
      const Byte* const end = line + length;
      // After a block the masks cannot tell, the scan takes its bytes before blocks are tried
      // again.
      const Byte* blocksFrom = line;
      for (const Byte* p = line;;) {
        if (scanState == ScanText && p >= blocksFrom) {
          p = SkipTagsWithoutValues(p, end);
          blocksFrom = p + kMarkupBlockSize;
        }
        p = NextTagAttribute(p, end, tagName, name, value, scanState);
        if (p == nullptr) break;
        if (value.length == 0) continue;
        if (links && tagName.Is("a") && name.Is("href")) {
          writeEntry(value, "<tr><td><a href=\"", "\">", "</a>\n");
        } else if (images && tagName.Is("img") && name.Is("src") &&
                   (mode != 356 || HasPictureExtension(value))) {
          writeEntry(value, "<tr><td><img src=\"", "\">", "\n");
        }
      }
    });
    if (page) {
      pair.out.Write(kPageTableClose);
      pair.out.Write(kPageEnd);
    }
  });
}

}  // namespace morvane
