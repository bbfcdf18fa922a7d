// Letter case, width, kana and ruled-line conversions of Shift_JIS text, modes 141 to 144 and
// 151 to 156, one character at a time.
//
// Bytes: a lead byte (0x81 to 0x9F or 0xE0 to 0xFC) and the byte after it, whatever its value,
// form one two-byte character; every other byte is a one-byte character (ASCII 0x00 to 0x7F,
// half-width katakana 0xA1 to 0xDF, and 0x80, 0xA0, 0xFD to 0xFF, which no table holds). Modes
// 141, 142 (letter case) and 151, 153 (widening) rewrite one-byte characters; the others rewrite
// two-byte characters only, so the trail byte of a two-byte character is never taken for ASCII.
//
// State: KanaPendingLead, a lead byte that ended one line (or one chunk of an over-long line),
// joined with the first byte of the next. It starts at 0 with every conversion; a lead byte still
// pending when the source ends is written unchanged, since nothing follows to complete it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chars/kana_width.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/output_cursor.h"
#include "core/simd.h"

namespace morvane {
namespace {

// Fast lookups derived at compile time from the table lookups above, so that the hot loop does
// one index per character and gives the same bytes as the linear searches.

// Each two-byte map ends with a 0 entry past its codes, which a lookup of any other code reads,
// so that the lookup needs no branch.

// Every code with a lead byte from 0x81 to 0x83 (the only rows the kana tables use), mapped as
// a row lookup maps it. Built from the rows rather than by a search for each code, which would
// take more steps than a compiler allows a constant expression.
using LeadsMap = std::array<uint16_t, 3 * 256 + 1>;

// Maps each entry of the zero-ended row `from` to the entry of `to` at its place. Entries are
// taken from the last, so that of equal entries the first wins, as in a search.
template <class From, class To>
constexpr void MapRow(LeadsMap& map, const From& from, const To& to) {
  size_t n = 0;
  while (from[n] != 0) ++n;
  for (size_t i = n; i-- > 0;)
    if (from[i] >= 0x8100 && from[i] < 0x8400) map[from[i] - 0x8100u] = to[i];
}

// ToHalf: the rows are mapped from the one searched last, so each earlier row overrides.
constexpr LeadsMap HalfMap(WidthClasses classes) {
  LeadsMap map{};
  MapRow(map, HiraganaRow, HalfKanaRow);
  MapRow(map, WideKanaRow, HalfKanaRow);
  MapRow(map, VoicedHiraganaRow, HalfVoicedRow);
  MapRow(map, WideVoicedRow, HalfVoicedRow);
  if (classes & WidthAscii) MapRow(map, WideAsciiRow, AsciiRow);
  return map;
}

constexpr auto kHalfOfAll = HalfMap(WidthAscii | WidthKana);
constexpr auto kHalfOfKana = HalfMap(WidthKana);
constexpr auto kKatakanaOf = [] {  // HiraganaToKatakana
  LeadsMap map{};
  MapRow(map, VoicedHiraganaRow, WideVoicedRow);
  MapRow(map, HiraganaRow, WideKanaRow);
  return map;
}();
constexpr auto kHiraganaOf = [] {  // KatakanaToHiragana
  LeadsMap map{};
  MapRow(map, WideVoicedRow, VoicedHiraganaRow);
  MapRow(map, WideKanaRow, HiraganaRow);
  return map;
}();

// Ruled-line elements 0x86A2 to 0x86ED, and box-drawing characters 0x849F to 0x84BE.
constexpr uint16_t kFirstRuled = 0x86A2, kFirstBox = 0x849F;
constexpr auto kBoxOfRuled = [] {
  std::array<uint16_t, 0x86ED - kFirstRuled + 2> map{};
  for (unsigned i = 0; i + 1 < map.size(); ++i)
    map[i] = RuledLineToBoxDrawing(static_cast<uint16_t>(kFirstRuled + i));
  return map;
}();
constexpr auto kRuledOfBox = [] {
  std::array<uint16_t, 0x84BE - kFirstBox + 2> map{};
  for (unsigned i = 0; i + 1 < map.size(); ++i)
    map[i] = BoxDrawingToRuledLine(static_cast<uint16_t>(kFirstBox + i));
  return map;
}();

// The full-width code of each one-byte character on its own, or 0.
constexpr std::array<uint16_t, 256> WideOfByte(WidthClasses classes) {
  std::array<uint16_t, 256> map{};
  for (unsigned b = 0; b < 256; ++b) {
    Byte byte = static_cast<Byte>(b);
    int32_t matched = 0;
    map[b] = ToWide(&byte, 1, classes, matched);
  }
  return map;
}
constexpr auto kWideOfAll = WideOfByte(WidthAscii | WidthKana);
constexpr auto kWideOfKana = WideOfByte(WidthKana);

// The full-width code of a half-width kana 0xA0 + i followed by 0xDE + j, or 0.
constexpr auto kWideOfVoiced = [] {
  std::array<std::array<uint16_t, 2>, 0x40> map{};
  for (unsigned i = 0; i < map.size(); ++i)
    for (unsigned j = 0; j < 2; ++j) {
      const Byte pair[2] = {static_cast<Byte>(0xA0 + i), static_cast<Byte>(0xDE + j)};
      int32_t matched = 0;
      uint16_t code = ToWide(pair, 2, WidthKana, matched);
      map[i][j] = matched == 2 ? code : 0;
    }
  return map;
}();

constexpr std::array<Byte, 256> CaseMap(Byte from, Byte to) {
  std::array<Byte, 256> map{};
  for (unsigned b = 0; b < 256; ++b)
    map[b] = static_cast<Byte>(b >= from && b < from + 26u ? b - from + to : b);
  return map;
}
constexpr auto kToSmall = CaseMap('A', 'a');
constexpr auto kToCapital = CaseMap('a', 'A');

static_assert(kWideOfAll[' '] == 0x8140 && kWideOfAll['\\'] == 0x818F && kWideOfAll['~'] == 0x8160);
static_assert(kWideOfAll['\t'] == 0 && kWideOfAll[0x7F] == 0 && kWideOfAll[0x80] == 0 &&
              kWideOfAll[0xA0] == 0 && kWideOfAll[0xFD] == 0);
static_assert(kWideOfKana['A'] == 0 && kWideOfKana[0xB1] == 0x8341 && kWideOfKana[0xDE] == 0x814A);
static_assert(kWideOfVoiced[0xB6 - 0xA0][0] == 0x834B && kWideOfVoiced[0xCA - 0xA0][1] == 0x8370 &&
              kWideOfVoiced[0xB3 - 0xA0][0] == 0 && kWideOfVoiced[0xB6 - 0xA0][1] == 0);
static_assert(kHalfOfAll[0x82AA - 0x8100] == 0xB6DE && kHalfOfAll[0x8140 - 0x8100] == 0x20 &&
              kHalfOfKana[0x8260 - 0x8100] == 0 && kHalfOfAll[0x8394 - 0x8100] == 0);
static_assert(kBoxOfRuled[0x86E4 - kFirstRuled] == 0x84BE &&
              kRuledOfBox[0x84A9 - kFirstBox] == 0x86DE);

// For a plan whose changed codes all have one lead byte `row` and become codes of the lead byte
// `toRow`, the new trail byte of each trail byte after `row` (by its high and low four bits), or
// 0 where the code stays. Only the high four bits from `firstHigh` to `lastHigh` have entries.
struct RowTrails {
  Byte row = 0, toRow = 0;
  Byte firstHigh = 0xF, lastHigh = 0;
  std::array<std::array<Byte, 16>, 16> trail{};
};

// What one mode does: a map for the two-byte codes from `first` on (0 in the map: unchanged),
// and for one-byte characters either a byte map or a widening map.
struct KanaPlan {
  const uint16_t* twoByte = nullptr;
  uint32_t first = 0;
  uint32_t count = 0;
  const Byte* oneByte = nullptr;
  const uint16_t* wide = nullptr;
  bool narrows = false;                  // twoByte, from 0x8100 on, narrows codes
  const RowTrails* rowTrails = nullptr;  // the two-byte map by trail bytes, where it has one row
  Byte caseFrom = 0;         // 'A' or 'a' when oneByte moves those 26 letters to the other case
  bool widensAscii = false;  // wide widens printable ASCII
  bool keepsLength = false;  // every code of the two-byte map is of two bytes
  // The first and the last lead byte of the codes that the two-byte map changes.
  Byte firstRow = 0xFF, lastRow = 0;

  // The two-byte character `lead`, `trail` as the mode rewrites it: a byte (1 to 255) or a code.
  uint32_t TwoByte(uint32_t lead, uint32_t trail) const {
    const uint32_t code = lead << 8 | trail;
    const uint32_t result = code - first < count ? twoByte[code - first] : 0;
    return result != 0 ? result : code;
  }
};

constexpr KanaPlan MakePlan(int32_t mode) {
  KanaPlan plan;
  auto leads81To83 = [&](const LeadsMap& map) {
    plan.twoByte = map.data();
    plan.first = 0x8100;
    plan.count = static_cast<uint32_t>(map.size() - 1);
  };
  switch (mode) {
    case 141:
      plan.oneByte = kToSmall.data();
      plan.caseFrom = 'A';
      break;
    case 142:
      plan.oneByte = kToCapital.data();
      plan.caseFrom = 'a';
      break;
    case 143:
      plan.twoByte = kBoxOfRuled.data();
      plan.first = kFirstRuled;
      plan.count = static_cast<uint32_t>(kBoxOfRuled.size() - 1);
      break;
    case 144:
      plan.twoByte = kRuledOfBox.data();
      plan.first = kFirstBox;
      plan.count = static_cast<uint32_t>(kRuledOfBox.size() - 1);
      break;
    case 151:
      plan.wide = kWideOfAll.data();
      plan.widensAscii = true;
      break;
    case 152:
      leads81To83(kHalfOfAll);
      plan.narrows = true;
      break;
    case 153:
      plan.wide = kWideOfKana.data();
      break;
    case 154:
      leads81To83(kHalfOfKana);
      plan.narrows = true;
      break;
    case 155:
      leads81To83(kKatakanaOf);
      break;
    case 156:
      leads81To83(kHiraganaOf);
      break;
    default:
      break;  // every character unchanged
  }
  plan.keepsLength = plan.twoByte != nullptr;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const uint32_t mapped = plan.twoByte[i];
    if (mapped == 0 || mapped == plan.first + i) continue;
    if (mapped <= 0xFF) plan.keepsLength = false;
    plan.firstRow = std::min(plan.firstRow, static_cast<Byte>((plan.first + i) >> 8));
    plan.lastRow = std::max(plan.lastRow, static_cast<Byte>((plan.first + i) >> 8));
  }
  return plan;
}

// The RowTrails of a plan that rewrites only two-byte characters of one lead byte, each to a
// code of one other lead byte; none (row 0) for any other plan.
constexpr RowTrails MakeRowTrails(const KanaPlan& plan) {
  RowTrails rows;
  if (!plan.keepsLength || plan.firstRow != plan.lastRow || plan.oneByte != nullptr ||
      plan.wide != nullptr)
    return rows;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const uint32_t code = plan.first + i, mapped = plan.twoByte[i];
    if (mapped == 0 || mapped == code) continue;
    if (rows.toRow != 0 && rows.toRow != mapped >> 8) return RowTrails{};
    rows.toRow = static_cast<Byte>(mapped >> 8);
    const Byte trail = static_cast<Byte>(code);
    rows.trail[trail >> 4][trail & 0xF] = static_cast<Byte>(mapped);
    rows.firstHigh = std::min(rows.firstHigh, static_cast<Byte>(trail >> 4));
    rows.lastHigh = std::max(rows.lastHigh, static_cast<Byte>(trail >> 4));
  }
  if (rows.toRow != 0) rows.row = plan.firstRow;
  return rows;
}

// Every mode's plan, made at compile time: a line's loop copies its plan from here (a plan made
// at run time for each line would be read back before its stores had settled).
constexpr auto kRowTrails = [] {
  std::array<RowTrails, 17> rows{};  // as kPlans below
  for (int32_t m = 141; m <= 156; ++m)
    rows[static_cast<size_t>(m - 140)] = MakeRowTrails(MakePlan(m));
  return rows;
}();
static_assert(kRowTrails[155 - 140].row == 0x82 && kRowTrails[155 - 140].toRow == 0x83 &&
              kRowTrails[155 - 140].trail[0xA][0xA] == 0x4B &&
              kRowTrails[156 - 140].trail[0x8][0xE] == 0 && kRowTrails[152 - 140].row == 0);
const KanaPlan& PlanFor(int32_t mode) {
  static constexpr auto kPlans = [] {
    std::array<KanaPlan, 17> plans{};  // 141 to 156 at 1 to 16; 0 for every other mode
    for (int32_t m = 141; m <= 156; ++m) {
      const auto i = static_cast<size_t>(m - 140);
      plans[i] = MakePlan(m);
      if (kRowTrails[i].row != 0) plans[i].rowTrails = &kRowTrails[i];
    }
    return plans;
  }();
  return kPlans[mode >= 141 && mode <= 156 ? static_cast<size_t>(mode - 140) : 0];
}

constexpr auto kLeadByte = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = IsSjisLead(b);
  return table;
}();

// Moves the letters `from` to `from` + 25 of eight ASCII bytes to the other case, all at once.
uint64_t SwapCase(uint64_t word, Byte from) {
  const uint64_t atLeastFirst = word + kByteOnes * (0x80 - from);
  const uint64_t pastLast = word + kByteOnes * (0x80 - from - 26);
  return word ^ ((atLeastFirst & ~pastLast & kByteHighs) >> 2);
}

#if defined(__SSE2__)
// SwapCase of the sixteen bytes at `from`, stored at `to`, when all of them are below 0x80;
// false, with nothing stored, otherwise.
[[gnu::always_inline]] inline bool SwapCase16(const Byte* from, Byte* to, Byte caseFrom) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  if (_mm_movemask_epi8(bytes) != 0) return false;
  // A letter is a byte from caseFrom to caseFrom + 25: moved by caseFrom + 0x80, it is below
  // -128 + 26 when seen signed.
  const __m128i moved = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(caseFrom + 0x80)));
  const __m128i isLetter = _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + 26)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_xor_si128(bytes, _mm_and_si128(isLetter, _mm_set1_epi8(0x20))));
  return true;
}
#endif

// Widens the ASCII run from `p` on, up to `end`, where `o` has room for two bytes each; returns
// where it stopped and moves `o` past what it wrote.
[[gnu::always_inline]] inline const Byte* WidenAsciiRun(const Byte* p, const Byte* end, Byte*& o,
                                                        const uint16_t* wide) {
  Byte* out = o;
  for (; p < end && *p < 0x80; ++p) {
    const uint16_t code = wide[*p];
    if (code == 0) {
      *out++ = *p;
    } else {
      out[0] = static_cast<Byte>(code >> 8);
      out[1] = static_cast<Byte>(code);
      out += 2;
    }
  }
  o = out;
  return p;
}

// Rewrites the one-byte characters from `p` on, up to `end` or the first lead byte, where `o` has
// room for one byte each (no mode that widens comes here); returns where it stopped and moves `o`
// past what it wrote.
[[gnu::always_inline]] inline const Byte* OneByteRun(const Byte* p, const Byte* end, Byte*& o,
                                                     const KanaPlan& plan) {
  Byte* out = o;
  const Byte* const oneByte = plan.oneByte;
  const Byte caseFrom = plan.caseFrom;
  while (p < end) {
    if (*p < 0x80) {
      if (caseFrom != 0) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they are ASCII; a last, shorter piece of the run is
        // taken as the sixteen bytes that end it, when the run has that many (they are
        // rewritten to the same bytes).
        const Byte* const runStart = p;
        auto swap16 = [&](const Byte* from, Byte* to) { return SwapCase16(from, to, caseFrom); };
        for (; end - p >= 16 && swap16(p, out); p += 16, out += 16) {
        }
        if (end - p < 16 && end - runStart >= 16 && swap16(end - 16, out + (end - 16 - p))) {
          out += end - p;
          p = end;
        }
#endif
        for (; end - p >= 8; p += 8, out += 8) {
          uint64_t word;
          std::memcpy(&word, p, 8);
          if (word & kByteHighs) break;
          word = SwapCase(word, caseFrom);
          std::memcpy(out, &word, 8);
        }
        for (; p < end && *p < 0x80; ++p) *out++ = oneByte[*p];
      } else {
        const Byte* stop = CopyRun(p, end, out, SevenBitStops<>{}, SevenBitStops<>{});
        out += stop - p;
        p = stop;
      }
    } else if (kLeadByte[*p]) {
      break;
    } else {
      *out++ = oneByte != nullptr ? oneByte[*p] : *p;
      ++p;
    }
  }
  o = out;
  return p;
}

// Rewrites the two-byte characters from `p` on while a lead byte begins one before `lastLead`;
// `o` has room for two bytes each. Returns where it stopped and moves `o` past what it wrote.
[[gnu::always_inline]] inline const Byte* TwoByteRun(const Byte* p, const Byte* lastLead, Byte*& o,
                                                     const KanaPlan& plan) {
  Byte* out = o;
  if (plan.twoByte == nullptr) {
    do {
      out[0] = p[0];
      out[1] = p[1];
      out += 2;
      p += 2;
    } while (p < lastLead && kLeadByte[*p]);
  } else {
    const uint16_t* const table = plan.twoByte;
    const uint32_t first = plan.first, count = plan.count;
    do {
      const uint32_t code = uint32_t{p[0]} << 8 | p[1];
      const uint32_t mapped = table[std::min(code - first, count)];
      const uint32_t result = mapped != 0 ? mapped : code;
      // Without a branch: a one-byte result is stored twice, and the second copy is left past
      // the output (within the room for two bytes a character).
      const bool two = result > 0xFF;
      out[0] = static_cast<Byte>(two ? result >> 8 : result);
      out[1] = static_cast<Byte>(result);
      out += 1 + two;
      p += 2;
    } while (p < lastLead && kLeadByte[*p]);
  }
  o = out;
  return p;
}

// The leads of the two-byte characters among the up to 64 bytes from `p` on, where a character
// starts (bit i for p[i]), and the bytes that lie in the rows `rows`. A byte of a lead's range
// after a byte outside it is a lead (what precedes it ends a character), and the next bytes of a
// run of such bytes are trail, lead, trail and so on: the runs that start at odd places are
// found by the carry of an addition, and their leads are at odd places, those of the others at
// even places.
struct LeadMarks {
  uint64_t leads;
  uint64_t inRows;
};
// A lead byte, 0x81 to 0x9F or 0xE0 to 0xFC, is one from 0xA1 to 0xDC once its bit 0x20 is
// flipped.
struct LeadByteTest {
  constexpr bool operator()(Byte b) const {
    return ByteIn{0xA1, 0xDC}(static_cast<Byte>(b ^ 0x20));
  }
#if defined(__SSE2__)
  __m128i operator()(__m128i bytes) const {
    return ByteIn{0xA1, 0xDC}(_mm_xor_si128(bytes, _mm_set1_epi8(0x20)));
  }
#endif
};
static_assert([] {
  for (int b = 0; b < 256; ++b)
    if (IsSjisLead(b) != LeadByteTest{}(static_cast<Byte>(b))) return false;
  return true;
}());
static_assert(RunLeads(uint64_t{0b0111'0110}) == 0b0101'0010 &&
              RunLeads(uint64_t{0b1111}) == 0b0101);
[[gnu::always_inline]] inline LeadMarks MarkLeads(const Byte* lineStart, const Byte* p,
                                                  const Byte* end, ByteIn rows) {
  const auto [ranged, inRows] = MarkBytesIf(lineStart, p, end, LeadByteTest{}, rows);
  return {RunLeads(ranged), inRows};
}

// Rewrites the characters of the up to 64 bytes from `p` on (where a character starts) for a
// plan that rewrites only two-byte characters, each to two bytes, without room checks: the
// window is copied whole, sixteen bytes at a time, and the characters whose lead lies in the
// plan's rows are looked up and stored over their copies. The output of such a plan is as long
// as its input (and lies at most one byte, a pending lead's trail, ahead of it), so what a copy
// writes past the window is room the rest takes anyway. Returns where the next character
// starts; a lead that ends the window is left there, unwritten. `o` moves past what it wrote.
[[gnu::always_inline]] inline const Byte* TwoByteWindow(const Byte* lineStart, const Byte* p,
                                                        const Byte* end, Byte*& o,
                                                        const KanaPlan& plan, ByteIn rows) {
  const int32_t n = static_cast<int32_t>(std::min<ptrdiff_t>(end - p, 64));
  const auto [leads, inRows] = MarkLeads(lineStart, p, end, rows);
  // A lead in the last byte: its character is left to the next window or the next line.
  const int32_t done = n - static_cast<int32_t>(leads >> (n - 1) & 1);
  const uint64_t within = done == 64 ? ~uint64_t{0} : (uint64_t{1} << done) - 1;
  Byte* const out = o;
  CopyAhead(out, p, done, end);
  for (uint64_t looked = leads & inRows & within; looked != 0; looked &= looked - 1) {
    const ptrdiff_t at = std::countr_zero(looked);
    const uint32_t code = uint32_t{p[at]} << 8 | p[at + 1];
    const uint32_t mapped = plan.twoByte[std::min(code - plan.first, plan.count)];
    // Without a branch, which would guess wrongly for about every other character.
    const uint32_t result = mapped | (code & (0u - static_cast<uint32_t>(mapped == 0)));
    out[at] = static_cast<Byte>(result >> 8);
    out[at + 1] = static_cast<Byte>(result);
  }
  o = out + done;
  return p + done;
}

// Moves the ASCII letters `caseFrom` to `caseFrom` + 25 of the up to 64 bytes from `p` on to the
// other case, sixteen bytes at a time, when all of them are below 0x80 (so each is a character
// of its own); else returns null, having written nothing that counts. `p` is where a character
// starts, and the bytes from `lineStart` to `p` were taken this way, written at the same
// distance before `o` (a last piece of the window is taken as the sixteen bytes that end the
// line, those before it rewritten to the same bytes). Writes nothing past the window's output.
[[gnu::always_inline]] inline const Byte* CaseWindow(const Byte* lineStart, const Byte* p,
                                                     const Byte* end, Byte* o, Byte caseFrom) {
  const ptrdiff_t n = std::min<ptrdiff_t>(end - p, 64);
#if defined(__SSE2__)
  if (end - lineStart >= 16) {
    for (ptrdiff_t i = 0; i < n; i += 16) {
      const Byte* const from = end - (p + i) >= 16 ? p + i : end - 16;
      if (!SwapCase16(from, o + (from - p), caseFrom)) return nullptr;
    }
    return p + n;
  }
  // A short line: its first and last eight (or four) bytes, or each of fewer.
  if (n >= 4) {
    const int size = n >= 8 ? 8 : 4;
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, p, static_cast<size_t>(size));
    std::memcpy(&tail, end - size, static_cast<size_t>(size));
    if ((head | tail) & kByteHighs) return nullptr;
    head = SwapCase(head, caseFrom);
    tail = SwapCase(tail, caseFrom);
    std::memcpy(o, &head, static_cast<size_t>(size));
    std::memcpy(o + n - size, &tail, static_cast<size_t>(size));
    return end;
  }
#else
  // Elsewhere the window one byte at a time.
  static_cast<void>(lineStart);
#endif
  for (ptrdiff_t i = 0; i < n; ++i)
    if (p[i] >= 0x80) return nullptr;
  for (ptrdiff_t i = 0; i < n; ++i) o[i] = static_cast<Byte>(SwapCase(p[i], caseFrom));
  return p + n;
}

#if MORVANE_HAVE_AVX2
// The vector steps of the widening and the narrowing plans, on processors with AVX2, for the
// loop without room checks: blocks of bytes whose leads are found as MarkLeads finds them (a
// block that starts with the trail of a lead in the block before it is told so), each block's
// output put together by byte shuffles and stored whole, up to twice the block's length from
// where it starts, which that loop has room for. They stop where a character starts.

// The bytes of `v` from `low` to `high`, as ByteIn takes them.
MORVANE_AVX2 inline __m256i BytesIn(__m256i v, Byte low, Byte high) {
  const __m256i above = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(low)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(above, _mm256_set1_epi8(static_cast<char>(high - low))),
                           above);
}

// 0xFF in each byte i of 32 whose bit i of `bits` is set, else 0.
MORVANE_AVX2 inline __m256i SpreadBits(uint32_t bits) {
  const __m256i which = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
                                         2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), which);
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// For each mask of the widened bytes among eight, the order in which their pairs (first byte,
// second byte) are taken: the first byte of each, and the second of the widened ones.
constexpr auto kWidenOrder = [] {
  std::array<std::array<Byte, 16>, 256> order{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j) {
      order[mask][k++] = static_cast<Byte>(2 * j);
      if (mask >> j & 1) order[mask][k++] = static_cast<Byte>(2 * j + 1);
    }
    while (k < 16) order[mask][k++] = 0x80;
  }
  return order;
}();

// The first and the second byte of the full-width code of each byte 0x20 to 0x7F, or 0, as
// sixteen-byte tables by the high four bits.
constexpr auto kWideAsciiBytes = [] {
  std::array<std::array<Byte, 96>, 2> bytes{};
  for (unsigned i = 0; i < 96; ++i) {
    bytes[0][i] = static_cast<Byte>(kWideOfAll[0x20 + i] >> 8);
    bytes[1][i] = static_cast<Byte>(kWideOfAll[0x20 + i]);
  }
  return bytes;
}();

// Widens the characters from `p` on by blocks of 32 bytes, while 33 can be read before `end`
// and up to the first half-width kana, which is left to the plain steps (it may join the mark
// after it). With kAscii printable ASCII widens (mode 151), else it is copied (mode 153). The
// bytes of two-byte characters are copied, so a block may end with a lead and the next start
// with its trail. Returns where the next character starts and moves `o` past what it wrote.
template <bool kAscii>
MORVANE_AVX2 const Byte* WidenBlocksAvx2(const Byte* p, const Byte* end, Byte*& o) {
  Byte* out = o;
  __m256i firsts[6], seconds[6];
  for (int k = 0; k < 6; ++k) {
    firsts[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kWideAsciiBytes[0].data() + 16 * k)));
    seconds[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kWideAsciiBytes[1].data() + 16 * k)));
  }
  uint32_t trailFirst = 0;  // the block starts with the trail of a lead before it
  while (end - p > 32) {    // a lead that ends the block has its trail before `end`
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i ranged = BytesIn(_mm256_xor_si256(v, _mm256_set1_epi8(0x20)), 0xA1, 0xDC);
    const uint32_t leads = static_cast<uint32_t>(
        RunLeads<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(ranged)) & ~trailFirst));
    const uint32_t trails = leads << 1 | trailFirst;
    const uint32_t kana =
        static_cast<uint32_t>(_mm256_movemask_epi8(BytesIn(v, 0xA1, 0xDF))) & ~trails;
    const uint32_t take = kana != 0 ? static_cast<uint32_t>(std::countr_zero(kana)) : 32;
    trailFirst = kana != 0 ? 0 : leads >> 31;
    if constexpr (!kAscii) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      out += take;
    } else {
      // The code's bytes by the high four bits (2 to 7) and a table step on the low four.
      const __m256i low4 = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
      const __m256i high4 = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
      __m256i first = _mm256_setzero_si256(), second = _mm256_setzero_si256();
      for (int k = 0; k < 6; ++k) {
        const __m256i row = _mm256_cmpeq_epi8(high4, _mm256_set1_epi8(static_cast<char>(k + 2)));
        first = _mm256_or_si256(first, _mm256_and_si256(row, _mm256_shuffle_epi8(firsts[k], low4)));
        second =
            _mm256_or_si256(second, _mm256_and_si256(row, _mm256_shuffle_epi8(seconds[k], low4)));
      }
      const __m256i widened = _mm256_andnot_si256(
          _mm256_or_si256(SpreadBits(trails), _mm256_cmpeq_epi8(first, _mm256_setzero_si256())),
          _mm256_set1_epi8(-1));
      first = _mm256_blendv_epi8(v, first, widened);
      const uint32_t wide = static_cast<uint32_t>(_mm256_movemask_epi8(widened));
      // Pairs of bytes 0-7 and 16-23, and of 8-15 and 24-31, shuffled eight bytes at a time.
      auto order = [&](int group) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(kWidenOrder[wide >> (8 * group) & 0xFF].data()));
      };
      const __m256i evenGroups = _mm256_shuffle_epi8(
          _mm256_unpacklo_epi8(first, second),
          _mm256_inserti128_si256(_mm256_castsi128_si256(order(0)), order(2), 1));
      const __m256i oddGroups = _mm256_shuffle_epi8(
          _mm256_unpackhi_epi8(first, second),
          _mm256_inserti128_si256(_mm256_castsi128_si256(order(1)), order(3), 1));
      const __m128i groups[4] = {
          _mm256_castsi256_si128(evenGroups), _mm256_castsi256_si128(oddGroups),
          _mm256_extracti128_si256(evenGroups, 1), _mm256_extracti128_si256(oddGroups, 1)};
      Byte* at = out;
      for (int g = 0; g < 4; ++g) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), groups[g]);
        at += 8 + std::popcount(wide >> (8 * g) & 0xFF);
      }
      out += take + static_cast<uint32_t>(
                        std::popcount(wide & static_cast<uint32_t>((uint64_t{1} << take) - 1)));
    }
    p += take;
    if (kana != 0) break;
  }
  if (trailFirst != 0) *out++ = *p++;
  o = out;
  return p;
}

// For each mask of kept bytes among eight, their places in order.
constexpr auto kKeptOrder = [] {
  std::array<uint64_t, 256> order{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j)
      if (mask >> j & 1) order[mask] |= uint64_t{j} << (8 * k++);
  }
  return order;
}();

// The entries of `table` (from code 0x8100 on, `count` codes and a 0 past them) of the sixteen
// two-byte codes in the 16-bit lanes of `codes`, looked up one at a time: a gather of them keeps
// the block waiting about twice as long on the processors at hand.
MORVANE_AVX2 inline __m256i LookUpCodes(__m256i codes, const uint16_t* table, uint32_t count) {
  alignas(32) uint16_t at[16], found[16];
  // A code below 0x8100 wraps to a place past `count`.
  _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                     _mm256_min_epu16(_mm256_sub_epi16(codes, _mm256_set1_epi16(-0x7F00)),
                                      _mm256_set1_epi16(static_cast<int16_t>(count))));
  for (size_t j = 0; j < 16; ++j) found[j] = table[at[j]];
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(found));
}

// Rewrites the characters from `p` on for a plan that maps two-byte codes from 0x8100 on
// (`table`, `count` codes), some of them to one byte, by blocks of 32 bytes (two halves of 16,
// one in each half of the vector registers) while 33 can be read before `end`. Of two
// neighbouring places 2j and 2j + 1 at most one is a lead, so sixteen codes are looked up a
// block, one for each pair of places; each code's bytes are written where its lead and trail are
// (its trail dropped when the code becomes one byte), and the other bytes are copied. A lead in
// the last place of a half writes its code's second byte after the half, and the trail that
// starts the next half is dropped. Returns where the next character starts and moves `o` past
// what it wrote.
MORVANE_AVX2 const Byte* NarrowBlocksAvx2(const Byte* p, const Byte* end, Byte*& o,
                                          const uint16_t* table, uint32_t count) {
  Byte* out = o;
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                        3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  uint32_t trailFirst = 0;  // the block starts with the trail of a lead before it
  while (end - p > 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i ranged = BytesIn(_mm256_xor_si256(bytes, _mm256_set1_epi8(0x20)), 0xA1, 0xDC);
    const uint32_t leads = static_cast<uint32_t>(
        RunLeads<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(ranged)) & ~trailFirst));
    // The leads at even places and their trails, and those at odd places, within each half.
    const uint32_t evenLeads = leads & 0x55555555u, oddLeads = leads & 0xAAAAAAAAu;
    const __m256i evenPlaces = SpreadBits(evenLeads * 3);
    const __m256i oddPlaces = SpreadBits(oddLeads * 3 & ~0x10000u);
    // The code of each pair of places: the one that starts at its even place if that is a lead,
    // else the one that starts at its odd place.
    const __m256i codes = _mm256_blendv_epi8(_mm256_shuffle_epi8(next, swap),
                                             _mm256_shuffle_epi8(bytes, swap), evenPlaces);
    const __m256i found = LookUpCodes(codes, table, count);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i mapped = _mm256_blendv_epi8(found, codes, _mm256_cmpeq_epi16(found, zero));
    const __m256i oneByte = _mm256_cmpeq_epi16(_mm256_srli_epi16(mapped, 8), zero);
    // Each code's bytes in the order written: its only byte first when it has one.
    const __m256i pairs = _mm256_blendv_epi8(_mm256_shuffle_epi8(mapped, swap), mapped, oneByte);
    const __m256i written = _mm256_blendv_epi8(_mm256_blendv_epi8(bytes, pairs, evenPlaces),
                                               _mm256_slli_si256(pairs, 1), oddPlaces);
    const uint32_t single = leads & static_cast<uint32_t>(_mm256_movemask_epi8(oneByte));
    const uint32_t kept = ~(single << 1 | trailFirst | (leads >> 15 & 1) << 16);
    auto order = [&](uint32_t half) {
      const uint32_t k = kept >> (16 * half);
      return _mm_add_epi8(
          _mm_unpacklo_epi64(
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kKeptOrder[k & 0xFF])),
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kKeptOrder[k >> 8 & 0xFF]))),
          _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
    };
    const __m256i packed = _mm256_shuffle_epi8(
        written, _mm256_inserti128_si256(_mm256_castsi128_si256(order(0)), order(1), 1));
    // The four packed eighths, each followed by the second byte of a code whose lead ends a half.
    const __m128i halves[2] = {_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1)};
    const uint32_t twoByteEnds = leads & ~single;
    const Byte ends[2] = {static_cast<Byte>(_mm256_extract_epi8(pairs, 15)),
                          static_cast<Byte>(_mm256_extract_epi8(pairs, 31))};
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t k = kept >> (16 * half);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), halves[half]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + std::popcount(k & 0xFF)),
                       _mm_unpackhi_epi64(halves[half], halves[half]));
      out += std::popcount(k & 0xFFFF);
      *out = ends[half];
      out += twoByteEnds >> (16 * half + 15) & 1;
    }
    trailFirst = leads >> 31;
    p += 32;
  }
  o = out;
  return p + trailFirst;
}

// Rewrites the characters from `p` on for a plan with RowTrails `rows`, by blocks of 32 bytes
// while 32 can be read before `end`: each block is stored whole, with the lead and the trail of
// each changed code put in by blends, and taken up to a lead in its last byte, which starts the
// next block. The output is as long as the input. Returns where the next character starts and
// moves `o` past what it wrote.
MORVANE_AVX2 const Byte* RowBlocksAvx2(const Byte* p, const Byte* end, Byte*& o,
                                       const RowTrails& rows) {
  Byte* out = o;
  const __m256i row = _mm256_set1_epi8(static_cast<char>(rows.row));
  const __m256i toRow = _mm256_set1_epi8(static_cast<char>(rows.toRow));
  const __m256i lowBits = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  // The table steps, each a high four bits and the new trails of its sixteen low four bits.
  __m256i highs[16], tables[16];
  int steps = 0;
  for (int k = rows.firstHigh; k <= rows.lastHigh; ++k, ++steps) {
    highs[steps] = _mm256_set1_epi8(static_cast<char>(k));
    tables[steps] = _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i*>(rows.trail[static_cast<size_t>(k)].data())));
  }
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i ranged = BytesIn(_mm256_xor_si256(v, _mm256_set1_epi8(0x20)), 0xA1, 0xDC);
    const uint32_t leads = static_cast<uint32_t>(
        RunLeads<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(ranged))));
    // The new trail of each byte taken as a trail after `row`, by a table step on its low four
    // bits for each of its high four bits that has entries.
    const __m256i low4 = _mm256_and_si256(v, lowBits);
    const __m256i high4 = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowBits);
    __m256i trail = zero;
    for (int k = 0; k < steps; ++k)
      trail = _mm256_or_si256(trail, _mm256_and_si256(_mm256_cmpeq_epi8(high4, highs[k]),
                                                      _mm256_shuffle_epi8(tables[k], low4)));
    const uint32_t newTrails =
        ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(trail, zero)));
    const uint32_t inRow = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, row)));
    // A lead in the last byte has no trail in the block: it is left for the next one.
    const uint32_t changed = leads & inRow & newTrails >> 1;
    const __m256i written = _mm256_blendv_epi8(_mm256_blendv_epi8(v, toRow, SpreadBits(changed)),
                                               trail, SpreadBits(changed << 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), written);
    const uint32_t done = 32 - (leads >> 31);
    out += done;
    p += done;
  }
  o = out;
  return p;
}
#endif

// The line loop. `plan` is a copy, since byte stores could otherwise change it as far as the
// compiler knows. A checked loop stops when the output has no room for the next character;
// runs are cut to the room they surely fit in, and the character at a cut is taken alone.
template <bool kChecked>
int KanaLoop(const Byte* p, const Byte* const end, OutputCursor<kChecked> out, int32_t& produced,
             KanaPendingLead& pending, const KanaPlan plan) {
  auto stop = [&] {
    produced = out.Used();
    pending = 0;
    return SetResult(ResultOutputFull);
  };
  // Writes one two-byte character, rewritten or not; false when it does not fit. At least one
  // byte of room is left whenever it is called.
  auto putTwoByte = [&](uint32_t lead, uint32_t trail) {
    const uint32_t result = plan.TwoByte(lead, trail);
    if (result <= 0xFF) {
      out.Put(static_cast<int32_t>(result));
      return true;
    }
    return out.TryPutCode(static_cast<int32_t>(result));
  };
  if (pending != 0) {
    if (out.Full()) return stop();
    const uint32_t lead = static_cast<uint32_t>(pending) & 0xFFu;
    pending = 0;
    if (!putTwoByte(lead, *p++)) return stop();
  }
  // A plan that rewrites only two-byte characters, some of them, each to two bytes, goes by
  // windows.
  const bool byWindows = plan.keepsLength && plan.firstRow <= plan.lastRow &&
                         plan.twoByte != nullptr && plan.oneByte == nullptr && plan.wide == nullptr;
  const ByteIn rows{plan.firstRow, plan.lastRow};
  const Byte* const lineStart = p;
  // A case plan takes ASCII by windows until a byte from 0x80 up turns up.
  bool caseByWindows = plan.caseFrom != 0;
#if MORVANE_HAVE_AVX2
  // The widening and narrowing plans take the bulk of their bytes by vector blocks.
  const bool byBlocks = !kChecked &&
                        (plan.wide != nullptr || plan.narrows || plan.rowTrails != nullptr) &&
                        end - p >= 33 && HaveAvx2();
  const Byte* blocksFrom = p;  // where the blocks are tried next
  ptrdiff_t skip = 64;         // how far past a half-width kana they are tried again
#endif
  while (p < end) {
    if (out.Full()) return stop();
#if MORVANE_HAVE_AVX2
    if (!kChecked && byBlocks && p >= blocksFrom && end - p >= 33) {
      Byte* o = out.At();
      const Byte* const next = plan.rowTrails != nullptr ? RowBlocksAvx2(p, end, o, *plan.rowTrails)
                               : plan.narrows
                                   ? NarrowBlocksAvx2(p, end, o, plan.twoByte, plan.count)
                               : plan.widensAscii ? WidenBlocksAvx2<true>(p, end, o)
                                                  : WidenBlocksAvx2<false>(p, end, o);
      out.MoveTo(o);
      // Blocks that stopped at a half-width kana leave the next bytes to the plain steps, so
      // that text dense with them does not pay for a block at each one: twice as many each
      // time the blocks went less far than that, and a few again after a long way.
      if (end - next > 32) {
        skip = next - p < skip ? std::min<ptrdiff_t>(2 * skip, 4096) : 64;
        blocksFrom = next + skip;
      }
      if (next != p) {
        p = next;
        continue;
      }
    }
#endif
    if (!kChecked && caseByWindows) {
      if (const Byte* next = CaseWindow(lineStart, p, end, out.At(), plan.caseFrom)) {
        out.MoveTo(out.At() + (next - p));
        p = next;
        continue;
      }
      caseByWindows = false;
    }
    if (!kChecked && byWindows) {
      Byte* o = out.At();
      p = TwoByteWindow(lineStart, p, end, o, plan, rows);
      out.MoveTo(o);
      if (end - p == 1 && kLeadByte[*p]) {
        pending = *p;
        break;
      }
      continue;
    }
    const Byte b = *p;
    // Input bytes of the run from p on that surely fit, at `perByte` output bytes each.
    auto runEnd = [&](int32_t perByte) {
      if constexpr (!kChecked) return end;
      return p + std::min<int64_t>(end - p, out.Room() / perByte);
    };
    if (kLeadByte[b]) {
      if (p + 1 == end) {
        pending = b;
        break;
      }
      const Byte* const limit = runEnd(1);  // a character of two bytes writes two at most
      Byte* o = out.At();
      if (p + 1 < limit) {
        p = TwoByteRun(p, limit - 1, o, plan);
        out.MoveTo(o);
        continue;
      }
      // Room for less than two bytes: the character is written alone when it fits.
      if (!putTwoByte(b, p[1])) return stop();
      p += 2;
    } else if (plan.wide != nullptr) {
      if (b < 0x80 && out.Fits(2)) {
        // A run of ASCII: no lead bytes and no voiced pairs here.
        Byte* o = out.At();
        p = WidenAsciiRun(p, runEnd(2), o, plan.wide);
        out.MoveTo(o);
        continue;
      }
      // One character (a half-width kana and its mark when they form one), and on while the
      // bytes are one-byte characters from 0x80 up.
      do {
        const Byte c = *p;
        uint16_t wide = plan.wide[c];
        int32_t used = 1;
        if (c >= 0xA1 && c <= 0xDF && end - p > 1 && (p[1] & 0xFE) == 0xDE) {
          const uint16_t voiced = kWideOfVoiced[c - 0xA0][p[1] - 0xDE];
          if (voiced != 0) {
            wide = voiced;
            used = 2;
          }
        }
        if (wide == 0 ? !out.TryPut(c) : !out.TryPutCode(wide)) return stop();
        p += used;
      } while (p < end && *p >= 0x80 && !kLeadByte[*p]);
    } else {
      // A run of one-byte characters, as far as the room goes; a cut shows at the loop's top.
      Byte* o = out.At();
      p = OneByteRun(p, runEnd(1), o, plan);
      out.MoveTo(o);
    }
  }
  produced = out.Used();
  return SetResult(ResultOk);
}

// The worst case of one line at file level: every byte widened to two bytes.
constexpr int32_t kKanaWidthCapacity = 2 * kLineLimit + 2;

}  // namespace

int KanaWidthLine(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                  KanaPendingLead& pending) {
  const int32_t capacity = std::max(produced, 0);
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) {
    pending = 0;
    return SetResult(ResultOk);
  }
  // Without room checks when the whole line surely fits, at two output bytes for each input byte.
  const Byte* const end = input + length;
  const KanaPlan plan = PlanFor(mode);
  if (static_cast<int64_t>(capacity) >= 2 * static_cast<int64_t>(length))
    return KanaLoop(input, end, OutputCursor<false>(output, capacity), produced, pending, plan);
  return KanaLoop(input, end, OutputCursor<true>(output, capacity), produced, pending, plan);
}

int ConvertKanaWidth(const char* source, const char* destination, int32_t mode) {
  KanaPendingLead pending = 0;
  return RunConversion(source, destination, OpenKind::OpenBinary, -1, [&](StreamPair& pair) {
    // A lead byte joins whatever byte follows it, an LF too, so lines need no calls of their own.
    TransformLines(
        pair, kKanaWidthCapacity,
        [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
          KanaWidthLine(line, length, output, produced, mode, pending);
        },
        LineCalls::ManyLines);
    if (pending != 0) pair.out.Put(static_cast<Byte>(pending));
  });
}

}  // namespace morvane
