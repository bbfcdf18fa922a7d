// Line-end conversions between CR LF, LF and CR, modes 111 to 116, on the byte stream itself:
// no line buffer and no line-length limit.
//
// Bytes: only CR (0x0D) and LF (0x0A) are ever changed. Neither occurs as the second byte of a
// Shift_JIS or EUC-JP character or inside a JIS two-byte character, so no lead bytes are tracked.
// 111 and 112 turn CR LF into LF or CR, 113 and 114 turn every LF into CR LF or CR, 115 and 116
// turn every CR into CR LF or LF. A CR that no LF follows, the last byte of the source included,
// is kept by 111 and 112.
//
// State: NewlineCrPending, a CR that ended one block read from the source, waiting for the first
// byte of the next block.
#include "chars/newline.h"

#include <algorithm>
#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"
#include "core/output_cursor.h"

namespace morvane {
namespace {

// Bytes read from the source at a time.
constexpr int32_t kNewlineBlock = 1 << 16;

// Writes into the output area as far as its capacity goes; a line end is written whole or not
// at all.
using BoundedOutput = OutputCursor<true>;

// 111 and 112: each CR LF pair becomes `pairEnd`.
bool JoinCrLf(const Byte* input, int32_t length, BoundedOutput& out, Byte pairEnd,
              NewlineCrPending& pending) {
  int32_t i = 0;
  if (pending) {
    pending = false;
    if (input[0] == '\n') {
      if (!out.TryPut(pairEnd)) return false;
      i = 1;
    } else if (!out.TryPut('\r')) {
      return false;
    }
  }
  while (i < length) {
    const void* cr = std::memchr(input + i, '\r', static_cast<size_t>(length - i));
    const int32_t run =
        cr ? static_cast<int32_t>(static_cast<const Byte*>(cr) - (input + i)) : length - i;
    if (!out.CopySome(input + i, run)) return false;
    i += run;
    if (i == length) break;
    if (i + 1 == length) {
      pending = true;  // the next block decides
      break;
    }
    // A CR before another CR is written alone, and the second one is looked at again.
    const bool pair = input[i + 1] == '\n';
    if (!out.TryPut(pair ? pairEnd : Byte{'\r'})) return false;
    i += pair ? 2 : 1;
  }
  return true;
}

// 113 to 116: every `from` byte becomes `to` (one or two bytes).
bool ReplaceEach(const Byte* input, int32_t length, BoundedOutput& out, Byte from, const Byte* to,
                 int32_t toLength) {
  int32_t i = 0;
  while (i < length) {
    const void* hit = std::memchr(input + i, from, static_cast<size_t>(length - i));
    const int32_t run =
        hit ? static_cast<int32_t>(static_cast<const Byte*>(hit) - (input + i)) : length - i;
    if (!out.CopySome(input + i, run)) return false;
    i += run;
    if (i == length) break;
    if (!out.TryPutBytes(to, toLength)) return false;
    ++i;
  }
  return true;
}

}  // namespace

int NewlineBlock(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                 NewlineCrPending& pending) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  BoundedOutput out(output, capacity);
  static constexpr Byte kCrLf[2] = {'\r', '\n'}, kCr[1] = {'\r'}, kLf[1] = {'\n'};
  bool done;
  switch (mode) {
    case 111:
      done = JoinCrLf(input, length, out, '\n', pending);
      break;
    case 112:
      done = JoinCrLf(input, length, out, '\r', pending);
      break;
    case 113:
      done = ReplaceEach(input, length, out, '\n', kCrLf, 2);
      break;
    case 114:
      done = ReplaceEach(input, length, out, '\n', kCr, 1);
      break;
    case 115:
      done = ReplaceEach(input, length, out, '\r', kCrLf, 2);
      break;
    case 116:
      done = ReplaceEach(input, length, out, '\r', kLf, 1);
      break;
    default:
      done = out.CopySome(input, length);
      break;
  }
  produced = out.Used();
  if (done) return SetResult(ResultOk);
  pending = false;
  return 0;
}

int ConvertNewlines(const char* source, const char* destination, int32_t mode) {
  NewlineCrPending pending = false;
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
    Byte* block = OutputArea(kNewlineBlock, AreaInput);
    Byte* output = OutputArea(NewlineSizeLimit(kNewlineBlock), AreaOutput);
    while (const size_t got = pair.in.ReadBlock(block, kNewlineBlock)) {
      const int32_t room = NewlineSizeLimit(static_cast<int32_t>(got));
      WriteThrough(pair.out, output, static_cast<size_t>(room), [&](Byte* area) {
        int32_t produced = room;
        NewlineBlock(block, static_cast<int32_t>(got), area, produced, mode, pending);
        return static_cast<size_t>(produced);
      });
      if (!PairHealthy(pair)) break;
    }
    if (pending) pair.out.Put('\r');  // a CR that ends the source stays
  });
}

}  // namespace morvane
