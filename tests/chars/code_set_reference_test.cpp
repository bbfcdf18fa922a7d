// The code-set workers against their rules written out byte by byte over the arithmetic
// transforms, with and without room checks: random lines of every kind of byte, large and small
// output areas, carries from line to line, whole files whose lines are cut into 16383-byte chunks,
// and escape sequences and two-byte characters across that cut.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "chars/code_set.h"
#include "chars/random_lines.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;
using test::One;
using test::RandomLine;
using test::SourceSet;
using test::Two;

struct Outcome {
  std::string output;
  int result = 0;
  int32_t code = ResultOk;
  JisShiftState shift = 0;
  JisPendingLead lead = 0;
};

// The writes of a worker under its room rule: n bytes only while n + 1 are free.
struct RoomRule {
  std::string& out;
  size_t capacity;
  bool Fits(size_t n) const { return out.size() + n < capacity; }
  bool Put(std::string_view bytes) {
    if (bytes.empty()) return true;  // nothing to write needs no room
    if (!Fits(bytes.size())) return false;
    out += bytes;
    return true;
  }
};

const std::string kToKanji = "\x1b$B", kToKana = "\x1b(I", kToAscii = "\x1b(B";

// The return to ASCII of `mode` from `state`; empty when there is none.
std::string AsciiReturn(int32_t mode, JisShiftState state) {
  if (state == kShiftAscii) return "";
  if (mode == 122 || mode == 125) return kToAscii;
  if (mode == 126 || (mode == 123 && state == kShiftKanji)) return "\x08";
  return "";
}

Outcome Stopped(const std::string& out, JisShiftState state, JisPendingLead lead) {
  return {out, 0, ResultCodeOutputFull, state, lead};
}

// The end of a Shift_JIS or EUC-JP line: back to ASCII unless a lead byte is pending.
Outcome LineEnd(RoomRule& room, int32_t mode, JisShiftState state, JisPendingLead lead) {
  if (lead == 0) {
    if (!room.Put(AsciiReturn(mode, state))) return Stopped(room.out, state, lead);
    state = kShiftAscii;
  }
  return {room.out, 1, ResultOk, state, lead};
}

Outcome ReferenceFromSjis(int32_t mode, const std::string& line, size_t capacity,
                          JisShiftState state, JisPendingLead lead) {
  std::string out;
  RoomRule room{out, capacity};
  for (unsigned char b : line) {
    if (lead != 0 && IsSjisTrail(b)) {
      int32_t code = SjisToJis(lead | b);
      if (mode == 121) code = JisToEuc(code);
      if (!room.Put(Two(code))) return Stopped(out, state, lead);
      lead = 0;
    } else if (lead == 0 && IsSjisLead(b)) {
      if (state != kShiftKanji) {
        if (!room.Put(mode == 122 ? kToKanji : mode == 123 ? "\x07" : ""))
          return Stopped(out, state, lead);
        state = kShiftKanji;
      }
      lead = b << 8;
    } else if (mode == 121) {
      // Skipped when it does not fit; a skipped katakana ends the output.
      if (!room.Put(IsHalfWidthKana(b) ? Two(0x8E00 | b) : One(b)) && IsHalfWidthKana(b))
        room.capacity = out.size();
      state = kShiftAscii;
    } else if (mode == 122 && IsHalfWidthKana(b)) {
      if (state != kShiftKana) {
        if (!room.Put(kToKana)) return Stopped(out, state, lead);
        state = kShiftKana;
      }
      room.Put(One(b & 0x7F));
    } else {
      if (!room.Put(AsciiReturn(mode, state))) return Stopped(out, state, lead);
      state = kShiftAscii;
      room.Put(One(b & 0x7F));
    }
  }
  return LineEnd(room, mode, state, lead);
}

Outcome ReferenceFromEuc(int32_t mode, const std::string& line, size_t capacity,
                         JisShiftState state, JisPendingLead lead) {
  std::string out;
  RoomRule room{out, capacity};
  for (unsigned char b : line) {
    if (lead != 0) {
      const int32_t v = EucToJis(lead | b);
      const std::string unit =
          v > 0xFF ? Two(mode == 124 ? JisToSjis(v) : v) : One(mode == 125 ? v & 0x7F : v & 0xFF);
      if (!room.Put(unit)) return Stopped(out, state, lead);
      lead = 0;
      // An LF as the second half ends the line all the same.
      if (b == '\n') {
        if (!room.Put(AsciiReturn(mode, state))) return Stopped(out, state, lead);
        state = kShiftAscii;
      }
    } else if (b > 0x80) {
      const JisShiftState wanted = b == 0x8E ? kShiftKana : kShiftKanji;
      if (state != wanted) {
        std::string sequence;
        if (mode == 125) sequence = wanted == kShiftKanji ? kToKanji : kToKana;
        if (mode == 126 && (wanted == kShiftKanji || state == kShiftKanji))
          sequence = wanted == kShiftKanji ? "\x07" : "\x08";
        if (!room.Put(sequence)) return Stopped(out, state, lead);
        state = wanted;
      }
      lead = b << 8;
    } else {
      if (!room.Put(AsciiReturn(mode, state))) return Stopped(out, state, lead);
      state = kShiftAscii;
      if (!room.Put(One(b))) return Stopped(out, state, lead);
    }
  }
  return LineEnd(room, mode, state, lead);
}

Outcome ReferenceFromJis(int32_t mode, const std::string& line, size_t capacity,
                         JisShiftState state, JisPendingLead lead) {
  std::string out;
  RoomRule room{out, capacity};
  const size_t n = line.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = static_cast<unsigned char>(line[i]);
    if (b == 0x1B && i + 2 < n) {
      const std::string d = line.substr(i + 1, 2);
      JisShiftState next = -1;
      if (d == "$B") next = kShiftKanji;
      if (d == "$@") next = state == kShiftKanji ? kShiftAscii : kShiftKanji;
      if (d == "(B" || d == "(J") next = kShiftAscii;
      if (d == "(I") next = kShiftKana;
      if (next >= 0) {
        state = next;
        i += 3;
        continue;
      }
    }
    ++i;
    if (b == 0x07 || b == 0x08) {
      state = b == 0x07 ? kShiftKanji : kShiftAscii;
    } else if (state == kShiftKanji) {
      if (lead == 0) {
        lead = b != 0 ? b << 8 : 0x10000;
        continue;
      }
      const int32_t code = (lead & 0xFF00) | b;
      if (!room.Put(Two(mode == 127 ? JisToSjis(code) : JisToEuc(code))))
        return Stopped(out, state, lead);
      lead = 0;
    } else if (state == kShiftKana) {
      if (!room.Put(mode == 127 ? One(b | 0x80) : Two(0x8E80 | b)))
        return Stopped(out, state, lead);
    } else if (mode == 128 && IsHalfWidthKana(b)) {
      if (!room.Put(Two(0x8E00 | b))) return Stopped(out, state, lead);
    } else {
      if (!room.Put(One(b))) return Stopped(out, state, lead);
    }
  }
  return {out, 1, ResultOk, state, lead};
}

Outcome Reference(int32_t mode, const std::string& line, size_t capacity, JisShiftState state,
                  JisPendingLead lead) {
  if (mode <= 123) return ReferenceFromSjis(mode, line, capacity, state, lead);
  if (mode <= 126) return ReferenceFromEuc(mode, line, capacity, state, lead);
  return ReferenceFromJis(mode, line, capacity, state, lead);
}

// Runs the worker of `mode` on `line`; the bytes after the line may be readable, as in the
// buffer of a line read, and must make no difference.
Outcome RunWorker(int32_t mode, std::string_view line, int32_t capacity, JisShiftState state,
                  JisPendingLead lead) {
  auto* worker = mode <= 123   ? ConvertFromSjisLine
                 : mode <= 126 ? ConvertFromEucLine
                               : ConvertFromJisLine;
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  Outcome got;
  got.shift = state;
  got.lead = lead;
  got.result = worker(reinterpret_cast<const Byte*>(line.data()), static_cast<int32_t>(line.size()),
                      area.data(), produced, mode, got.shift, got.lead);
  got.code = CurrentResult();
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  // A step that stores more than it keeps must leave no bytes behind the output: those just
  // past it are as they were.
  const auto after = area.begin() + produced;
  const auto tail = after + std::min<ptrdiff_t>(area.end() - after, 64);
  EXPECT_TRUE(std::all_of(after, tail, [](Byte b) { return b == 0xEE; }))
      << "written past the output of mode " << mode;
  got.output.assign(reinterpret_cast<const char*>(area.data()), static_cast<size_t>(produced));
  return got;
}

// The tables of the workers' runs give the arithmetic transforms for every pair of bytes they take,
// and mark every other pair.
TEST(CodeSetTables, AgreeWithTheTransformsForEveryPair) {
  for (int32_t first = 0; first < 256; ++first) {
    for (int32_t second = 0; second < 256; ++second) {
      const Byte a = static_cast<Byte>(first), b = static_cast<Byte>(second);
      const int32_t code = first << 8 | second;
      if (IsSjisLead(first) && IsSjisTrail(second)) {
        ASSERT_EQ(static_cast<uint32_t>(SjisToJis(code)), SjisPairToJis(a, b)) << code;
      } else {
        ASSERT_GE(SjisPairToJis(a, b), kNotSjisPair) << code;
      }
      ASSERT_EQ(JisToSjis(code), JisPairToSjis(a, b)) << code;
      if (first > 0x80 && first != kEucKanaPrefix && second >= 0x80) {
        ASSERT_EQ(static_cast<uint32_t>(JisToSjis(EucToJis(code))), EucPairToSjis(a, b)) << code;
      } else {
        ASSERT_GE(EucPairToSjis(a, b), kNotSjisPair) << code;
      }
    }
  }
}

constexpr int32_t kModes[] = {121, 122, 123, 124, 125, 126, 127, 128};

SourceSet SetOf(int32_t mode) {
  return mode <= 123 ? SourceSet::Sjis : mode <= 126 ? SourceSet::Euc : SourceSet::Jis;
}

TEST(CodeSetReference, LinesGiveTheBytesAndCarriesOfThePlainRules) {
  std::mt19937 rng(2024);
  for (int32_t mode : kModes) {
    for (int round = 0; round < 400; ++round) {
      JisShiftState shift = kShiftAscii, wantShift = kShiftAscii;
      JisPendingLead lead = 0, wantLead = 0;
      for (int lineNo = 0; lineNo < 4; ++lineNo) {
        // Some lines long enough for the workers' widest steps.
        const std::string line =
            RandomLine(rng, SetOf(mode), 1 + rng() % (round % 4 == 0 ? 700 : 90));
        // Mostly room for the worst case, where no room is checked; else a small area.
        const int32_t capacity =
            rng() % 3 ? kCodeSetCapacity : static_cast<int32_t>(rng() % (4 * line.size() + 8));
        const Outcome want =
            Reference(mode, line, static_cast<size_t>(capacity), wantShift, wantLead);
        const Outcome got = RunWorker(mode, line, capacity, shift, lead);
        ASSERT_EQ(Hex(want.output), Hex(got.output))
            << mode << " capacity " << capacity << " on " << Hex(line);
        ASSERT_EQ(want.result, got.result) << mode << " on " << Hex(line);
        ASSERT_EQ(want.code, got.code);
        ASSERT_EQ(want.shift, got.shift) << mode << " on " << Hex(line);
        ASSERT_EQ(want.lead, got.lead) << mode << " on " << Hex(line);
        shift = got.shift;
        lead = got.lead;
        wantShift = want.shift;
        wantLead = want.lead;
        if (got.result == 0) break;  // a stopped line ends the text
      }
    }
  }
}

// Long lines as texts have them, with now and then a byte that the widest steps do not take, and
// JIS lines that end in designations alone, which write nothing after those steps: the bytes and
// carries of the plain rules, with the whole room and with less.
TEST(CodeSetReference, TextLinesGiveThePlainRulesBytes) {
  std::mt19937 rng(1978);
  for (int32_t mode : kModes) {
    for (int round = 0; round < 200; ++round) {
      JisShiftState shift = kShiftAscii, wantShift = kShiftAscii;
      JisPendingLead lead = 0, wantLead = 0;
      for (int lineNo = 0; lineNo < 3; ++lineNo) {
        const size_t size = 1 + rng() % 3000;
        const unsigned oddOneIn = round % 3 == 0 ? 0 : 40;
        std::string line = SetOf(mode) == SourceSet::Jis
                               ? test::RandomJisLine(rng, size, oddOneIn)
                               : test::RandomTextLine(rng, SetOf(mode), size, oddOneIn);
        if (SetOf(mode) == SourceSet::Jis && rng() % 4 == 0)
          for (unsigned k = rng() % 60; k > 0; --k) line += rng() % 2 ? "\x1b$B" : "\x1b(B";
        const int32_t capacity =
            rng() % 4 ? kCodeSetCapacity : static_cast<int32_t>(rng() % (4 * line.size() + 8));
        const Outcome want =
            Reference(mode, line, static_cast<size_t>(capacity), wantShift, wantLead);
        const Outcome got = RunWorker(mode, line, capacity, shift, lead);
        ASSERT_TRUE(test::SameBytes(want.output, got.output))
            << mode << " capacity " << capacity << " round " << round << " line " << lineNo;
        ASSERT_EQ(want.result, got.result) << mode << " round " << round;
        ASSERT_EQ(want.code, got.code);
        ASSERT_EQ(want.shift, got.shift) << mode << " round " << round;
        ASSERT_EQ(want.lead, got.lead) << mode << " round " << round;
        shift = got.shift;
        lead = got.lead;
        wantShift = want.shift;
        wantLead = want.lead;
        if (got.result == 0) break;
      }
    }
  }
}

// Every pair of bytes inside runs of two-byte characters, at every place of the workers' steps,
// with the whole room, just the room the line needs and half of it.
TEST(CodeSetReference, EveryPairInsideRunsGivesThePlainRulesBytes) {
  for (int32_t mode : kModes) {
    for (int32_t first = 0; first < 256; ++first) {
      const std::string line = test::PairsInRuns(SetOf(mode), first);
      const Outcome whole = Reference(mode, line, kCodeSetCapacity, kShiftAscii, 0);
      for (const auto capacity : {kCodeSetCapacity, static_cast<int32_t>(whole.output.size()) + 1,
                                  static_cast<int32_t>(whole.output.size() / 2)}) {
        const Outcome want = Reference(mode, line, static_cast<size_t>(capacity), kShiftAscii, 0);
        const Outcome got = RunWorker(mode, line, capacity, kShiftAscii, 0);
        ASSERT_TRUE(test::SameBytes(want.output, got.output))
            << mode << " first byte " << first << " capacity " << capacity;
        ASSERT_EQ(want.result, got.result) << mode << " first byte " << first;
        ASSERT_EQ(want.shift, got.shift) << mode << " first byte " << first;
        ASSERT_EQ(want.lead, got.lead) << mode << " first byte " << first;
      }
    }
  }
}

// Whole files with over-long lines: the converter's bytes are those of the plain rules applied
// to the chunks that a line read gives (16383 bytes at most, through LF, cut at a NUL).
TEST(CodeSetReference, WholeFilesCutIntoChunksGiveThePlainRulesBytes) {
  std::mt19937 rng(7);
  for (int32_t mode : kModes) {
    for (int round = 0; round < 3; ++round) {
      const std::string text = test::RandomText(rng, SetOf(mode), 120000);
      std::string want;
      JisShiftState shift = kShiftAscii;
      JisPendingLead lead = 0;
      for (const std::string& chunk : test::LineChunks(text)) {
        if (chunk.empty()) continue;  // a worker refuses a length of 0 and keeps its carries
        const Outcome out = Reference(mode, chunk, kCodeSetCapacity, shift, lead);
        want += out.output;
        shift = out.shift;
        lead = out.lead;
      }
      want += AsciiReturn(mode, shift);
      ASSERT_TRUE(test::SameBytes(want, test::Convert(mode, text))) << "mode " << mode;
    }
  }
}

// An over-long line is read in 16383-byte chunks. Sequences put across that cut at every offset
// (an escape sequence split, a lead byte ending the chunk) give the bytes of the plain rules
// applied to the chunks, whether the worker checks its room or not. The chunk is handed to the
// worker inside the whole line, so a worker that reads a byte past the cut sees the real next byte.

class CodeSetCut : public ::testing::TestWithParam<test::CutCase> {};

TEST_P(CodeSetCut, SequencesAcrossTheCutGiveThePlainRulesBytes) {
  const auto [mode, checked] = GetParam();
  const std::string sequence = test::AcrossTheCut(SetOf(mode));
  for (size_t k = 0; k <= sequence.size(); ++k) {
    const std::string text = test::LineAcrossTheCut(sequence, k);
    const std::string_view line(text);
    const std::string_view chunks[] = {line.substr(0, test::kLineRead),
                                       line.substr(test::kLineRead)};
    JisShiftState shift = kShiftAscii, wantShift = kShiftAscii;
    JisPendingLead lead = 0, wantLead = 0;
    std::string whole;
    for (std::string_view chunk : chunks) {
      const Outcome want =
          Reference(mode, std::string(chunk), kCodeSetCapacity, wantShift, wantLead);
      const int32_t capacity =
          checked ? static_cast<int32_t>(want.output.size()) + 1 : kCodeSetCapacity;
      const Outcome got = RunWorker(mode, chunk, capacity, shift, lead);
      ASSERT_TRUE(test::SameBytes(want.output, got.output))
          << "mode " << mode << ", " << k << " bytes of the sequence before the cut";
      ASSERT_EQ(want.result, got.result);
      ASSERT_EQ(want.shift, got.shift) << "mode " << mode << ", k " << k;
      ASSERT_EQ(want.lead, got.lead) << "mode " << mode << ", k " << k;
      shift = got.shift;
      lead = got.lead;
      wantShift = want.shift;
      wantLead = want.lead;
      whole += want.output;
    }
    whole += AsciiReturn(mode, wantShift);
    if (!checked) {
      ASSERT_TRUE(test::SameBytes(whole, test::Convert(mode, text))) << "k " << k;
    }
  }
}

std::vector<test::CutCase> CutCases() {
  std::vector<test::CutCase> cases;
  for (int32_t mode : kModes)
    for (bool checked : {false, true}) cases.push_back({mode, checked});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, CodeSetCut, ::testing::ValuesIn(CutCases()), test::CutCaseName);

}  // namespace
}  // namespace morvane
