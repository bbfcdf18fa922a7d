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

// One-byte characters copied unchanged in a run: CR is dropped by one direction and LF widened
// by the other.
constexpr PlainBytes kSjisPlain = SevenBitBytesExcept({'\r'});
constexpr PlainBytes kEucPlain = SevenBitBytesExcept({'\n'});

// The output of an exchange worker: the whole capacity can be filled.
class ExchangeOutput {
 public:
  ExchangeOutput(Byte* area, int32_t capacity) : area_(area), capacity_(capacity) {}

  bool Full() const { return used_ >= capacity_; }
  bool Fits(int32_t n) const { return capacity_ - used_ >= n; }
  int32_t used() const { return used_; }
  // True when `rest` more input bytes fit at two output bytes each: the fast paths then write
  // without checks, through a cursor of their own.
  bool RoomFor(int32_t rest) const {
    return static_cast<int64_t>(capacity_ - used_) >= 2 * static_cast<int64_t>(rest);
  }
  Byte* cursor() const { return area_ + used_; }
  void MoveTo(const Byte* cursor) { used_ = static_cast<int32_t>(cursor - area_); }

  void Put(int32_t b) { area_[used_++] = static_cast<Byte>(b); }
  void PutCode(int32_t code) {
    area_[used_] = static_cast<Byte>(code >> 8);
    area_[used_ + 1] = static_cast<Byte>(code);
    used_ += 2;
  }
  // Copies as many of the `n` bytes as fit; returns the count.
  int32_t PutRun(const Byte* bytes, int32_t n) {
    const int32_t count = std::min(n, capacity_ - used_);
    std::memcpy(area_ + used_, bytes, static_cast<size_t>(count));
    used_ += count;
    return count;
  }

 private:
  Byte* area_;
  int32_t capacity_;
  int32_t used_ = 0;
};

// Ends a line early (the output is full) or normally; an early stop clears the pending byte.
int StopLine(const ExchangeOutput& out, int32_t& produced, int32_t& pending, int32_t code) {
  produced = out.used();
  pending = 0;
  return SetResult(code);
}

// Runs `step(out, b, lead)` for every byte that is not part of a plain run, under the room rule
// and the early stops shared by both directions. While no lead byte is pending and the rest of
// the line surely fits, `fast(p, end, o)` converts from p on as far as it can and returns where
// it stopped; `step` then takes that byte.
template <class Fast, class Step>
int ExchangeLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                 int32_t& pending, const PlainBytes& plain, Fast&& fast, Step&& step) {
  if (input == nullptr || length <= 0 || output == nullptr || produced < 0) {
    produced = 0;
    pending = 0;
    return SetResult(ResultOk);
  }
  ExchangeOutput out(output, produced);
  int32_t lead = pending;
  int32_t i = 0;
  while (i < length) {
    if (lead == 0 && out.RoomFor(length - i)) {
      Byte* o = out.cursor();
      i = static_cast<int32_t>(fast(input + i, input + length, o) - input);
      out.MoveTo(o);
      if (i == length) break;
    }
    if (out.Full()) return StopLine(out, produced, pending, ResultOk);
    if (lead == 0 && plain[input[i]]) {
      const int32_t run = PlainRunLength(input + i, length - i, plain);
      const int32_t written = out.PutRun(input + i, run);
      i += written;
      continue;
    }
    if (!step(out, input[i++], lead)) return StopLine(out, produced, pending, ResultOutputFull);
  }
  produced = out.used();
  pending = lead;
  return SetResult(ResultOk);
}

// Writes a two-byte unit when it fits; false when it does not.
bool PutPair(ExchangeOutput& out, int32_t code) {
  if (!out.Fits(2)) return false;
  out.PutCode(code);
  return true;
}

// Shift_JIS to EUC-JP: ASCII but CR, which is dropped, two-byte characters, half-width katakana.
const Byte* SjisToEucFast(const Byte* p, const Byte* end, Byte*& cursor) {
  Byte* o = cursor;
  while (p < end) {
    if (*p < 0x80) {
      const Byte* stop = CopySevenBitRun<'\r'>(p, end, o);
      o += stop - p;
      p = stop;
      if (p < end && *p == '\r') ++p;
    } else if (IsHalfWidthKana(*p)) {
      o[0] = kEucKanaPrefix;
      o[1] = *p++;
      o += 2;
    } else {
      const Byte* stop =
          PutPairRun(p, end, o, 0x8080, [](const Byte* q) { return SjisPairToJis(q[0], q[1]); });
      if (stop == p) break;
      p = stop;
    }
  }
  cursor = o;
  return p;
}

// EUC-JP to Shift_JIS: ASCII with each LF made CR LF, and kanji-set characters.
const Byte* EucToSjisFast(const Byte* p, const Byte* end, Byte*& cursor) {
  Byte* o = cursor;
  while (p < end) {
    if (*p < 0x80) {
      const Byte* stop = CopySevenBitRun<'\n'>(p, end, o);
      o += stop - p;
      p = stop;
      if (p < end && *p == '\n') {
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
        ++p;
      }
    } else {
      const Byte* stop =
          PutPairRun(p, end, o, 0, [](const Byte* q) { return EucPairToSjis(q[0], q[1]); });
      if (stop == p) break;
      p = stop;
    }
  }
  cursor = o;
  return p;
}

}  // namespace

int SjisToEucLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                  SjisToEucPending& pending) {
  return ExchangeLine(input, length, output, produced, pending, kSjisPlain, SjisToEucFast,
                      [](ExchangeOutput& out, Byte b, int32_t& lead) {
                        if (lead != 0 && IsSjisTrail(b)) {
                          if (!PutPair(out, JisToEuc(SjisToJis(lead | b)))) return false;
                          lead = 0;
                        } else if (lead == 0 && IsSjisLead(b)) {
                          lead = b << 8;
                        } else if (IsHalfWidthKana(b)) {
                          return PutPair(out, (kEucKanaPrefix << 8) | b);
                        } else if (b != '\r') {
                          out.Put(b);
                        }
                        return true;
                      });
}

int EucToSjisLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                  EucToSjisPending& pending) {
  return ExchangeLine(input, length, output, produced, pending, kEucPlain, EucToSjisFast,
                      [](ExchangeOutput& out, Byte b, int32_t& lead) {
                        if (lead != 0) {
                          // After 0x8E, or before a trail byte below 0x80, a single byte.
                          const int32_t v = EucToJis(lead | b);
                          lead = 0;
                          if (v > 0xFF) return PutPair(out, JisToSjis(v));
                          out.Put(v & 0xFF);
                        } else if (b > 0x80) {
                          lead = b << 8;
                        } else if (b == '\n') {
                          return PutPair(out, ('\r' << 8) | '\n');
                        } else {
                          out.Put(b);
                        }
                        return true;
                      });
}

int ConvertSjisToEuc(const char* source, const char* destination, int32_t /*unused*/) {
  SjisToEucPending pending = 0;
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    TransformLines(pair, kExchangeCapacity,
                   [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
                     SjisToEucLine(line, length, output, produced, pending);
                   });
  });
}

int ConvertEucToSjis(const char* source, const char* destination, int32_t /*unused*/) {
  EucToSjisPending pending = 0;
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    TransformLines(pair, kExchangeCapacity,
                   [&](const Byte* line, int32_t length, Byte* output, int32_t& produced) {
                     EucToSjisLine(line, length, output, produced, pending);
                   });
  });
}

}  // namespace morvane
