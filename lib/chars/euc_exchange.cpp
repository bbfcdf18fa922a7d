// Shift_JIS with CR LF to EUC-JP with LF (mode 161) and back (mode 163), line by line.
//
// Shift_JIS lead bytes are 0x81-0x9F and 0xE0-0xFC, trail bytes 0x40-0x7E and 0x80-0xFC,
// half-width katakana 0xA1-0xDF (written to EUC-JP after 0x8E). Every byte from 0x81 up starts
// an EUC-JP character; the byte after it is taken on all its bits. Each worker carries the lead
// byte that ended a line into the next line, so a character cut between two chunks of an
// over-long line is converted whole.
#include "chars/euc_exchange.h"

#include <algorithm>
#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

// The line loop of both directions. The next input byte is taken only while one output byte is
// free; a two-byte write that does not fit stops the line with ResultOutputFull, and either stop
// drops the rest of the line and clears the pending byte. While no lead byte is pending, runs of
// seven-bit bytes up to `kSpecial` (CR or LF) are copied whole and `pairs(out, p, end)` writes the
// two-byte characters from p on as far as they go (EUC-JP to Shift_JIS: with the pairs of
// seven-bit bytes but LF that follow among them); `step(out, b, lead)` takes every other byte and
// is false when its write does not fit.
template <Byte kSpecial, bool kChecked, class Pairs, class Step>
int ExchangeLoop(const Byte* p, const Byte* const end, OutputCursor<kChecked> out,
                 int32_t& produced, int32_t& pending, Pairs pairs, Step step) {
  using Plain = SevenBitStops<kSpecial>;
  auto stop = [&](int32_t code) {
    produced = out.Used();
    pending = 0;
    return SetResult(code);
  };
  int32_t lead = pending;
  while (p < end) {
    if (out.Full()) return stop(ResultOk);
    if (lead == 0) {
      if (*p < 0x80 && *p != kSpecial) {
        p = out.CopyRunInWords(p, end, Plain{}, Plain{});
        continue;
      }
      if (const Byte* const next = pairs(out, p, end); next != p) {
        p = next;
        continue;
      }
    }
    if (!step(out, *p++, lead)) return stop(ResultOutputFull);
  }
  produced = out.Used();
  pending = lead;
  return SetResult(ResultOk);
}

// Checks the arguments and runs the loop, without room checks when the whole line surely fits
// (two output bytes for each input byte).
template <Byte kSpecial, class Pairs, class Step>
int ExchangeLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                 int32_t& pending, Pairs pairs, Step step) {
  if (input == nullptr || length <= 0 || output == nullptr || produced < 0) {
    produced = 0;
    pending = 0;
    return SetResult(ResultOk);
  }
  const Byte* const end = input + length;
  if (static_cast<int64_t>(produced) >= 2 * static_cast<int64_t>(length))
    return ExchangeLoop<kSpecial>(input, end, OutputCursor<false>(output, produced), produced,
                                  pending, pairs, step);
  return ExchangeLoop<kSpecial>(input, end, OutputCursor<true>(output, produced), produced, pending,
                                pairs, step);
}

}  // namespace

int SjisToEucLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                  SjisToEucPending& pending) {
  return ExchangeLine<'\r'>(
      input, length, output, produced, pending,
      [](auto& out, const Byte* p, const Byte* end) {
        return PutPairs(out, PutMixedRun<SjisToEucMixed>(out, p, end), end, SjisPairs<true>{});
      },
      [](auto& out, Byte b, int32_t& lead) {
        if (lead != 0 && IsSjisTrail(b)) {
          if (!out.TryPutCode(JisToEuc(SjisToJis(lead | b)))) return false;
          lead = 0;
        } else if (lead == 0 && IsSjisLead(b)) {
          lead = b << 8;
        } else if (IsHalfWidthKana(b)) {
          return out.TryPutCode((kEucKanaPrefix << 8) | b);
        } else if (b != '\r') {
          out.Put(b);
        }
        return true;
      });
}

int EucToSjisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                  EucToSjisPending& pending) {
  return ExchangeLine<'\n'>(
      input, length, output, produced, pending,
      [](auto& out, const Byte* p, const Byte* end) {
        return PutPairs(out, PutMixedRun<EucToSjisMixed<true>>(out, p, end), end,
                        EucToSjisPairs<'\n'>{});
      },
      [](auto& out, Byte b, int32_t& lead) {
        if (lead != 0) {
          // After 0x8E, or before a trail byte below 0x80, a single byte.
          const int32_t v = EucToJis(lead | b);
          lead = 0;
          if (v > 0xFF) return out.TryPutCode(JisToSjis(v));
          out.Put(v & 0xFF);
        } else if (b > 0x80) {
          lead = b << 8;
        } else if (b == '\n') {
          return out.TryPutCode(('\r' << 8) | '\n');
        } else {
          out.Put(b);
        }
        return true;
      });
}

int ConvertSjisToEuc(const char* source, const char* destination, int32_t /*unused*/) {
  SjisToEucPending pending = 0;
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    TransformLines(
        pair, kExchangeCapacity,
        [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
          SjisToEucLine(line, length, output, produced, pending);
        },
        LineCalls::ManyLines);
  });
}

int ConvertEucToSjis(const char* source, const char* destination, int32_t /*unused*/) {
  EucToSjisPending pending = 0;
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    TransformLines(
        pair, kExchangeCapacity,
        [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
          EucToSjisLine(line, length, output, produced, pending);
        },
        LineCalls::ManyLines);
  });
}

}  // namespace morvane
