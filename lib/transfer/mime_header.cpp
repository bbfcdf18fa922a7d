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
//
// In the ASCII state, with no lead byte pending, a line without an ESC or a shift byte is its own
// JIS conversion: the converter hands the word decoder whole blocks of such lines at once.
#include "transfer/mime_header.h"

#include <cstring>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr int32_t kMarkerLength = 16;
constexpr int32_t kWordArea = 1024;  // decoded bytes of the part of one word on one line
constexpr int32_t kJisToSjis = 127;

// Whether the sixteen bytes at `text` are "=?ISO-2022-JP?B?", its letters in either case: each
// letter with 0x20 set is its small letter only when it was that letter in one case or the other.
bool IsMarker(const Byte* text) {
  static constexpr Byte kSmall[kMarkerLength] = {'=', '?', 'i', 's', 'o', '-', '2', '0',
                                                 '2', '2', '-', 'j', 'p', '?', 'b', '?'};
  static constexpr Byte kLetters[kMarkerLength] = {0, 0, 0x20, 0x20, 0x20, 0, 0,    0,
                                                   0, 0, 0,    0x20, 0x20, 0, 0x20, 0};
  uint64_t low, high, smallLow, smallHigh, lettersLow, lettersHigh;
  std::memcpy(&low, text, 8);
  std::memcpy(&high, text + 8, 8);
  std::memcpy(&smallLow, kSmall, 8);
  std::memcpy(&smallHigh, kSmall + 8, 8);
  std::memcpy(&lettersLow, kLetters, 8);
  std::memcpy(&lettersHigh, kLetters + 8, 8);
  return (((low | lettersLow) ^ smallLow) | ((high | lettersHigh) ^ smallHigh)) == 0;
}

// What EndWord did with a word's characters.
enum class WordEnd {
  Written,      // decoded, converted and written
  Undecodable,  // they give no byte, fill the word area with characters left, or do not convert
  NoRoom,       // converted, but the output has no room for them
};

// Decodes the `count` characters of a word (`readable` bytes from them on may be read) and
// writes them converted from JIS at `produced`, within `capacity`.
WordEnd EndWord(const Byte* characters, int32_t count, int32_t readable, Byte* output,
                int32_t capacity, int32_t& produced, MimeWordState& state) {
  Byte decoded[kWordArea];
  int32_t length = kWordArea;
  if (Base64DecodeBlock(characters, count, readable, decoded, length, state.word) != 1)
    return WordEnd::Undecodable;
  const JisShiftState shift = state.jisShift;
  const JisPendingLead lead = state.jisLead;
  int32_t converted = capacity - produced;
  if (ConvertFromJisLine(decoded, length, output + produced, converted, kJisToSjis, state.jisShift,
                         state.jisLead) == 1) {
    produced += converted;
    return WordEnd::Written;
  }
  // Whether it failed for want of room: the same conversion into an area of its own tells.
  Byte area[2 * kWordArea + 16];  // more than any conversion of kWordArea bytes writes
  int32_t areaLength = sizeof area;
  JisShiftState areaShift = shift;
  JisPendingLead areaLead = lead;
  return ConvertFromJisLine(decoded, length, area, areaLength, kJisToSjis, areaShift, areaLead) == 1
             ? WordEnd::NoRoom
             : WordEnd::Undecodable;
}

// The word decoder. With kLines each LF ends a line: a line it cannot decode is copied as it is
// and the state goes on from where it was before that line. Without, the whole text is one line
// and an LF is an ordinary byte: a line it cannot decode returns 0. Either returns 0, with
// nothing produced and the state left alone, when the output has no room (a line is never
// copied for want of room: with more room it may decode).
template <bool kLines>
int DecodeWords(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                MimeWordState& state) {
  const int32_t capacity = produced;
  produced = 0;
  if (text == nullptr || output == nullptr || length <= 0 || capacity <= 0) return 0;
  const Byte* const end = text + length;
  MimeWordState next = state;
  // Where the current line began, in the text and in the output, and the state there.
  MimeWordState lineState = state;
  int32_t lineStart = 0;
  int32_t lineOut = 0;
  int32_t out = 0;
  int32_t wordStart = 0;
  int32_t i = 0;
  auto startLine = [&] {
    lineState = next;
    lineStart = i;
    lineOut = out;
    wordStart = i;
  };
  // A line that cannot be decoded: kLines copies it as it is, from its start through its LF.
  auto keepLine = [&] {
    const void* lf = std::memchr(text + lineStart, '\n', static_cast<size_t>(length - lineStart));
    const int32_t lineEnd =
        lf != nullptr ? static_cast<int32_t>(static_cast<const Byte*>(lf) - text) + 1 : length;
    const int32_t n = lineEnd - lineStart;
    if (n > capacity - lineOut) return false;
    std::memcpy(output + lineOut, text + lineStart, static_cast<size_t>(n));
    next = lineState;
    out = lineOut + n;
    i = lineEnd;
    startLine();
    return true;
  };
  while (i < length) {
    if (next.inWord == 0) {
      // Text between words is copied up to the next possible marker (or line end).
      const Byte* stop;
      if (capacity - out >= length - i) {
        stop = kLines ? CopyUntilAny<'=', '\n'>(text + i, end, output + out)
                      : CopyUntilAny<'='>(text + i, end, output + out);
      } else {
        stop = kLines ? FindAny<'=', '\n'>(text + i, end) : FindAny<'='>(text + i, end);
        if (stop - text - i > capacity - out) return 0;
        std::memcpy(output + out, text + i, static_cast<size_t>(stop - text - i));
      }
      out += static_cast<int32_t>(stop - text) - i;
      i = static_cast<int32_t>(stop - text);
      if (i == length) break;
      if (kLines && text[i] == '\n') {
        if (out >= capacity) return 0;
        output[out++] = '\n';
        ++i;
        startLine();
        continue;
      }
      if (length - i < kMarkerLength || !IsMarker(text + i)) {
        if (out >= capacity) return 0;
        output[out++] = text[i++];
        continue;
      }
      next.inWord = 1;
      i += kMarkerLength;
      wordStart = i;
    }
    // The word's characters up to the next "?": of its close "?=", of a "=?" where a marker may
    // start it afresh, or of neither; or up to the line end.
    const Byte* const stop =
        kLines ? FindAny<'?', '\n'>(text + i, end) : FindAny<'?'>(text + i, end);
    i = static_cast<int32_t>(stop - text);
    if (i == length) break;
    if (!kLines || text[i] == '?') {
      if (i > wordStart && text[i - 1] == '=' && length - i + 1 >= kMarkerLength &&
          IsMarker(text + i - 1)) {
        // A marker inside an open word starts the word afresh.
        i += kMarkerLength - 1;
        wordStart = i;
      } else if (length - i >= 2 && text[i + 1] == '=') {
        const WordEnd done = EndWord(text + wordStart, i - wordStart, length - wordStart, output,
                                     capacity, out, next);
        if (done != WordEnd::Written) {
          if (done == WordEnd::NoRoom || !kLines || !keepLine()) return 0;
          continue;
        }
        next.inWord = 0;
        i += 2;
      } else {
        ++i;
      }
    } else {
      // The line ends inside the word: what the word has so far, its line end with it, is
      // decoded, and the word goes on in the next line.
      ++i;
      const WordEnd done =
          EndWord(text + wordStart, i - wordStart, length - wordStart, output, capacity, out, next);
      if (done != WordEnd::Written) {
        if (done == WordEnd::NoRoom || !keepLine()) return 0;
        continue;
      }
      startLine();
    }
  }
  // A word still open at the end goes on in the next call; what it has so far is decoded.
  if (next.inWord != 0 && i > wordStart) {
    const WordEnd done =
        EndWord(text + wordStart, i - wordStart, length - wordStart, output, capacity, out, next);
    if (done == WordEnd::NoRoom || (done == WordEnd::Undecodable && (!kLines || !keepLine())))
      return 0;
  }
  state = next;
  produced = out;
  return SetResult(ResultOk);
}

}  // namespace

int MimeWordDecodeLine(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                       MimeWordState& state) {
  return DecodeWords<false>(text, length, output, produced, state);
}

int MimeWordDecodeLines(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                        MimeWordState& state) {
  return DecodeWords<true>(text, length, output, produced, state);
}

int DecodeMimeHeaders(const char* source, const char* destination, int32_t /*unused*/) {
  JisShiftState lineShift = kShiftAscii;
  JisPendingLead lineLead = 0;
  MimeWordState words{};
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    Byte* converted = OutputArea(kCodeSetCapacity, AreaOutput);
    Byte* decoded = OutputArea(kCodeSetCapacity, AreaStage);
    // One line converted from JIS, then its words decoded.
    auto oneLine = [&](const Byte* line, int32_t length) {
      const Byte* text = line;
      int32_t textLength = length;
      if (lineShift != kShiftAscii || lineLead != 0 ||
          FindAny<0x1B, 0x07, 0x08>(line, line + length) != line + length) {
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
    };
    ForEachLine(
        pair,
        [&](const Byte* line, int32_t length) {
          if (length <= 0) return;  // a line that begins with a NUL byte gives nothing
          const Byte* const end = line + length;
          while (line < end) {
            // The lines before the first ESC or shift byte are their own JIS conversion.
            const Byte* plain = line;
            if (lineShift == kShiftAscii && lineLead == 0) {
              const Byte* const jis = FindAny<0x1B, 0x07, 0x08>(line, end);
              plain = jis;
              if (jis != end) {
                while (plain > line && plain[-1] != '\n') --plain;
              }
            }
            if (plain > line) {
              int32_t produced = kCodeSetCapacity;
              if (MimeWordDecodeLines(line, static_cast<int32_t>(plain - line), decoded, produced,
                                      words) == 1) {
                pair.out.Write(decoded, static_cast<size_t>(produced));
                line = plain;
                continue;
              }
            }
            const void* lf = std::memchr(line, '\n', static_cast<size_t>(end - line));
            const Byte* const lineEnd = lf != nullptr ? static_cast<const Byte*>(lf) + 1 : end;
            oneLine(line, static_cast<int32_t>(lineEnd - line));
            line = lineEnd;
          }
        },
        LineCalls::ManyLines);
  });
}

}  // namespace morvane
