// HTML to plain text (modes 321 and 322). Every byte the scanner looks for ("<", ">", "!", "-",
// "&", ";") lies below 0x40 and so is never the second byte of a Shift_JIS character: the scan
// works byte by byte. The state carried from line to line is the MarkupState: text, inside a tag
// (dropped up to its ">"), inside a comment (dropped up to "-->"). "<!-" opens a comment in every
// state, also inside a tag or a comment. Line ends pass through byte for byte; a line left with
// nothing but its line end is not written.
#include "html/html_to_text.h"
#include "html/markup_names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"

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
static_assert(kEntities.size() == 5, "five entities are decoded");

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

// Writes CR LF when the tag that opens at `p` ("<") is a "br" tag; returns the end of the output.
// The same test as ReadTagWord with the stop set ">" and TagWordIs "br", without copying the
// word: after any space, tab and LF, the letters b and r and nothing more of the word.
Byte* PutBreak(const Byte* p, const Byte* end, Byte* out) {
  ++p;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
  if (end - p < 2 || ToSmall(p[0]) != 'b' || ToSmall(p[1]) != 'r') return out;
  p += 2;
  if (p < end && *p != 0 && *p != '>' && *p != ' ' && *p != '\t' && *p != '\n') return out;
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

// StripMarkupLine when the output has room for the whole line (it is never longer than the
// input): the same bytes without room checks. Dropped tags and comments are skipped, and text
// copied, up to the next byte that matters there.
Byte* StripMarkupFast(const Byte* p, const Byte* end, Byte* out, int32_t mode,
                      int32_t& markupState) {
  int32_t state = markupState;
  while (p < end) {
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
      const Byte* stop =
          CopyShortRun(p, end, out, TextEnds, [](const Byte* q) { return *q == '<' || *q == '&'; });
      out += stop - p;
      p = stop;
      if (p == end) break;
      if (*p == '&') {
        if (const Entity* entity = EntityAt(p, end)) {
          *out++ = entity->byte;
          p += entity->length;
        } else {
          *out++ = *p++;
        }
      } else if (CommentOpensAfterLt(p, end)) {
        state = MarkupComment;
        ++p;
      } else {
        if (mode == 322) out = PutBreak(p, end, out);
        state = MarkupTag;
        ++p;
      }
    }
  }
  markupState = state;
  return out;
}

}  // namespace

int StripMarkupLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                    int32_t mode, int32_t& markupState) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const Byte* p = input;
  const Byte* const end = input + length;
  if (capacity >= length) {
    produced = static_cast<int32_t>(StripMarkupFast(p, end, output, mode, markupState) - output);
    return SetResult(ResultOk);
  }
  int32_t n = 0;
  while (p < end && n < capacity) {
    if (CommentOpensAt(p, end)) markupState = MarkupComment;
    if (markupState == MarkupComment) {
      if (CommentClosesAt(p, end)) {
        markupState = MarkupText;
        p += 3;
      } else {
        ++p;
      }
    } else if (markupState == MarkupTag) {
      if (*p++ == '>') markupState = MarkupText;
    } else if (*p == '<') {
      if (mode == 322) {
        char word[kTagWordSize];
        ReadTagWord(p + 1, end, word, ">");
        if (TagWordIs(word, "br")) {
          if (capacity - n < 2) break;
          output[n++] = '\r';
          output[n++] = '\n';
        }
      }
      markupState = MarkupTag;
      ++p;
    } else if (const Entity* entity = *p == '&' ? EntityAt(p, end) : nullptr) {
      output[n++] = entity->byte;
      p += entity->length;
    } else {
      output[n++] = *p++;
    }
  }
  produced = n;
  return SetResult(ResultOk);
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
