// The detector's readings. Each reading walks the window once as its code set's decoder would
// (the byte ranges of the WHATWG decoders: which bytes start a sequence, which may follow, which
// byte an error gives back to be read again) and adds, per character, the log-likelihood of its
// class in Japanese text, in tenths of a bit. The classes come from the JIS X 0208 row for
// Shift_JIS and EUC-JP and from the code point for UTF-8, so the three readings of one window
// are scored on one scale. Cells left empty inside a row are scored as their row: the readings
// check byte ranges, not every entry of the indexes.
#include "unicode/detect.h"

#include <algorithm>
#include <iterator>

namespace morvane {
namespace {

enum CharClass : uint8_t {
  kText,            // ASCII letters, digits, punctuation, space, TAB, LF, CR, FF
  kControl,         // other C0 controls, DEL, C1 controls
  kHiragana,        // JIS row 4
  kKatakana,        // JIS row 5
  kPunctuation,     // JIS row 1: 、。・ー「」 and the like
  kSymbol,          // JIS row 2
  kFullWidthAlnum,  // JIS row 3
  kGreekCyrillic,   // JIS rows 6 and 7
  kBoxDrawing,      // JIS row 8
  kNecSpecial,      // JIS row 13: circled digits, units, Roman numerals
  kKanji1,          // JIS rows 16-47: the common kanji
  kKanji2,          // JIS rows 48-84
  kVendorKanji,     // NEC-selected and IBM extension rows
  kHalfKana,        // half-width katakana
  kUserDefined,     // Shift_JIS 0xF0-0xF9, the private-use area
  kUnassigned,      // rows that hold no character
  kSupplement,      // JIS X 0212 (EUC-JP 0x8F)
  kUnifiedKanji,    // U+4E00-9FFF, level 1 and 2 alike
  kLatin,           // U+00A0-02FF
  kAlphabet,        // U+0370-07FF: Greek, Cyrillic, Armenian, Hebrew, Arabic
  kOtherScript,     // scripts Japanese text does not use
  kGeneralSymbol,   // U+2000-2FFF
  kRareIdeograph,   // extension A, compatibility ideographs
  kAstral,          // beyond U+FFFF
  kClassCount,
};

// Roughly log2(share of the class in Japanese prose / characters in the class), times ten.
constexpr int16_t kClassScores[kClassCount] = {
    -83,   // kText
    -200,  // kControl
    -79,   // kHiragana
    -97,   // kKatakana
    -102,  // kPunctuation
    -136,  // kSymbol
    -126,  // kFullWidthAlnum
    -172,  // kGreekCyrillic
    -150,  // kBoxDrawing
    -163,  // kNecSpecial
    -139,  // kKanji1
    -194,  // kKanji2
    -213,  // kVendorKanji
    -144,  // kHalfKana
    -240,  // kUserDefined
    -300,  // kUnassigned
    -235,  // kSupplement
    -145,  // kUnifiedKanji
    -130,  // kLatin
    -120,  // kAlphabet
    -220,  // kOtherScript
    -150,  // kGeneralSymbol
    -200,  // kRareIdeograph
    -230,  // kAstral
};
// UTF-8 carries every language, and most text files are in it now: a UTF-8 reading starts ahead.
constexpr int16_t kUtf8Prior = 20;
// Half-width katakana come in words: one that follows another is far likelier than the first.
constexpr int16_t kHalfKanaInRun = -80;

constexpr bool InRange(unsigned b, unsigned low, unsigned high) {
  return b - low <= high - low;
}

constexpr CharClass AsciiClass(unsigned b) {
  return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r' || b == '\f' ? kText
                                                                                     : kControl;
}

// The class of JIS X 0208 row `row`, cell `cell` (both from 1). Shift_JIS continues the rows
// past 94: 95-114 are its user-defined leads 0xF0-0xF9, 115-120 the IBM extensions.
constexpr CharClass JisClass(unsigned row, unsigned cell) {
  switch (row) {
    case 1:
      return kPunctuation;
    case 2:
      return kSymbol;
    case 3:
      return kFullWidthAlnum;
    case 4:
      return cell <= 83 ? kHiragana : kUnassigned;
    case 5:
      return cell <= 86 ? kKatakana : kUnassigned;
    case 6:
    case 7:
      return kGreekCyrillic;
    case 8:
      return kBoxDrawing;
    case 13:
      return kNecSpecial;
    case 47:
      return cell <= 51 ? kKanji1 : kUnassigned;
    case 84:
      return cell <= 6 ? kKanji2 : kUnassigned;
    default:
      break;
  }
  if (InRange(row, 16, 46)) return kKanji1;
  if (InRange(row, 48, 83)) return kKanji2;
  if (InRange(row, 89, 92) || InRange(row, 115, 119)) return kVendorKanji;
  if (InRange(row, 95, 114)) return kUserDefined;
  return kUnassigned;
}

constexpr CharClass CodePointClass(char32_t c) {
  if (c < 0x80) return AsciiClass(c);
  if (c < 0xA0) return kControl;
  if (c < 0x300) return kLatin;
  if (c < 0x370) return kOtherScript;
  if (c < 0x800) return kAlphabet;
  if (c < 0x2000) return kOtherScript;
  if (InRange(c, 0x2500, 0x257F)) return kBoxDrawing;
  if (c < 0x3000) return kGeneralSymbol;
  if (c < 0x3040) return kPunctuation;
  if (c < 0x30A0) return kHiragana;
  if (c == 0x30FB || c == 0x30FC) return kPunctuation;
  if (c < 0x3100) return kKatakana;
  if (c < 0x3400) return kNecSpecial;
  if (c < 0x4E00) return kRareIdeograph;
  if (c < 0xA000) return kUnifiedKanji;
  if (c < 0xE000) return kOtherScript;
  if (c < 0xF900) return kUserDefined;
  if (c < 0xFB00) return kRareIdeograph;
  if (c < 0xFF01) return kOtherScript;
  if (c < 0xFF61) {
    const bool alnum =
        InRange(c, 0xFF10, 0xFF19) || InRange(c, 0xFF21, 0xFF3A) || InRange(c, 0xFF41, 0xFF5A);
    return alnum ? kFullWidthAlnum : kPunctuation;
  }
  if (c < 0xFFA0) return kHalfKana;
  if (c < 0x10000) return kOtherScript;
  return kAstral;
}

// One code set's reading of the window: invalid sequences and the score of the characters.
struct Reading {
  int64_t invalid = 0;
  int64_t score = 0;
  bool inHalfKana = false;

  void Add(CharClass c) {
    score += c == kHalfKana && inHalfKana ? kHalfKanaInRun : kClassScores[c];
    inHalfKana = c == kHalfKana;
  }
  void Invalid() {
    ++invalid;
    inHalfKana = false;
  }
};

// The window and whether it was cut from a longer file (then a character may be cut short).
struct Window {
  const Byte* p;
  size_t n;
  bool cut;
};

// Called where a sequence runs past the end of the window: an error unless the window was cut.
void EndsShort(const Window& w, Reading& r) {
  if (!w.cut) r.Invalid();
}

Reading ReadUtf8(const Window& w) {
  Reading r;
  size_t i = 0;
  while (i < w.n) {
    const unsigned b = w.p[i];
    if (b < 0x80) {
      r.Add(AsciiClass(b));
      ++i;
      continue;
    }
    unsigned need;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    char32_t c;
    if (InRange(b, 0xC2, 0xDF)) {
      need = 1;
      c = b & 0x1F;
    } else if (InRange(b, 0xE0, 0xEF)) {
      need = 2;
      c = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (InRange(b, 0xF0, 0xF4)) {
      need = 3;
      c = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      r.Invalid();
      ++i;
      continue;
    }
    size_t k = i + 1;
    bool bad = false;
    for (unsigned seen = 0; seen < need; ++seen, ++k) {
      if (k == w.n) {
        EndsShort(w, r);
        return r;
      }
      const unsigned t = w.p[k];
      if (!InRange(t, low, high)) {
        bad = true;  // the byte is read again as the start of the next sequence
        break;
      }
      c = c << 6 | (t & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    if (bad) {
      r.Invalid();
    } else {
      r.Add(CodePointClass(c));
    }
    i = k;
  }
  return r;
}

Reading ReadShiftJis(const Window& w) {
  Reading r;
  size_t i = 0;
  while (i < w.n) {
    const unsigned b = w.p[i];
    if (b < 0x80) {
      r.Add(AsciiClass(b));
      ++i;
    } else if (b == 0x80) {
      r.Add(kControl);  // decodes as U+0080
      ++i;
    } else if (InRange(b, 0xA1, 0xDF)) {
      r.Add(kHalfKana);
      ++i;
    } else if (InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC)) {
      if (i + 1 == w.n) {
        EndsShort(w, r);
        break;
      }
      const unsigned t = w.p[i + 1];
      if (InRange(t, 0x40, 0x7E) || InRange(t, 0x80, 0xFC)) {
        const unsigned offset =
            (b < 0xA0 ? b - 0x81 : b - 0xC1) * 188 + (t < 0x7F ? t - 0x40 : t - 0x41);
        r.Add(JisClass(offset / 94 + 1, offset % 94 + 1));
        i += 2;
      } else {
        r.Invalid();
        i += t < 0x80 ? 1 : 2;  // an ASCII byte is read again
      }
    } else {
      r.Invalid();  // 0xA0, 0xFD-0xFF
      ++i;
    }
  }
  return r;
}

Reading ReadEucJp(const Window& w) {
  Reading r;
  size_t i = 0;
  auto high = [](unsigned t) { return InRange(t, 0xA1, 0xFE); };
  while (i < w.n) {
    const unsigned b = w.p[i];
    if (b < 0x80) {
      r.Add(AsciiClass(b));
      ++i;
      continue;
    }
    if (b != 0x8E && b != 0x8F && !high(b)) {
      r.Invalid();
      ++i;
      continue;
    }
    // The bytes after the lead: one, or two after 0x8F (JIS X 0212).
    const size_t length = b == 0x8F ? 3 : 2;
    size_t k = i + 1;
    bool bad = false;
    for (; k < i + length; ++k) {
      if (k == w.n) {
        EndsShort(w, r);
        return r;
      }
      const unsigned t = w.p[k];
      if (!(b == 0x8E ? InRange(t, 0xA1, 0xDF) : high(t))) {
        bad = true;
        if (t >= 0x80) ++k;  // a byte that is not ASCII goes with the error
        break;
      }
    }
    if (bad) {
      r.Invalid();
    } else if (b == 0x8E) {
      r.Add(kHalfKana);
    } else if (b == 0x8F) {
      r.Add(kSupplement);
    } else {
      r.Add(JisClass(b - 0xA0, w.p[i + 1] - 0xA0u));
    }
    i = k;
  }
  return r;
}

// ISO-2022-JP over 7-bit bytes: the escapes it knows, and the pairs of its kanji state.
struct JisReading {
  Reading reading;
  bool escaped = false;  // one of its escape sequences was met
};

JisReading ReadIso2022Jp(const Window& w) {
  enum State { kAscii, kKana, kKanji } state = kAscii;
  JisReading j;
  Reading& r = j.reading;
  bool justEscaped = false;  // an escape with no character after it yet
  size_t i = 0;
  while (i < w.n) {
    const unsigned b = w.p[i];
    if (b == 0x1B) {
      if (i + 3 > w.n && w.cut) break;
      const unsigned a = i + 1 < w.n ? w.p[i + 1] : 0;
      const unsigned c = i + 2 < w.n ? w.p[i + 2] : 0;
      int next = -1;
      if (a == '(' && (c == 'B' || c == 'J')) next = kAscii;
      if (a == '(' && c == 'I') next = kKana;
      if (a == '$' && (c == '@' || c == 'B')) next = kKanji;
      if (next < 0) {
        r.Invalid();
        ++i;
        continue;
      }
      if (justEscaped) r.Invalid();  // two escapes with nothing between
      justEscaped = true;
      j.escaped = true;
      state = static_cast<State>(next);
      i += 3;
      continue;
    }
    justEscaped = false;
    if (state == kAscii) {
      if (b == 0x0E || b == 0x0F) {
        r.Invalid();
      } else {
        r.Add(AsciiClass(b));
      }
      ++i;
    } else if (state == kKana) {
      if (InRange(b, 0x21, 0x5F)) {
        r.Add(kHalfKana);
      } else {
        r.Invalid();
      }
      ++i;
    } else if (!InRange(b, 0x21, 0x7E)) {
      r.Invalid();
      ++i;
    } else if (i + 1 == w.n) {
      EndsShort(w, r);
      break;
    } else if (const unsigned t = w.p[i + 1]; InRange(t, 0x21, 0x7E)) {
      r.Add(JisClass(b - 0x20, t - 0x20));
      i += 2;
    } else {
      r.Invalid();
      ++i;  // the second byte is read again
    }
  }
  return j;
}

LineEnds LineEndsOf(int64_t crlf, int64_t lf, int64_t cr) {
  const int kinds = (crlf > 0) + (lf > 0) + (cr > 0);
  if (kinds == 0) return LineEnds::None;
  if (kinds > 1) return LineEnds::Mixed;
  return crlf > 0 ? LineEnds::CrLf : lf > 0 ? LineEnds::Lf : LineEnds::Cr;
}

// Line ends in units of `width` bytes (1, or 2 for UTF-16) whose value is read by `unit`.
template <class Unit>
LineEnds CountLineEnds(const Window& w, size_t width, Unit unit) {
  int64_t crlf = 0, lf = 0, cr = 0;
  const size_t units = w.n / width;
  for (size_t k = 0; k < units; ++k) {
    const unsigned u = unit(w.p + k * width);
    if (u == '\n') {
      ++lf;
    } else if (u == '\r') {
      if (k + 1 < units && unit(w.p + (k + 1) * width) == '\n') {
        ++crlf;
        ++k;
      } else if (k + 1 < units || !w.cut) {
        ++cr;  // a CR that ends a cut window may have its LF past the cut
      }
    }
  }
  return LineEndsOf(crlf, lf, cr);
}

// Prefers fewer invalid sequences, then the higher score; on a tie the earlier candidate.
bool Better(const Reading& a, const Reading& b) {
  if (a.invalid != b.invalid) return a.invalid < b.invalid;
  return a.score > b.score;
}

CodeSet GuessCodeSet(const Window& w) {
  if (w.n >= 3 && w.p[0] == 0xEF && w.p[1] == 0xBB && w.p[2] == 0xBF) return CodeSet::Utf8Bom;
  if (w.n >= 2 && w.p[0] == 0xFF && w.p[1] == 0xFE) return CodeSet::Utf16Le;
  if (w.n >= 2 && w.p[0] == 0xFE && w.p[1] == 0xFF) return CodeSet::Utf16Be;
  size_t controls = 0;
  bool high = false;
  for (size_t i = 0; i < w.n; ++i) {
    const unsigned b = w.p[i];
    if (b == 0) return CodeSet::Binary;
    controls += AsciiClass(b) == kControl && b != 0x1B && b != 0x1A && b < 0x80;
    high |= b >= 0x80;
  }
  if (controls * 32 > w.n) return CodeSet::Binary;
  if (!high) return ReadIso2022Jp(w).escaped ? CodeSet::Iso2022Jp : CodeSet::Ascii;

  Reading readings[] = {ReadUtf8(w), ReadShiftJis(w), ReadEucJp(w)};
  readings[0].score += kUtf8Prior;
  constexpr CodeSet kNames[] = {CodeSet::Utf8, CodeSet::ShiftJis, CodeSet::EucJp};
  size_t best = 0;
  for (size_t k = 1; k < std::size(readings); ++k)
    if (Better(readings[k], readings[best])) best = k;
  if (static_cast<size_t>(readings[best].invalid) * 16 > w.n) return CodeSet::Binary;
  return kNames[best];
}

}  // namespace

Detection DetectCodeSet(const Byte* data, size_t size) {
  const Window w{data, data != nullptr ? std::min(size, kDetectWindow) : 0, size >= kDetectWindow};
  Detection d;
  d.codeSet = GuessCodeSet(w);
  switch (d.codeSet) {
    case CodeSet::Binary:
      d.lineEnds = LineEnds::None;
      break;
    case CodeSet::Utf16Le:
      d.lineEnds = CountLineEnds(w, 2, [](const Byte* p) { return p[0] | p[1] << 8; });
      break;
    case CodeSet::Utf16Be:
      d.lineEnds = CountLineEnds(w, 2, [](const Byte* p) { return p[0] << 8 | p[1]; });
      break;
    default:
      d.lineEnds = CountLineEnds(w, 1, [](const Byte* p) { return unsigned{p[0]}; });
      break;
  }
  return d;
}

const char* CodeSetName(CodeSet codeSet) {
  static constexpr const char* kNames[] = {"ascii",    "utf-8",       "utf-8-bom",
                                           "utf-16le", "utf-16be",    "shift_jis",
                                           "euc-jp",   "iso-2022-jp", "binary"};
  static_assert(std::size(kNames) == static_cast<size_t>(CodeSet::Binary) + 1);
  return kNames[static_cast<size_t>(codeSet)];
}

const char* LineEndsName(LineEnds lineEnds) {
  static constexpr const char* kNames[] = {"none", "crlf", "lf", "cr", "mixed"};
  static_assert(std::size(kNames) == static_cast<size_t>(LineEnds::Mixed) + 1);
  return kNames[static_cast<size_t>(lineEnds)];
}

}  // namespace morvane
