// Shift_JIS, EUC-JP and JIS code line workers (modes 121 to 128) and their file converter.
//
// Shift_JIS lead bytes are 0x81-0x9F and 0xE0-0xFC, trail bytes 0x40-0x7E and 0x80-0xFC,
// half-width katakana 0xA1-0xDF; an EUC-JP character is two bytes from 0x81 up, half-width
// katakana 0x8E and the Shift_JIS byte. JIS code switches sets with ESC $ B (kanji), ESC $ @
// (kanji, 1978 edition), ESC ( I (half-width katakana), ESC ( B and ESC ( J (ASCII), or with the
// shift bytes 0x07 (kanji) and 0x08 (ASCII).
//
// Carried from line to line: the shift state (ASCII, kanji or half-width katakana) and a lead
// byte that ended a line, held shifted into the high byte. A line that ends with a lead byte
// pending keeps its kanji or half-width katakana state open, so a character cut between two
// chunks of an over-long line is written as if the line were whole; the converter closes the
// state at the end of the source.
#include "chars/code_set.h"

#include <algorithm>
#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr Byte kEsc = 0x1B;
constexpr Byte kKanjiShift = 0x07;  // shift-byte form: kanji follow
constexpr Byte kAsciiShift = 0x08;  // shift-byte form: back to ASCII

// A pending first half 0x00 of a JIS character (every other first half is held as itself
// shifted into the high byte, which is never 0).
constexpr JisPendingLead kNulLeadPending = 0x10000;

constexpr Byte kToKanji[3] = {kEsc, '$', 'B'};
constexpr Byte kToKana[3] = {kEsc, '(', 'I'};
constexpr Byte kToAscii[3] = {kEsc, '(', 'B'};

// Bytes below 0x80: one-byte characters written unchanged by every writer in the ASCII state.
constexpr PlainBytes kSevenBit = SevenBitBytesExcept({});
// The same without the bytes that switch the JIS state.
constexpr PlainBytes kJisAscii = SevenBitBytesExcept({kEsc, kKanjiShift, kAsciiShift});

// The output of a code-set worker under its room rule: n bytes only while n + 1 are free.
class CodeOutput {
 public:
  CodeOutput(Byte* area, int32_t capacity) : area_(area), capacity_(capacity) {}

  bool Fits(int32_t n) const { return capacity_ - used_ > n; }
  // True when the rest of the line, `rest` bytes, fits even at four output bytes for each (a
  // character after an escape sequence): the fast paths then write without checks.
  bool RoomFor(int32_t rest) const {
    return static_cast<int64_t>(capacity_ - used_) > 4 * static_cast<int64_t>(rest);
  }
  // The fast paths write through a cursor of their own and hand it back.
  Byte* cursor() const { return area_ + used_; }
  void MoveTo(const Byte* cursor) { used_ = static_cast<int32_t>(cursor - area_); }
  // How many of `n` one-byte writes fit, one after another.
  int32_t OneByteRoom(int32_t n) const { return std::clamp(capacity_ - used_ - 1, 0, n); }
  int32_t used() const { return used_; }

  // Takes the rest of the room away: nothing more is written on this line.
  void Close() { capacity_ = used_; }

  void Put(int32_t b) { area_[used_++] = static_cast<Byte>(b); }
  void PutCode(int32_t code) {
    area_[used_] = static_cast<Byte>(code >> 8);
    area_[used_ + 1] = static_cast<Byte>(code);
    used_ += 2;
  }
  void PutSequence(const Byte (&sequence)[3]) {
    std::memcpy(area_ + used_, sequence, 3);
    used_ += 3;
  }
  void PutRun(const Byte* bytes, int32_t n) {
    std::memcpy(area_ + used_, bytes, static_cast<size_t>(n));
    used_ += n;
  }

 private:
  Byte* area_;
  int32_t capacity_;
  int32_t used_ = 0;
};

// Stores what a worker reached and records its result.
int Finish(const CodeOutput& out, JisShiftState state, JisPendingLead lead, int32_t& produced,
           JisShiftState& shift, JisPendingLead& pendingLead, int32_t code) {
  produced = out.used();
  shift = state;
  pendingLead = lead;
  return SetResult(code);
}

bool BadArguments(const Byte* input, int32_t length, const Byte* output, int32_t produced,
                  int32_t mode, int32_t firstMode, int32_t lastMode) {
  return input == nullptr || length <= 0 || output == nullptr || produced < 0 || mode < firstMode ||
         mode > lastMode;
}

int RefuseArguments(int32_t& produced) {
  produced = 0;
  return SetResult(ResultBadArgument);
}

// The length of the sequence that returns mode `mode` to ASCII from `state`.
int32_t AsciiReturnLength(int32_t mode, JisShiftState state) {
  if (state == kShiftAscii) return 0;
  if (mode == 122 || mode == 125) return 3;
  return mode == 126 || (mode == 123 && state == kShiftKanji) ? 1 : 0;
}

// Writes that sequence at `cursor`; returns the cursor after it.
Byte* PutAsciiReturn(Byte* cursor, int32_t mode, JisShiftState state) {
  const int32_t n = AsciiReturnLength(mode, state);
  if (n == 3) std::memcpy(cursor, kToAscii, 3);
  if (n == 1) *cursor = kAsciiShift;
  return cursor + n;
}

// Writes the sequence that returns mode `mode` to ASCII from `state`; false when it does not fit.
bool WriteAsciiReturn(CodeOutput& out, int32_t mode, JisShiftState state) {
  const int32_t n = AsciiReturnLength(mode, state);
  if (n == 0) return true;
  if (!out.Fits(n)) return false;
  out.MoveTo(PutAsciiReturn(out.cursor(), mode, state));
  return true;
}

// The JIS state a designation at `p` (three bytes readable) selects from `state`, or -1 when
// the bytes are no designation.
JisShiftState Designation(const Byte* p, JisShiftState state) {
  if (p[1] == '$' && p[2] == 'B') return kShiftKanji;
  // The 1978 kanji designation met a second time in a row returns to ASCII.
  if (p[1] == '$' && p[2] == '@') return state == kShiftKanji ? kShiftAscii : kShiftKanji;
  if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J')) return kShiftAscii;
  if (p[1] == '(' && p[2] == 'I') return kShiftKana;
  return -1;
}

// The fast paths. Each runs while no lead byte is pending and the output has room for the rest
// of the line (CodeOutput::RoomFor), so no write is checked; it converts the common characters
// exactly as the general loop of its worker does and returns at the first byte it leaves to
// that loop (or at the end of the line). The cursor and the state stay in locals: a byte store
// could otherwise change them as far as the compiler knows.

// Shift_JIS and EUC-JP: runs of ASCII and two-byte characters. `pairCode(p)` gives the code of
// the two bytes at p, written with `offset` added, or a value of kNotSjisPair and more when they
// are none that this path converts; `escapeMode` and `shiftMode` mark the kanji set.
template <class PairCode>
int32_t TwoByteFastPath(const Byte* input, int32_t i, int32_t length, CodeOutput& out, int32_t mode,
                        JisShiftState& shift, int32_t escapeMode, int32_t shiftMode,
                        uint32_t offset, PairCode pairCode) {
  const Byte* p = input + i;
  const Byte* const end = input + length;
  Byte* o = out.cursor();
  JisShiftState state = shift;
  while (p < end) {
    if (*p < 0x80) {
      if (state != kShiftAscii) {
        o = PutAsciiReturn(o, mode, state);
        state = kShiftAscii;
      }
      const Byte* stop = CopySevenBitRun(p, end, o);
      o += stop - p;
      p = stop;
      continue;
    }
    if (end - p < 2 || pairCode(p) >= kNotSjisPair) break;
    if (state != kShiftKanji) {
      if (mode == escapeMode) o = static_cast<Byte*>(std::memcpy(o, kToKanji, 3)) + 3;
      if (mode == shiftMode) *o++ = kKanjiShift;
      state = kShiftKanji;
    }
    p = PutPairRun(p, end, o, offset, pairCode);
  }
  out.MoveTo(o);
  shift = state;
  return static_cast<int32_t>(p - input);
}

int32_t SjisFastPath(const Byte* input, int32_t i, int32_t length, CodeOutput& out, int32_t mode,
                     JisShiftState& shift) {
  const uint32_t euc = mode == 121 ? 0x8080 : 0;
  return TwoByteFastPath(input, i, length, out, mode, shift, 122, 123, euc,
                         [](const Byte* p) { return SjisPairToJis(p[0], p[1]); });
}

// EUC-JP: half-width katakana are left to the general loop.
int32_t EucFastPath(const Byte* input, int32_t i, int32_t length, CodeOutput& out, int32_t mode,
                    JisShiftState& shift) {
  if (mode == 124)
    return TwoByteFastPath(input, i, length, out, mode, shift, 125, 126, 0,
                           [](const Byte* p) { return EucPairToSjis(p[0], p[1]); });
  // To JIS: the same pairs, with 0x80 taken from both bytes.
  return TwoByteFastPath(
      input, i, length, out, mode, shift, 125, 126, 0u - 0x8080u,
      [](const Byte* p) { return (EucPairToSjis(p[0], p[1]) & kNotSjisPair) | p[0] << 8 | p[1]; });
}

// kNotSjisPair for the bytes that switch the JIS state (as ESC may begin a designation).
constexpr std::array<uint32_t, 256> kJisSwitch = [] {
  std::array<uint32_t, 256> table{};
  table[kEsc] = table[kKanjiShift] = table[kAsciiShift] = kNotSjisPair;
  return table;
}();

// JIS: runs of ASCII, pairs in the kanji state, bytes in the half-width katakana state, and the
// designations and shift bytes between them.
int32_t JisFastPath(const Byte* input, int32_t i, int32_t length, CodeOutput& out, int32_t mode,
                    JisShiftState& shift) {
  const Byte* p = input + i;
  const Byte* const end = input + length;
  Byte* o = out.cursor();
  JisShiftState state = shift;
  while (p < end) {
    if (state == kShiftKanji) {
      p = PutPairRun(p, end, o, 0, [mode](const Byte* q) {
        return kJisSwitch[q[0]] | kJisSwitch[q[1]] |
               (mode == 127 ? JisPairToSjis(q[0], q[1]) : JisToEuc((q[0] << 8) | q[1]));
      });
      if (p == end) break;
    } else if (state == kShiftAscii) {
      if (kJisAscii[*p]) {
        const int32_t run = PlainRunLength(p, static_cast<int32_t>(end - p), kJisAscii);
        std::memcpy(o, p, static_cast<size_t>(run));
        o += run;
        p += run;
        continue;
      }
    } else if (kJisSwitch[*p] == 0) {
      if (mode == 127) {
        *o++ = *p | 0x80;
      } else {
        o[0] = kEucKanaPrefix;
        o[1] = *p | 0x80;
        o += 2;
      }
      ++p;
      continue;
    }
    if (*p == kEsc && end - p > 2) {
      const JisShiftState next = Designation(p, state);
      if (next < 0) break;
      state = next;
      p += 3;
    } else if (*p == kKanjiShift || *p == kAsciiShift) {
      state = *p == kKanjiShift ? kShiftKanji : kShiftAscii;
      ++p;
    } else {
      break;
    }
  }
  out.MoveTo(o);
  shift = state;
  return static_cast<int32_t>(p - input);
}

}  // namespace

int32_t PlainRunLength(const Byte* text, int32_t length, const PlainBytes& plain) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  int32_t i = 0;
  for (;;) {
    // Words of printable seven-bit bytes pass whole; any other word is looked at byte by byte.
    for (; i + 8 <= length; i += 8) {
      uint64_t word;
      std::memcpy(&word, text + i, 8);
      if (((word | ((word - kSpaces) & ~word)) & kHigh) != 0) break;
    }
    const int32_t end = std::min(length, i + 8);
    for (; i < end; ++i)
      if (!plain[text[i]]) return i;
    if (i >= length) return length;
  }
}

int ConvertFromSjisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                        int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead) {
  if (BadArguments(input, length, output, produced, mode, 121, 123))
    return RefuseArguments(produced);
  CodeOutput out(output, produced);
  JisShiftState state = shift;
  JisPendingLead lead = pendingLead;
  auto full = [&] {
    return Finish(out, state, lead, produced, shift, pendingLead, ResultCodeOutputFull);
  };

  int32_t i = 0;
  while (i < length) {
    if (lead == 0 && out.RoomFor(length - i)) {
      i = SjisFastPath(input, i, length, out, mode, state);
      if (i == length) break;
    }
    if (lead == 0 && (state == kShiftAscii || mode == 121) && input[i] < 0x80) {
      // A run of one-byte characters written unchanged; those that do not fit are skipped.
      const int32_t run = PlainRunLength(input + i, length - i, kSevenBit);
      out.PutRun(input + i, out.OneByteRoom(run));
      state = kShiftAscii;
      i += run;
      continue;
    }
    const Byte b = input[i++];
    if (lead != 0 && IsSjisTrail(b)) {
      int32_t code = SjisToJis(lead | b);
      if (mode == 121) code = JisToEuc(code);
      if (!out.Fits(2)) return full();
      out.PutCode(code);
      lead = 0;
      continue;
    }
    if (lead == 0 && IsSjisLead(b)) {
      if (state != kShiftKanji) {
        if (mode == 122) {
          if (!out.Fits(3)) return full();
          out.PutSequence(kToKanji);
        } else if (mode == 123) {
          if (!out.Fits(1)) return full();
          out.Put(kKanjiShift);
        }
        state = kShiftKanji;
      }
      lead = b << 8;
      continue;
    }
    // A one-byte character (a pending lead byte stays pending).
    if (mode == 121) {
      if (IsHalfWidthKana(b)) {
        // A katakana skipped for want of room ends the output: a later one-byte character
        // would otherwise fit where it did not, and leave a gap in the line.
        if (out.Fits(2))
          out.PutCode((kEucKanaPrefix << 8) | b);
        else
          out.Close();
      } else if (out.Fits(1)) {
        out.Put(b);
      }
      state = kShiftAscii;
    } else if (mode == 122 && IsHalfWidthKana(b)) {
      if (state != kShiftKana) {
        if (!out.Fits(3)) return full();
        out.PutSequence(kToKana);
        state = kShiftKana;
      }
      if (out.Fits(1)) out.Put(b & 0x7F);
    } else {
      if (!WriteAsciiReturn(out, mode, state)) return full();
      state = kShiftAscii;
      if (out.Fits(1)) out.Put(b & 0x7F);
    }
  }

  if (lead == 0) {
    if (!WriteAsciiReturn(out, mode, state)) return full();
    state = kShiftAscii;
  }
  return Finish(out, state, lead, produced, shift, pendingLead, ResultOk);
}

int ConvertFromEucLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                       int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead) {
  if (BadArguments(input, length, output, produced, mode, 124, 126))
    return RefuseArguments(produced);
  CodeOutput out(output, produced);
  JisShiftState state = shift;
  JisPendingLead lead = pendingLead;
  auto full = [&] {
    return Finish(out, state, lead, produced, shift, pendingLead, ResultCodeOutputFull);
  };

  int32_t i = 0;
  while (i < length) {
    if (lead == 0 && out.RoomFor(length - i)) {
      i = EucFastPath(input, i, length, out, mode, state);
      if (i == length) break;
    }
    if (lead == 0 && state == kShiftAscii && input[i] < 0x80) {
      const int32_t run = PlainRunLength(input + i, length - i, kSevenBit);
      const int32_t room = out.OneByteRoom(run);
      out.PutRun(input + i, room);
      if (room < run) return full();
      i += run;
      continue;
    }
    const Byte b = input[i++];
    if (lead != 0) {
      // The trail byte is taken on all its bits; after 0x8E, or before a trail byte below 0x80,
      // the value is a single byte.
      const int32_t v = EucToJis(lead | b);
      if (v > 0xFF) {
        if (!out.Fits(2)) return full();
        out.PutCode(mode == 124 ? JisToSjis(v) : v);
      } else {
        if (!out.Fits(1)) return full();
        out.Put(mode == 125 ? v & 0x7F : v & 0xFF);
      }
      lead = 0;
      continue;
    }
    if (b > 0x80) {
      const JisShiftState wanted = b == kEucKanaPrefix ? kShiftKana : kShiftKanji;
      if (state != wanted) {
        if (mode == 125) {
          if (!out.Fits(3)) return full();
          out.PutSequence(wanted == kShiftKanji ? kToKanji : kToKana);
        } else if (mode == 126 && (wanted == kShiftKanji || state == kShiftKanji)) {
          // Half-width katakana follow as 8-bit bytes, outside the kanji set.
          if (!out.Fits(1)) return full();
          out.Put(wanted == kShiftKanji ? kKanjiShift : kAsciiShift);
        }
        state = wanted;
      }
      lead = b << 8;
      continue;
    }
    if (!WriteAsciiReturn(out, mode, state)) return full();
    state = kShiftAscii;
    if (!out.Fits(1)) return full();
    out.Put(b);
  }

  if (lead == 0) {
    if (!WriteAsciiReturn(out, mode, state)) return full();
    state = kShiftAscii;
  }
  return Finish(out, state, lead, produced, shift, pendingLead, ResultOk);
}

int ConvertFromJisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                       int32_t mode, JisShiftState& shift, JisPendingLead& pendingLead) {
  if (BadArguments(input, length, output, produced, mode, 127, 128))
    return RefuseArguments(produced);
  CodeOutput out(output, produced);
  JisShiftState state = shift;
  JisPendingLead lead = pendingLead;
  auto full = [&] {
    return Finish(out, state, lead, produced, shift, pendingLead, ResultCodeOutputFull);
  };

  int32_t i = 0;
  while (i < length) {
    if (lead == 0 && out.RoomFor(length - i)) {
      i = JisFastPath(input, i, length, out, mode, state);
      if (i == length) break;
    }
    const Byte b = input[i];
    if (state == kShiftAscii && kJisAscii[b]) {
      const int32_t run = PlainRunLength(input + i, length - i, kJisAscii);
      const int32_t room = out.OneByteRoom(run);
      out.PutRun(input + i, room);
      if (room < run) return full();
      i += run;
      continue;
    }
    if (b == kEsc && i + 2 < length) {
      // A designation is read only when it lies whole within the line.
      const JisShiftState next = Designation(input + i, state);
      if (next >= 0) {
        state = next;
        i += 3;
        continue;
      }
    }
    ++i;
    if (b == kKanjiShift || b == kAsciiShift) {
      state = b == kKanjiShift ? kShiftKanji : kShiftAscii;
      continue;
    }
    if (state == kShiftKanji) {
      // Every other byte, a line end included, is half of a two-byte character. A first half of
      // 0x00 is held as kNulLeadPending, so that the halves stay paired.
      if (lead == 0) {
        lead = b != 0 ? b << 8 : kNulLeadPending;
        continue;
      }
      const int32_t code = (lead & 0xFF00) | b;
      if (!out.Fits(2)) return full();
      out.PutCode(mode == 127 ? JisToSjis(code) : JisToEuc(code));
      lead = 0;
    } else if (state == kShiftKana) {
      if (mode == 127) {
        if (!out.Fits(1)) return full();
        out.Put(b | 0x80);
      } else {
        if (!out.Fits(2)) return full();
        out.PutCode((kEucKanaPrefix << 8) | b | 0x80);
      }
    } else if (mode == 128 && IsHalfWidthKana(b)) {
      if (!out.Fits(2)) return full();
      out.PutCode((kEucKanaPrefix << 8) | b);
    } else {
      if (!out.Fits(1)) return full();
      out.Put(b);
    }
  }
  return Finish(out, state, lead, produced, shift, pendingLead, ResultOk);
}

int CloseShiftState(Byte* output, int32_t& produced, int32_t mode, JisShiftState& shift,
                    JisPendingLead& pendingLead) {
  if (output == nullptr || produced < 0 || mode < 121 || mode > 128)
    return RefuseArguments(produced);
  CodeOutput out(output, produced);
  if (!WriteAsciiReturn(out, mode, shift))
    return Finish(out, shift, pendingLead, produced, shift, pendingLead, ResultCodeOutputFull);
  return Finish(out, kShiftAscii, 0, produced, shift, pendingLead, ResultOk);
}

int ConvertCodeSet(const char* source, const char* destination, int32_t mode) {
  auto* worker = mode <= 123   ? ConvertFromSjisLine
                 : mode <= 126 ? ConvertFromEucLine
                               : ConvertFromJisLine;
  JisShiftState shift = kShiftAscii;
  JisPendingLead pendingLead = 0;
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    TransformLines(pair, kCodeSetCapacity,
                   [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
                     worker(line, length, output, produced, mode, shift, pendingLead);
                   });
    Byte tail[4];
    int32_t produced = sizeof tail;
    CloseShiftState(tail, produced, mode, shift, pendingLead);
    pair.out.Write(tail, static_cast<size_t>(produced));
  });
}

}  // namespace morvane
