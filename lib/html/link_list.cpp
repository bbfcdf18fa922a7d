// Link and image lists (modes 351 to 356). The page is read as text, line by line; the scan hands
// out one attribute at a time with the name of its tag, and the pairs "a href" and "img src"
// (names in any letter case) with a value that is not empty are listed. The AttributeScanState
// carried from line to line tells text, a tag (with where the scan stands inside it) or a
// comment, so tags, values and comments may run over line ends. All bytes looked for lie below
// 0x40, so the scan works byte by byte; before it, block steps pass over text and over the tags
// that cannot list anything, 64 bytes at a time and over line ends. Plain lists write values as
// they stand; the two page modes write each value with '"' as "&quot;" and "<" as "&lt;", so that a
// value cannot bring markup into the list page.
#include "html/link_list.h"

#include <algorithm>
#include <bit>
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
        // The rest of the name, up to "=", a blank or ">", at once.
        {
          const Byte* const run = FindAny<'=', ' ', '\t', '>'>(p + 1, end);
          name.Append(p, static_cast<int32_t>(run - p));
          p = run - 1;
        }
        break;
      case AttributeByte::NameEnd:
        if (tagName.length == 0) {
          tagName.Clear();
          tagName.Append(name.bytes, name.length);
          name.Clear();
        }
        break;
      case AttributeByte::Value: {
        // The rest of the value, up to its closing quote or ">" (unquoted: a blank, CR, LF or
        // ">"), at once.
        const Byte* const run = s == AttributeDoubleQuoted ? FindAny<'"', '>'>(p + 1, end)
                                : s == AttributeSingleQuoted
                                    ? FindAny<'\'', '>'>(p + 1, end)
                                    : FindAny<' ', '\t', '\r', '\n', '>'>(p + 1, end);
        value.Append(p, static_cast<int32_t>(run - p));
        p = run - 1;
        break;
      }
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

// Which tags the list takes values from.
struct WantedTags {
  bool links;   // "a"
  bool images;  // "img"
};

// A byte that ends the first name of a tag and so makes it the tag's name: "=", space or tab.
constexpr bool EndsTagName(Byte c) {
  return c == '=' || IsBlank(c);
}

// True when the tag whose bytes after its "<" begin at `name` (and run to a ">") may list a value:
// its name, the first name in it, is one that `wanted` asks for. The name begins at once or after
// a "/"; a tag that begins otherwise is left to the byte scan.
inline bool MayList(const Byte* name, WantedTags wanted) {
  if (!IsNameStart(name[0])) {
    if (name[0] != '/' || !IsNameStart(name[1])) return true;
    ++name;
  }
  // The ">" after the name is neither a letter nor a name end, so no test reads past it.
  const Byte first = ToSmall(name[0]);
  if (first == 'a') return wanted.links && EndsTagName(name[1]);
  return first == 'i' && wanted.images && ToSmall(name[1]) == 'm' && ToSmall(name[2]) == 'g' &&
         EndsTagName(name[3]);
}

// True when the bytes from `open` (a "<") up to its first ">" at `open` + `close` are a comment
// that the byte scan, which steps from "<!-" to the next "<" or "-" and over any "<!-" it meets,
// closes at that ">": it begins with "<!-" and ends with "-->" that does not follow "<!".
inline bool IsWholeComment(const Byte* open, int32_t close) {
  return open[1] == '!' && open[2] == '-' && close >= 5 && open[close - 1] == '-' &&
         open[close - 2] == '-' && open[close - 3] != '!';
}

// Two blocks as one of 64 bytes, whose masks have bit k for byte k.
template <class Block>
class PairedBlock {
 public:
  static constexpr int32_t kSize = 2 * kMarkupBlockSize;
  explicit PairedBlock(const Byte* p)
      : low_(Block::Load(p)), high_(Block::Load(p + kMarkupBlockSize)) {}
  uint64_t Equal(Byte b) const {
    return low_.Equal(b) | static_cast<uint64_t>(high_.Equal(b)) << kMarkupBlockSize;
  }

 private:
  Block low_;
  Block high_;
};

// The tags that may list a value which the block steps passed over, in page order: each from its
// "<" up to the byte after its ">", within one line, with no "!" inside.
struct FoundTags {
  static constexpr int32_t kRoom = 16;
  const Byte* open[kRoom];
  const Byte* end[kRoom];
  int32_t count = 0;
};

// Bit k set when an odd number of the bits 0 to k of `marks` are set.
constexpr uint64_t OddMarksUpTo(uint64_t marks) {
  for (int shift = 1; shift < 64; shift *= 2) marks ^= marks << shift;
  return marks;
}

// From `p` (before `end`, in whole lines that begin at `begin`), where the scan stands in text:
// passes over text and over whole tags that cannot list a value, 64 bytes at a time, and returns
// where the byte scan has to go on. A tag lists nothing when it has no "=" (no value) or when its
// name is not wanted. Inside a tag that holds no "!", no comment can open where a scan step
// begins, so the tag ends at its first ">", whatever its quotes; a comment that closes at its
// first ">" is passed too. The scan stops at the "<" of any other tag that holds a "!", of a tag
// that may list a value or holds a line end (where the byte scan begins its calls again), or of
// one that does not close within 64 bytes or before `end`. A block whose "<" and ">" take turns,
// with no "!", "=" or LF inside its tags, is passed at once; in any other block the tags are
// looked at one by one.
template <class Block>
const Byte* SkipTagsWith(const Byte* p, const Byte* begin, const Byte* end, WantedTags wanted,
                         FoundTags& found) {
  constexpr int32_t kSize = PairedBlock<Block>::kSize;
  Byte last[kSize];
  while (p < end) {
    const int32_t count = static_cast<int32_t>(std::min<ptrdiff_t>(end - p, kSize));
    const bool tail = count < kSize;
    // The last bytes are read as the end of the block that ends with them, shifted down; when
    // fewer than 64 bytes were handed in, from a copy with NULs after them (no NUL stands in a
    // line).
    const Byte* from = p;
    int32_t before = 0;
    if (tail) {
      if (end - begin >= kSize) {
        from = end - kSize;
        before = kSize - count;
      } else {
        std::memset(last, 0, sizeof last);
        std::memcpy(last, p, static_cast<size_t>(count));
        from = last;
      }
    }
    const PairedBlock<Block> block(from);
    uint64_t lt = block.Equal('<') >> before;
    const uint64_t gt = block.Equal('>') >> before;
    const uint64_t stops = block.Equal('!') >> before;
    const uint64_t lineFeeds = block.Equal('\n') >> before;
    const uint64_t values = block.Equal('=') >> before;
    // Where the marks take turns, these are the bytes from each "<" up to its ">".
    const uint64_t inTags = OddMarksUpTo(lt | gt);
    int32_t next = count;  // where the next block begins
    if ((lt & ~inTags) == 0 && (gt & inTags) == 0 && ((stops | values | lineFeeds) & inTags) == 0) {
      if (((inTags >> (count - 1)) & 1) != 0) {
        // A tag is open at the end: the next block begins at it.
        const int32_t open = 63 - std::countl_zero(lt);
        if (open == 0 || tail) return p + open;
        next = open;
      }
      p += next;
      continue;
    }
    while (lt != 0) {
      const int32_t open = std::countr_zero(lt);
      const uint64_t beyond = ~uint64_t{0} << open << 1;  // the bytes after the "<"
      const uint64_t closes = gt & beyond;
      if (closes == 0) {
        if (open == 0 || tail) return p + open;
        next = open;
        break;
      }
      const int32_t close = std::countr_zero(closes);
      const uint64_t inside = beyond & (closes - 1);
      if ((lineFeeds & inside) != 0) return p + open;
      if ((stops & inside) != 0) {
        if (!IsWholeComment(p + open, close - open)) return p + open;
      } else if ((values & inside) != 0 && MayList(p + open + 1, wanted)) {
        found.open[found.count] = p + open;
        found.end[found.count] = p + close + 1;
        if (++found.count == FoundTags::kRoom) return p + close + 1;
      }
      lt &= ~uint64_t{0} << close;
    }
    p += next;
  }
  return end;
}

#if MORVANE_HAVE_AVX2
MORVANE_AVX2 [[gnu::flatten]] const Byte* SkipTagsAvx2(const Byte* p, const Byte* begin,
                                                       const Byte* end, WantedTags wanted,
                                                       FoundTags& found) {
  return SkipTagsWith<WideMarkupBlock>(p, begin, end, wanted, found);
}
#endif

const Byte* SkipTagsThatListNothing(const Byte* p, const Byte* begin, const Byte* end,
                                    WantedTags wanted, FoundTags& found) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return SkipTagsAvx2(p, begin, end, wanted, found);
#endif
  return SkipTagsWith<MarkupBlock>(p, begin, end, wanted, found);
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
      int32_t produced = kEscapedCapacity;
      EscapeHtml(value.bytes, value.length, escaped, produced, EscapeLt | EscapeQuot);
      pair.out.Write(escaped, static_cast<size_t>(produced));
    };
    auto writeEntry = [&](ScanValue& value, std::string_view open, std::string_view middle,
                          std::string_view close) {
      if (!page) {
        // The value and its LF in one write, the LF in place of the NUL after the value.
        value.bytes[value.length] = '\n';
        pair.out.Write(value.bytes, static_cast<size_t>(value.length) + 1);
        value.bytes[value.length] = 0;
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
    const WantedTags wanted{links, images};
    ScanName tagName;
    ScanName name;
    ScanValue value;
    // Writes the value just scanned when it is one the mode lists.
    auto list = [&] {
      if (value.length == 0) return;
      if (links && tagName.Is("a") && name.Is("href")) {
        writeEntry(value, "<tr><td><a href=\"", "\">", "</a>\n");
      } else if (images && tagName.Is("img") && name.Is("src") &&
                 (mode != 356 || HasPictureExtension(value))) {
        writeEntry(value, "<tr><td><img src=\"", "\">", "\n");
      }
    };
    // Whole lines at a time: the block steps pass over line ends in text, and the byte scan,
    // whose calls begin again at each line, works within one line.
    ForEachLine(
        pair,
        [&](const Byte* lines, int32_t length) {
          const Byte* const end = lines + length;
          const Byte* lineEnd = lines;  // the end of the line that the byte scan works in
          for (const Byte* p = lines; p < end;) {
            if (scanState == ScanText) {
              // The tags the steps found are scanned alone: each closes at its ">" before any
              // line end, whatever follows it, and the scan is in text again after it.
              FoundTags found;
              p = SkipTagsThatListNothing(p, lines, end, wanted, found);
              for (int32_t k = 0; k < found.count; ++k) {
                for (const Byte* q = found.open[k]; q < found.end[k];) {
                  q = NextTagAttribute(q, end, tagName, name, value, scanState);
                  list();
                }
              }
              if (p == end) break;
            }
            if (p >= lineEnd) {
              const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
              lineEnd = lf != nullptr ? static_cast<const Byte*>(lf) + 1 : end;
            }
            p = NextTagAttribute(p, lineEnd, tagName, name, value, scanState);
            list();
          }
        },
        LineCalls::ManyLines);
    if (page) {
      pair.out.Write(kPageTableClose);
      pair.out.Write(kPageEnd);
    }
  });
}

}  // namespace morvane
