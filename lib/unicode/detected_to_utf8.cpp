// Mode 514: the code set of the source is guessed from its first 64 KiB (see detect.h), then the
// whole source is converted from it to UTF-8. The bytes the detector looks at stay in the input
// stream's buffer (a peek), so standard input, which cannot be read twice, loses none of them.
//
// Shift_JIS, EUC-JP and ISO-2022-JP go through their decoders (U+FFFD for invalid bytes, as in
// modes 511-513). UTF-8 and ASCII pass unchanged; a UTF-8 byte-order mark is dropped. UTF-16 and
// binary bytes are not text this mode converts: they pass unchanged, so that nothing is lost (a
// same-file conversion leaves the file as it was), and the call fails with ResultInvalidSource.
// Binary in and out, in blocks of a fixed size: no line length limit, and no memory that grows
// with the file.
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/result.h"
#include "unicode/detect.h"
#include "unicode/utf8_modes.h"

namespace morvane {
namespace {

constexpr size_t kBlock = 64 * 1024;

// Copies the rest of the source to the destination, straight into the destination's buffer.
void CopyRest(StreamPair& pair) {
  Byte* area = OutputArea(kBlock, AreaOutput);
  size_t got = 1;
  while (got != 0 && PairHealthy(pair)) {
    WriteThrough(pair.out, area, kBlock, [&](Byte* out) {
      got = pair.in.ReadBlock(out, kBlock);
      return got;
    });
  }
}

}  // namespace

int DecodeDetectedToUtf8(const char* source, const char* destination, int32_t /*unused*/) {
  bool notText = false;
  const int done =
      RunConversion(source, destination, OpenKind::OpenBinary, 0, [&](StreamPair& pair) {
        const Byte* head;
        const size_t n = pair.in.Peek(kDetectWindow, head);
        if (!PairHealthy(pair)) return;  // a read error while looking: nothing is written
        switch (DetectCodeSet(head, n).codeSet) {
          case CodeSet::ShiftJis:
            return DecodeToUtf8Stream(pair, unicode::Encoding::ShiftJis, nullptr, 0);
          case CodeSet::EucJp:
            return DecodeToUtf8Stream(pair, unicode::Encoding::EucJp, nullptr, 0);
          case CodeSet::Iso2022Jp:
            return DecodeToUtf8Stream(pair, unicode::Encoding::Iso2022Jp, nullptr, 0);
          case CodeSet::Utf8Bom: {
            Byte bom[3];
            pair.in.ReadBlock(bom, sizeof bom);
            return CopyRest(pair);
          }
          case CodeSet::Ascii:
          case CodeSet::Utf8:
            return CopyRest(pair);
          case CodeSet::Utf16Le:
          case CodeSet::Utf16Be:
          case CodeSet::Binary:
            notText = true;
            return CopyRest(pair);
        }
      });
  if (done == 1 && notText) return SetResult(ResultInvalidSource);
  return done;
}

}  // namespace morvane
