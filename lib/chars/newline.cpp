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

#include "core/byte_blocks.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/output_cursor.h"
#include "core/simd.h"

namespace morvane {
namespace {

// Bytes read from the source at a time.
constexpr int32_t kNewlineBlock = 1 << 16;

// Writes into the output area as far as its capacity goes; a line end is written whole or not
// at all.
using BoundedOutput = OutputCursor<true>;

// The workers walk the bytes a block of Steps::kWidth at a time while a block's whole output is
// sure to fit and the block and the one after it can be read, and take the rest (the last two
// blocks, or all of them where no blocks are built) in runs up to the next byte they change.

// 111 and 112: each CR LF pair becomes kPairEnd. In a block, 111 leaves out each CR that an LF
// follows and 112 each LF after such a CR, which may be the first byte of the next block.
template <class Steps, Byte kPairEnd>
bool JoinCrLf(const Byte* input, int32_t length, BoundedOutput& out, NewlineCrPending& pending) {
  int32_t i = 0;
  if (pending) {
    pending = false;
    if (input[0] == '\n') {
      if (!out.TryPut(kPairEnd)) return false;
      i = 1;
    } else if (!out.TryPut('\r')) {
      return false;
    }
  }
  while (i < length) {
    if constexpr (Steps::kWidth > 0) {
      constexpr int32_t kWidth = Steps::kWidth;
      constexpr uint32_t kBlockBits = static_cast<uint32_t>((uint64_t{1} << kWidth) - 1);
      constexpr bool kKeepsCr = kPairEnd == '\r';
      const Byte* p = input + i;
      const Byte* const end = input + length;
      Byte* o = out.At();
      Byte* const room = o + out.Room();
      uint32_t lfNext = 0;  // 112: the first byte of the next block is an LF to leave out
      while (end - p >= 2 * kWidth && room - o >= 2 * kWidth) {
        const uint32_t pairs = Steps::Equal(p, '\r') & Steps::Equal(p + 1, '\n');
        o = CopyLeavingOut<Steps>(p, o, kKeepsCr ? ((pairs << 1) | lfNext) & kBlockBits : pairs);
        lfNext = kKeepsCr ? pairs >> (kWidth - 1) : 0;
        p += kWidth;
      }
      i = static_cast<int32_t>(p - input) + static_cast<int32_t>(lfNext);
      out.MoveTo(o);
    }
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
    if (!out.TryPut(pair ? kPairEnd : Byte{'\r'})) return false;
    i += pair ? 2 : 1;
  }
  return true;
}

// 113 to 116: every `from` byte becomes `to` (kToLength bytes). In a block, one byte is blended
// in where a byte stays one byte, and two put in its place where it becomes two.
template <class Steps, int32_t kToLength>
bool ReplaceEach(const Byte* input, int32_t length, BoundedOutput& out, Byte from, const Byte* to) {
  int32_t i = 0;
  while (i < length) {
    if constexpr (Steps::kWidth > 0) {
      constexpr int32_t kWidth = Steps::kWidth;
      const Byte* p = input + i;
      const Byte* const end = input + length;
      Byte* o = out.At();
      Byte* const room = o + out.Room();
      while (end - p >= 2 * kWidth && room - o >= (1 + kToLength) * kWidth) {
        if constexpr (kToLength == 1) {
          Steps::CopyReplacing(p, o, from, to[0]);
          o += kWidth;
        } else {
          o = CopyWidening<Steps>(p, o, Steps::Equal(p, from), to[0], to[1]);
        }
        p += kWidth;
      }
      i = static_cast<int32_t>(p - input);
      out.MoveTo(o);
    }
    const void* hit = std::memchr(input + i, from, static_cast<size_t>(length - i));
    const int32_t run =
        hit ? static_cast<int32_t>(static_cast<const Byte*>(hit) - (input + i)) : length - i;
    if (!out.CopySome(input + i, run)) return false;
    i += run;
    if (i == length) break;
    if (!out.TryPutBytes(to, kToLength)) return false;
    ++i;
  }
  return true;
}

// The conversion of one block for `mode`; false when the output is full.
template <class Steps>
bool ConvertBlock(const Byte* input, int32_t length, BoundedOutput& out, int32_t mode,
                  NewlineCrPending& pending) {
  static constexpr Byte kCrLf[2] = {'\r', '\n'}, kCr[1] = {'\r'}, kLf[1] = {'\n'};
  switch (mode) {
    case 111:
      return JoinCrLf<Steps, '\n'>(input, length, out, pending);
    case 112:
      return JoinCrLf<Steps, '\r'>(input, length, out, pending);
    case 113:
      return ReplaceEach<Steps, 2>(input, length, out, '\n', kCrLf);
    case 114:
      return ReplaceEach<Steps, 1>(input, length, out, '\n', kCr);
    case 115:
      return ReplaceEach<Steps, 2>(input, length, out, '\r', kCrLf);
    case 116:
      return ReplaceEach<Steps, 1>(input, length, out, '\r', kLf);
    default:
      return out.CopySome(input, length);
  }
}

#if MORVANE_HAVE_AVX2
MORVANE_AVX2 [[gnu::flatten]] bool ConvertBlockAvx2(const Byte* input, int32_t length,
                                                    BoundedOutput& out, int32_t mode,
                                                    NewlineCrPending& pending) {
  return ConvertBlock<BlockSteps32>(input, length, out, mode, pending);
}
#endif

// ConvertBlock with the widest blocks the processor has.
bool ConvertBlockWidest(const Byte* input, int32_t length, BoundedOutput& out, int32_t mode,
                        NewlineCrPending& pending) {
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) return ConvertBlockAvx2(input, length, out, mode, pending);
#endif
#if MORVANE_HAVE_SSE2
  return ConvertBlock<BlockSteps16>(input, length, out, mode, pending);
#else
  return ConvertBlock<NoBlockSteps>(input, length, out, mode, pending);
#endif
}

}  // namespace

int NewlineBlock(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                 NewlineCrPending& pending) {
  const int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  BoundedOutput out(output, capacity);
  const bool done = ConvertBlockWidest(input, length, out, mode, pending);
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
    for (;;) {
      size_t got = 0;
      const Byte* input = pair.in.ReadBlockView(block, kNewlineBlock, got);
      if (got == 0) break;
      const int32_t room = NewlineSizeLimit(static_cast<int32_t>(got));
      WriteThrough(pair.out, output, static_cast<size_t>(room), [&](Byte* area) {
        int32_t produced = room;
        NewlineBlock(input, static_cast<int32_t>(got), area, produced, mode, pending);
        return static_cast<size_t>(produced);
      });
      if (!PairHealthy(pair)) break;
    }
    if (pending) pair.out.Put('\r');  // a CR that ends the source stays
  });
}

}  // namespace morvane
