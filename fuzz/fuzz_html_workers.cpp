// The line workers of the HTML family, called directly with small and whole capacities and with
// their states carried from piece to piece.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "html/escape.h"
#include "html/html_to_text.h"
#include "html/link_list.h"
#include "html/markup_strip.h"
#include "html/tag_case.h"
#include "html/text_page.h"

namespace morvane::fuzz {
namespace {

// The text back from an escaped one, for flag sets that escape "&" (so nothing is ambiguous).
std::string Unescape(const std::string& escaped) {
  // No entity here is the beginning of another, so the order of the table does not matter.
  static const char* const kEntities[][2] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&nbsp;", " "}};
  std::string text;
  for (size_t i = 0; i < escaped.size();) {
    bool matched = false;
    for (const auto& entity : kEntities) {
      size_t n = std::strlen(entity[0]);
      if (escaped.compare(i, n, entity[0]) == 0) {
        // Decoded text is not scanned again: "&amp;lt;" gives "&" and then the plain bytes "lt;",
        // which is the "&lt;" that was escaped.
        text += entity[1];
        i += n;
        matched = true;
        break;
      }
    }
    if (!matched) text += escaped[i++];
  }
  return text;
}

void EscapeHtmlPieces(std::string_view text, Draw& draw) {
  // All 32 combinations of five flag bits.
  const uint32_t flags = draw.Below(32);
  NoState none;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = EscapedSizeLimit(static_cast<int32_t>(piece.size()));
    auto call = [&](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
      return EscapeHtml(in, n, o, p, flags);
    };
    Step(piece, draw.Capacity(worst), worst, none, call);
    // The round trip needs the complete output, so it makes its own call at full capacity instead
    // of using Step's, which a small capacity may cut. Without EscapeAmp, a "&lt;" already in the
    // text would look like an escaped "<".
    if (flags & EscapeAmp) FUZZ_CHECK(Unescape(CallWorker(piece, worst, 0, none, call)) == piece);
  });
}

void ExpandTabsPieces(std::string_view text, Draw& draw) {
  const int32_t width = static_cast<int32_t>(draw.Below(10)) - 1;  // below 1 counts as 1
  NoState none;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    // Six bytes of room for each input byte and column: 5 bytes at width 4 get 120. Width -1 or 0
    // is reckoned as 1, so the room does not vanish.
    const int32_t worst = static_cast<int32_t>(piece.size()) * 6 * std::max(width, 1);
    auto call = [&](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
      int r = ExpandTabs(in, n, o, p, width);
      // When the output fills the capacity, this terminator lies one byte beyond it; the slack of
      // 1 below is for that byte.
      FUZZ_CHECK(o[p] == 0);  // terminated after the produced bytes
      return r;
    };
    std::string out = Step(piece, draw.Capacity(worst), worst, none, call, {.slack = 1});
    FUZZ_CHECK(out.find('\t') == std::string::npos);
  });
}

void StripMarkupPieces(std::string_view text, Draw& draw) {
  const int32_t mode = draw.OneIn(2) ? 321 : 322;
  // Carried over the pieces, so a tag or comment opened in one goes on in the next.
  int32_t state = MarkupText;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = static_cast<int32_t>(piece.size());
    Step(piece, draw.Capacity(worst), worst, state,
         [&](const Byte* in, int32_t n, Byte* o, int32_t& p, int32_t& s) {
           return StripMarkupLine(in, n, o, p, mode, s);
         });
    FUZZ_CHECK(state == MarkupText || state == MarkupTag || state == MarkupComment);
  });
}

void TagCasePieces(std::string_view text, Draw& draw) {
  const int32_t mode = draw.OneIn(2) ? 311 : 312;
  // The place in the markup and the place within an attribute are separate states, and both must
  // survive a cut in the middle of a tag.
  struct States {
    int32_t markup = MarkupText;
    int32_t attribute = AttributeBetween;
  } states;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = static_cast<int32_t>(piece.size());
    const int32_t capacity = draw.Capacity(worst);
    std::string out = Step(piece, capacity, worst, states,
                           [&](const Byte* in, int32_t n, Byte* o, int32_t& p, States& s) {
                             return ChangeTagCase(in, n, o, p, mode, s.markup, s.attribute);
                           });
    // One output byte per input byte, the same letter in either case.
    FUZZ_CHECK(static_cast<int32_t>(out.size()) == std::min(capacity, worst));
    // The casts matter, as std::tolower is undefined for a negative char, and bytes from 0x80 up
    // can be negative.
    for (size_t i = 0; i < out.size(); ++i)
      FUZZ_CHECK(std::tolower(static_cast<unsigned char>(out[i])) ==
                 std::tolower(static_cast<unsigned char>(piece[i])));
    // Relies on the order of the enumerators: a new attribute state must lie between these two.
    FUZZ_CHECK(states.attribute >= AttributeBetween && states.attribute <= AttributeSingleQuoted);
  });
}

void StripCommentsPieces(std::string_view text, Draw& draw) {
  int32_t inComment = 0;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = static_cast<int32_t>(piece.size());
    std::string out = Step(piece, draw.Capacity(worst), worst, inComment,
                           [&](const Byte* in, int32_t n, Byte* o, int32_t& p, int32_t& s) {
                             return StripCommentsLine(in, n, o, p, s);
                           });
    // Bytes may be dropped but not added, changed or reordered.
    FUZZ_CHECK(IsSubsequence(out, piece));
    FUZZ_CHECK(inComment == 0 || inComment == 1);
  });
}

// The block worker of mode 342 on blocks of whole lines, cut where the draw says: the bytes and
// state of the block's lines one a call.
void StripRubyAndStyleBlocks(std::string_view text, Draw& draw) {
  // One state for the block worker and one for the line worker, both starting in text, so that
  // neither run can correct the other.
  int32_t blockState = MarkupText, lineState = MarkupText;
  const auto lines = [](const Byte* in, int32_t n, Byte* o, int32_t& p, int32_t& s) {
    return StripRubyAndStyleLines(in, n, o, p, s);
  };
  const auto line = [](const Byte* in, int32_t n, Byte* o, int32_t& p, int32_t& s) {
    return StripRubyAndStyleLine(in, n, o, p, s);
  };
  while (!text.empty()) {
    size_t size = std::min(text.size(), static_cast<size_t>(kLineLimit));
    // At least one byte is taken, or the outer loop would not end. The cut may fall inside a line,
    // and the next block then begins with the rest of it.
    if (draw.OneIn(2)) size = 1 + draw.Below(static_cast<uint32_t>(size));
    std::string_view block = text.substr(0, size);
    text.remove_prefix(size);
    // The capacity equals the input size, since stripping does not lengthen the text.
    const std::string whole = CallWorker(block, static_cast<int32_t>(size), 0, blockState, lines);
    std::string each;
    while (!block.empty()) {
      const size_t lf = block.find('\n');
      // The LF stays with its line: "ab\ncd" is passed as "ab\n" and then "cd".
      const size_t end = lf == std::string_view::npos ? block.size() : lf + 1;
      each += CallWorker(block.substr(0, end), static_cast<int32_t>(end), 0, lineState, line);
      block.remove_prefix(end);
    }
    FUZZ_CHECK(whole == each);
    // Compared after each block and not just at the end, because the next block starts from these
    // states and a difference may show in the output only later.
    FUZZ_CHECK(blockState == lineState);
  }
}

void StripRubyAndStylePieces(std::string_view text, Draw& draw) {
  // The view is passed by value, so the blocks eaten there leave `text` whole for the pieces
  // below.
  StripRubyAndStyleBlocks(text, draw);
  int32_t state = MarkupText;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = static_cast<int32_t>(piece.size());
    std::string out = Step(piece, draw.Capacity(worst), worst, state,
                           [&](const Byte* in, int32_t n, Byte* o, int32_t& p, int32_t& s) {
                             return StripRubyAndStyleLine(in, n, o, p, s);
                           });
    FUZZ_CHECK(IsSubsequence(out, piece));
    // Style removal adds states to the three of plain markup, among them the quoted values, so
    // that a cut inside quotes is remembered.
    FUZZ_CHECK(state == MarkupText || state == MarkupTag || state == MarkupComment ||
               state == MarkupSpan || state == MarkupTagTail || state == MarkupStyleDoubleQuoted ||
               state == MarkupStyleSingleQuoted);
  });
}

void TagWordPieces(std::string_view text, Draw& draw) {
  static const char* const kStopSets[] = {">", ">\r\n", ">=", ""};
  const char* stops = kStopSets[draw.Below(4)];
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    // A copy of exactly the piece's size, so a read past `end` leaves the allocation, where a
    // memory checker can notice it.
    std::unique_ptr<Byte[]> line = ExactCopy(piece);
    const Byte* end = line.get() + piece.size();
    for (const Byte* p = line.get(); p < end;) {
      // Left uninitialised on purpose of the check below: the reader must terminate the word each
      // time, even an empty one.
      char word[kTagWordSize];
      const Byte* next = ReadTagWord(p, end, word, stops);
      FUZZ_CHECK(next >= p && next <= end);
      FUZZ_CHECK(std::strlen(word) < kTagWordSize);
      // An empty word at a stop byte may leave `next` at `p`; stepping over that byte keeps the
      // loop moving.
      p = next == p ? next + 1 : next;
    }
  });
}

void AttributePieces(std::string_view text, Draw& draw) {
  // The state, the tag name, the attribute name and the value all outlive the piece, so a tag
  // split between two pieces can be continued.
  int32_t state = ScanText;
  ScanName tagName, name;
  ScanValue value;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    std::unique_ptr<Byte[]> line = ExactCopy(piece);
    const Byte* const end = line.get() + piece.size();
    const Byte* p = line.get();
    // Each call resumes where the last one stopped; null means that the piece holds no further
    // attribute.
    while ((p = NextTagAttribute(p, end, tagName, name, value, state)) != nullptr) {
      FUZZ_CHECK(p >= line.get() && p <= end);
      // A length strictly below the buffer size leaves room for the terminating zero, which must
      // stand right at that length.
      FUZZ_CHECK(name.length < kTagWordSize && name.bytes[name.length] == 0);
      FUZZ_CHECK(value.length < kBufferSize && value.bytes[value.length] == 0);
      FUZZ_CHECK(tagName.length < kTagWordSize && tagName.bytes[tagName.length] == 0);
      // The states inside a tag form one unbroken range, so a new one belongs between ScanTag and
      // ScanTagLast.
      FUZZ_CHECK(state == ScanText || state == ScanComment ||
                 (state >= ScanTag && state <= ScanTagLast));
      // The answer is not used; the call is there to run the extension test over whatever value
      // was scanned.
      HasPictureExtension(value);
    }
  });
}

constexpr WorkerTarget kTargets[] = {EscapeHtmlPieces, ExpandTabsPieces,    StripMarkupPieces,
                                     TagCasePieces,    StripCommentsPieces, StripRubyAndStylePieces,
                                     TagWordPieces,    AttributePieces};

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return morvane::fuzz::RunWorkerTarget(morvane::fuzz::kTargets, data, size);
}
