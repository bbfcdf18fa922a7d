// The exchange workers against their rules written out byte by byte, with and without room
// checks: random lines with large and small output areas and the lead byte carried between them,
// whole files whose lines are cut into 16383-byte chunks, and characters across that cut.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "chars/euc_exchange.h"
#include "chars/random_lines.h"
#include "support/bytes.h"

namespace morvane {
namespace {

using test::Hex;
using test::SourceSet;
using test::Two;

struct Outcome {
  std::string output;
  int result = 1;
  int32_t code = ResultOk;
  int32_t pending = 0;
};

// The rules of both directions: the next byte is taken while one output byte is free; a
// two-byte write that does not fit stops the line with ResultOutputFull; any stop drops the
// rest of the line and clears the pending byte.
Outcome Reference(int32_t mode, const std::string& line, size_t capacity, int32_t lead) {
  Outcome got;
  std::string& out = got.output;
  if (line.empty()) return got;
  for (unsigned char b : line) {
    if (out.size() >= capacity) return got;  // done, nothing pending
    std::string unit;
    if (mode == 161) {
      if (lead != 0 && IsSjisTrail(b)) {
        unit = Two(JisToEuc(SjisToJis(lead | b)));
        lead = 0;
      } else if (lead == 0 && IsSjisLead(b)) {
        lead = b << 8;
      } else if (IsHalfWidthKana(b)) {
        unit = Two(0x8E00 | b);
      } else if (b != '\r') {
        unit = std::string(1, static_cast<char>(b));
      }
    } else if (lead != 0) {
      const int32_t v = EucToJis(lead | b);
      unit = v > 0xFF ? Two(JisToSjis(v)) : std::string(1, static_cast<char>(v));
      lead = 0;
    } else if (b > 0x80) {
      lead = b << 8;
    } else {
      unit = b == '\n' ? "\r\n" : std::string(1, static_cast<char>(b));
    }
    if (out.size() + unit.size() > capacity) return {out, 0, ResultOutputFull, 0};
    out += unit;
  }
  got.pending = lead;
  return got;
}

// Runs the worker of `mode` on `line`; the bytes after the line may be readable, as in the
// buffer of a line read, and must make no difference.
Outcome RunWorker(int32_t mode, std::string_view line, int32_t capacity, int32_t pending) {
  std::vector<Byte> area(static_cast<size_t>(capacity) + 1, 0xEE);
  int32_t produced = capacity;
  Outcome got;
  got.pending = pending;
  const auto* input = reinterpret_cast<const Byte*>(line.data());
  const auto length = static_cast<int32_t>(line.size());
  got.result = mode == 161 ? SjisToEucLine(input, length, area.data(), produced, got.pending)
                           : EucToSjisLine(input, length, area.data(), produced, got.pending);
  got.code = CurrentResult();
  EXPECT_EQ(area[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  got.output.assign(reinterpret_cast<const char*>(area.data()), static_cast<size_t>(produced));
  return got;
}

SourceSet SetOf(int32_t mode) {
  return mode == 161 ? SourceSet::Sjis : SourceSet::Euc;
}

TEST(ExchangeReference, LinesGiveTheBytesOfThePlainRules) {
  std::mt19937 rng(99);
  for (int32_t mode : {161, 163}) {
    for (int round = 0; round < 600; ++round) {
      int32_t pending = 0;
      for (int lineNo = 0; lineNo < 4; ++lineNo) {
        const std::string line = test::RandomLine(rng, SetOf(mode), rng() % 90);
        const int32_t capacity =
            rng() % 3 ? kExchangeCapacity : static_cast<int32_t>(rng() % (2 * line.size() + 4));
        const Outcome want = Reference(mode, line, static_cast<size_t>(capacity), pending);
        const Outcome got = RunWorker(mode, line, capacity, pending);
        ASSERT_EQ(Hex(want.output), Hex(got.output))
            << mode << " capacity " << capacity << " on " << Hex(line);
        ASSERT_EQ(want.result, got.result) << mode << " on " << Hex(line);
        ASSERT_EQ(want.code, got.code);
        ASSERT_EQ(want.pending, got.pending) << mode << " on " << Hex(line);
        pending = got.pending;
      }
    }
  }
}

TEST(ExchangeReference, WholeFilesCutIntoChunksGiveThePlainRulesBytes) {
  std::mt19937 rng(5);
  for (int32_t mode : {161, 163}) {
    for (int round = 0; round < 3; ++round) {
      const std::string text = test::RandomText(rng, SetOf(mode), 120000);
      std::string want;
      int32_t pending = 0;
      for (const std::string& chunk : test::LineChunks(text)) {
        const Outcome out = Reference(mode, chunk, kExchangeCapacity, pending);
        want += out.output;
        pending = out.pending;
      }
      ASSERT_TRUE(test::SameBytes(want, test::Convert(mode, text))) << "mode " << mode;
    }
  }
}

// Every pair of bytes inside runs of two-byte characters, at every place of the workers' steps,
// with the whole room, just the room the line needs and half of it.
TEST(ExchangeReference, EveryPairInsideRunsGivesThePlainRulesBytes) {
  for (int32_t mode : {161, 163}) {
    for (int32_t first = 0; first < 256; ++first) {
      const std::string line = test::PairsInRuns(SetOf(mode), first);
      const Outcome whole = Reference(mode, line, kExchangeCapacity, 0);
      for (const auto capacity : {kExchangeCapacity, static_cast<int32_t>(whole.output.size()) + 1,
                                  static_cast<int32_t>(whole.output.size() / 2)}) {
        const Outcome want = Reference(mode, line, static_cast<size_t>(capacity), 0);
        const Outcome got = RunWorker(mode, line, capacity, 0);
        ASSERT_TRUE(test::SameBytes(want.output, got.output))
            << mode << " first byte " << first << " capacity " << capacity;
        ASSERT_EQ(want.result, got.result) << mode << " first byte " << first;
        ASSERT_EQ(want.pending, got.pending) << mode << " first byte " << first;
      }
    }
  }
}

// Blocks of several lines with a line end at every offset of the workers' widest steps, amid
// two-byte characters and ASCII, alone or with a second line end a few bytes after it, with the
// whole room, just the room the block needs and half of it.
TEST(ExchangeReference, LineEndsAtEveryOffsetOfTheStepsGiveThePlainRulesBytes) {
  for (int32_t mode : {161, 163}) {
    const std::string end = mode == 161 ? "\r\n" : "\n";
    const std::vector<std::string> characters =
        mode == 161 ? std::vector<std::string>{"\x82\xA0", "\x88\x9F", "a",        "\xE0\x40",
                                               "\x83\x80", " ",        "\xEA\xA4", "\x81\x9F"}
                    : std::vector<std::string>{"\xA4\xA2", "\xB0\xA1", "a",        "\xDF\xA1",
                                               "\xA5\xFE", " ",        "\xF4\xA6", "\xA1\xA1"};
    auto run = [&](size_t bytes, size_t shift) {
      std::string text;
      for (size_t i = shift; text.size() < bytes; ++i) text += characters[i % characters.size()];
      return text;
    };
    for (size_t k = 0; k < 72; ++k) {
      for (size_t gap : {size_t{0}, size_t{1}, size_t{3}, size_t{40}}) {
        std::string block = run(k, k) + end;
        if (gap != 0) block += run(gap, k + 1) + end;
        block += run(100, k + 2) + end + run(20, k + 3);
        const Outcome whole = Reference(mode, block, kExchangeCapacity, 0);
        for (const auto capacity :
             {kExchangeCapacity, static_cast<int32_t>(whole.output.size()) + 1,
              static_cast<int32_t>(whole.output.size() / 2)}) {
          const Outcome want = Reference(mode, block, static_cast<size_t>(capacity), 0);
          const Outcome got = RunWorker(mode, block, capacity, 0);
          ASSERT_TRUE(test::SameBytes(want.output, got.output))
              << mode << " line end after " << k << " bytes, gap " << gap << ", capacity "
              << capacity;
          ASSERT_EQ(want.result, got.result);
          ASSERT_EQ(want.pending, got.pending);
        }
      }
    }
  }
}

// Characters across the 16383-byte cut of an over-long line, at every offset, with an output
// area of the whole room or of one byte more than the chunk gives (where every write is
// checked). The chunk is handed to the worker inside the whole line, so a byte read past the cut
// is a real one.
class ExchangeCut : public ::testing::TestWithParam<test::CutCase> {};

TEST_P(ExchangeCut, CharactersAcrossTheCutGiveThePlainRulesBytes) {
  const auto [mode, checked] = GetParam();
  const std::string sequence = test::AcrossTheCut(SetOf(mode));
  for (size_t k = 0; k <= sequence.size(); ++k) {
    const std::string text = test::LineAcrossTheCut(sequence, k);
    const std::string_view line(text);
    int32_t pending = 0, wantPending = 0;
    std::string whole;
    for (std::string_view chunk : {line.substr(0, test::kLineRead), line.substr(test::kLineRead)}) {
      const Outcome want = Reference(mode, std::string(chunk), kExchangeCapacity, wantPending);
      // The next byte is taken only while an output byte is free, a lead byte too.
      const int32_t capacity =
          checked ? static_cast<int32_t>(want.output.size()) + 1 : kExchangeCapacity;
      const Outcome got = RunWorker(mode, chunk, capacity, pending);
      ASSERT_TRUE(test::SameBytes(want.output, got.output))
          << "mode " << mode << ", " << k << " bytes of the sequence before the cut";
      ASSERT_EQ(want.result, got.result);
      ASSERT_EQ(want.pending, got.pending) << "mode " << mode << ", k " << k;
      pending = got.pending;
      wantPending = want.pending;
      whole += want.output;
    }
    if (!checked) {
      ASSERT_TRUE(test::SameBytes(whole, test::Convert(mode, text))) << "k " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, ExchangeCut,
                         ::testing::Values(test::CutCase{161, false}, test::CutCase{161, true},
                                           test::CutCase{163, false}, test::CutCase{163, true}),
                         test::CutCaseName);

}  // namespace
}  // namespace morvane
