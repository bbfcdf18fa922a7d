// Mail header lines with ISO-2022-JP encoded-words, to Shift_JIS; and Shift_JIS lines to JIS.
//
// A header line is first converted as JIS text (ESC $ B / ESC ( B and the shift bytes switch
// between kanji and ASCII; ASCII, and with it every encoded-word, passes unchanged), then each
// word "=?ISO-2022-JP?B?" ... "?=" (the marker compared without regard to ASCII letter case,
// the closing "?=" exactly) is replaced by its Base64 characters decoded and converted from JIS.
// Text between words, white space included, is copied. A word may run on over a line end: its
// line end is then among the word's characters, which the Base64 decoder skips.
//
// Carried from line to line: the JIS shift state and pending lead byte of the whole-line
// conversion, and `MimeWordState` (an open word, the Base64 bits of an unfinished group, the
// JIS shift state and pending lead byte of the words' decoded bytes). A line the word decoder
// cannot decode is written as the whole-line conversion left it, and the word state stays as it
// was before that line.
#include "transfer/mime_header.h"

#include <bit>
#include <cstring>

#include "core/byte_blocks.h"
#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr char kMarker[] = "=?ISO-2022-JP?B?";
constexpr int32_t kMarkerLength = sizeof kMarker - 1;
static_assert(kMarkerLength == 16);
constexpr int32_t kWordArea = 1024;  // decoded bytes of the part of one word on one line
constexpr int32_t kJisToSjis = 127;

inline Byte AsciiUpper(Byte c) {
  return c >= 'a' && c <= 'z' ? static_cast<Byte>(c - 0x20) : c;
}

bool IsMarker(const Byte* text) {
  for (int32_t i = 0; i < kMarkerLength; ++i) {
    if (AsciiUpper(text[i]) != static_cast<Byte>(kMarker[i])) return false;
  }
  return true;
}

// Decodes the `count` characters of a word and writes them converted from JIS at `produced`.
// False when the characters give no byte, fill the word area with characters left, or the
// converted text does not fit.
bool EndWord(const Byte* characters, int32_t count, Byte* output, int32_t capacity,
             int32_t& produced, MimeWordState& state) {
  Byte decoded[kWordArea];
  int32_t length = kWordArea;
  if (Base64DecodeBlock(characters, count, decoded, length, state.word) != 1) return false;
  int32_t converted = capacity - produced;
  if (ConvertFromJisLine(decoded, length, output + produced, converted, kJisToSjis, state.jisShift,
                         state.jisLead) != 1) {
    return false;
  }
  produced += converted;
  return true;
}

// The first byte from `p` on, up to `end`, that `marks` finds, or `end`: sixteen bytes at a time
// by `marks(block)`, a ByteBlock mask, and the last few one at a time by `marks(byte)`.
template <class Marks>
const Byte* FindMarked(const Byte* p, const Byte* end, Marks marks) {
  for (; end - p >= kBlockSize; p += kBlockSize) {
    if (const uint32_t marked = marks(ByteBlock::Load(p))) return p + std::countr_zero(marked);
  }
  while (p < end && !marks(*p)) ++p;
  return p;
}

// An ESC or a shift byte (0x07, 0x08), which JIS text switches by.
struct JisSwitch {
  uint32_t operator()(const ByteBlock& block) const {
    return block.Equal(0x1B) | block.InRange(0x07, 0x08);
  }
  bool operator()(Byte c) const { return c == 0x1B || c == 0x07 || c == 0x08; }
};

// "=", where a marker may begin.
struct MarkerStart {
  uint32_t operator()(const ByteBlock& block) const { return block.Equal('='); }
  bool operator()(Byte c) const { return c == '='; }
};

// "=" or "?", where a word may start afresh or close.
struct WordStop {
  uint32_t operator()(const ByteBlock& block) const { return block.Equal('=') | block.Equal('?'); }
  bool operator()(Byte c) const { return c == '=' || c == '?'; }
};

}  // namespace

int MimeWordDecodeLine(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                       MimeWordState& state) {
  const int32_t capacity = produced;
  produced = 0;
  if (text == nullptr || output == nullptr || length <= 0 || capacity <= 0) return 0;
  MimeWordState next = state;
  int32_t out = 0;
  int32_t wordStart = 0;
  int32_t wordCount = 0;
  int32_t i = 0;
  while (i < length) {
    if (next.inWord == 0) {
      // Text between words is copied up to the next possible marker.
      const int32_t run =
          static_cast<int32_t>(FindMarked(text + i, text + length, MarkerStart{}) - text) - i;
      if (run > capacity - out) return 0;
      std::memcpy(output + out, text + i, static_cast<size_t>(run));
      out += run;
      i += run;
      if (i == length) break;
    }
    if (length - i >= kMarkerLength && IsMarker(text + i)) {
      // A marker inside an open word starts the word afresh.
      next.inWord = 1;
      i += kMarkerLength;
      wordStart = i;
      wordCount = 0;
    } else if (next.inWord != 0 && length - i >= 2 && text[i] == '?' && text[i + 1] == '=') {
      if (!EndWord(text + wordStart, wordCount, output, capacity, out, next)) return 0;
      next.inWord = 0;
      wordCount = 0;
      i += 2;
    } else if (next.inWord != 0) {
      // The word's characters up to the next "=" or "?", where a marker or the close may be.
      const Byte* const stop = FindMarked(text + i + 1, text + length, WordStop{});
      const int32_t run = static_cast<int32_t>(stop - text) - i;
      wordCount += run;
      i += run;
    } else {
      if (out >= capacity) return 0;
      output[out++] = text[i++];
    }
  }
  // A word still open at the line end goes on in the next line; what it has so far is decoded.
  if (wordCount > 0 && !EndWord(text + wordStart, wordCount, output, capacity, out, next)) {
    return 0;
  }
  state = next;
  produced = out;
  return SetResult(ResultOk);
}

int DecodeMimeHeaders(const char* source, const char* destination, int32_t /*unused*/) {
  JisShiftState lineShift = kShiftAscii;
  JisPendingLead lineLead = 0;
  MimeWordState words{};
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    Byte* converted = OutputArea(kCodeSetCapacity, AreaOutput);
    Byte* decoded = OutputArea(kCodeSetCapacity, AreaStage);
    ForEachLine(pair, [&](const Byte* line, int32_t length) {
      if (length <= 0) return;  // a line that begins with a NUL byte gives nothing
      // In the ASCII state, with no lead byte pending, the JIS conversion changes a line only
      // from its first ESC or shift byte on: a line without one is its own conversion.
      const Byte* text = line;
      int32_t textLength = length;
      if (lineShift != kShiftAscii || lineLead != 0 ||
          FindMarked(line, line + length, JisSwitch{}) != line + length) {
        textLength = kCodeSetCapacity;
        if (ConvertFromJisLine(line, length, converted, textLength, kJisToSjis, lineShift,
                               lineLead) != 1) {
          return;
        }
        text = converted;
      }
      int32_t decodedLength = kCodeSetCapacity;
      if (MimeWordDecodeLine(text, textLength, decoded, decodedLength, words) == 1) {
        pair.out.Write(decoded, static_cast<size_t>(decodedLength));
      } else {
        pair.out.Write(text, static_cast<size_t>(textLength));
      }
    });
  });
}

}  // namespace morvane
