// The line and block workers of the character family, called directly with small and whole
// capacities and with their states carried from piece to piece.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chars/code_set.h"
#include "chars/euc_exchange.h"
#include "chars/kana_width.h"
#include "chars/newline.h"
#include "chars/tabs.h"
#include "fuzz_support.h"

namespace morvane::fuzz {
namespace {

// The workers take int32_t lengths; the narrowing is exact only below 2^31 bytes.
int32_t Length(std::string_view piece) {
  return static_cast<int32_t>(piece.size());
}

// Blocks may be cut anywhere: the pieces give the bytes of the whole text in one block.
void NewlinePieces(std::string_view text, Draw& draw) {
  const int32_t mode = 110 + static_cast<int32_t>(draw.Below(8));
  auto call = [&](const Byte* in, int32_t n, Byte* o, int32_t& p, NewlineCrPending& pending) {
    return NewlineBlock(in, n, o, p, mode, pending);
  };
  // Two separate states run over the same pieces: `pending` through Step with a drawn capacity,
  // `wholePending` through full-size calls whose output is stitched together. Sharing one would
  // let a short capacity disturb the comparison.
  NewlineCrPending pending = false;
  NewlineCrPending wholePending = false;
  std::string stitched;
  ForEachPiece(text, 1 << 16, draw, [&](std::string_view piece) {
    const int32_t worst = NewlineSizeLimit(Length(piece));
    Step(piece, draw.Capacity(worst), worst, pending, call, {.mustFinish = true});
    stitched += CallWorker(piece, worst, 0, wholePending, call);
  });
  // A CR held back at the end of the text has not been written yet, so it is added by hand, here
  // and for the single call below. Without this, a text ending in CR could differ only by where
  // the CR was waiting.
  if (wholePending) stitched += '\r';
  NewlineCrPending onePending = false;
  std::string whole = CallWorker(text, NewlineSizeLimit(Length(text)), 0, onePending, call);
  if (onePending) whole += '\r';
  FUZZ_CHECK(stitched == whole);
}

void KanaWidthPieces(std::string_view text, Draw& draw) {
  static const int32_t kModes[] = {141, 142, 143, 144, 151, 152, 153, 154, 155, 156, 140, 0};
  const int32_t mode = kModes[draw.Below(std::size(kModes))];
  KanaPendingLead pending = 0;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    // The room is two bytes for each input byte and two more: a piece of 10 bytes gets 22.
    const int32_t worst = 2 * Length(piece) + 2;
    Step(piece, draw.Capacity(worst), worst, pending,
         [&](const Byte* in, int32_t n, Byte* o, int32_t& p, KanaPendingLead& lead) {
           return KanaWidthLine(in, n, o, p, mode, lead);
         },
         {.mustFinish = true});
    // Between pieces the state is either empty or a Shift_JIS lead byte waiting for its second
    // half.
    FUZZ_CHECK(pending == 0 || IsSjisLead(static_cast<unsigned>(pending)));
  });
}

// The three code-set workers and the closing of the shift state at the end of the text.
void CodeSetPieces(std::string_view text, Draw& draw) {
  // Now and then a mode outside the worker's range, which it refuses.
  const int32_t mode = draw.OneIn(16) ? 119 + static_cast<int32_t>(draw.Below(12))
                                      : 121 + static_cast<int32_t>(draw.Below(8));
  // Modes 121 to 123 read Shift_JIS, 124 to 126 EUC and 127 to 128 JIS. The outer ones go to the
  // nearest worker: 119 and 120 to the first, 129 and 130 to the last.
  auto* worker = mode <= 123   ? ConvertFromSjisLine
                 : mode <= 126 ? ConvertFromEucLine
                               : ConvertFromJisLine;
  // Worked out from the mode itself, since the wider draw of 119 to 130 can also land on a valid
  // one.
  const bool modeValid = mode >= 121 && mode <= 128;
  // Step carries one state object, so the shift and the pending lead byte travel together and then
  // reach the closing call.
  struct Carry {
    JisShiftState shift = kShiftAscii;
    JisPendingLead lead = 0;
  } carry;
  // The last byte of the area is never written.
  auto checkRoom = [](int32_t capacity, int32_t produced) {
    FUZZ_CHECK(produced == 0 || produced < capacity);
  };
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = 4 * Length(piece) + 4;
    Step(piece, draw.Capacity(worst), worst, carry,
         [&](const Byte* in, int32_t n, Byte* o, int32_t& p, Carry& c) {
           // `p` goes in as the capacity and comes back as the number of bytes produced, so the
           // capacity must be saved before the call.
           const int32_t capacity = p;
           int r = worker(in, n, o, p, mode, c.shift, c.lead);
           checkRoom(capacity, p);
           return r;
         },
         {.mustFinish = modeValid && !piece.empty()});
    FUZZ_CHECK(carry.shift == kShiftAscii || carry.shift == kShiftKanji ||
               carry.shift == kShiftKana);
  });
  // Takes the worker's signature so that Step can drive it too, but ignores the input: closing
  // depends only on the carried state.
  auto close = [&](const Byte*, int32_t, Byte* o, int32_t& p, Carry& c) {
    const int32_t capacity = p;
    int r = CloseShiftState(o, p, mode, c.shift, c.lead);
    checkRoom(capacity, p);
    return r;
  };
  const int32_t capacity = draw.Capacity(4);
  Step(std::string_view(), capacity, 4, carry, close, {.mustFinish = modeValid});
  // Only the full 4 bytes oblige the closing to get back to ASCII with no lead left; a smaller
  // capacity may stop it short.
  if (modeValid && capacity == 4) FUZZ_CHECK(carry.shift == kShiftAscii && carry.lead == 0);
}

void ExchangePieces(std::string_view text, Draw& draw) {
  // Drawn once for the whole text, because a lead byte left by one direction means nothing to the
  // other.
  const bool toEuc = draw.OneIn(2);
  int32_t pending = 0;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = 2 * Length(piece);
    Step(piece, draw.Capacity(worst), worst, pending,
         [&](const Byte* in, int32_t n, Byte* o, int32_t& p, int32_t& lead) {
           return toEuc ? SjisToEucLine(in, n, o, p, lead) : EucToSjisLine(in, n, o, p, lead);
         },
         {.mustFinish = true});
  });
}

void TabPieces(std::string_view text, Draw& draw) {
  const bool toTabs = draw.OneIn(2);
  // Widths run from -1 to 16.
  const int32_t width = static_cast<int32_t>(draw.Below(18)) - 1;  // below 1 counts as 1
  NoState none;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    // Turning spaces into tabs does not lengthen a piece, while a tab can become `width` spaces: 3
    // tabs at width 8 need 24 bytes. The max matches the workers' own floor of 1, and keeps the
    // room from becoming zero or negative.
    const int32_t worst = toTabs ? Length(piece) : Length(piece) * std::max(width, 1);
    std::string out = Step(piece, draw.Capacity(worst), worst, none,
                           [&](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
                             return toTabs ? SpacesToTabsLine(in, n, o, p, width)
                                           : TabsToSpacesLine(in, n, o, p, width);
                           },
                           {.mustFinish = true});
    if (!toTabs) FUZZ_CHECK(out.find('\t') == std::string::npos);
  });
}

// Each entry takes the text and the draw and keeps its carried state in locals, so no target
// depends on another having run.
constexpr WorkerTarget kTargets[] = {NewlinePieces, KanaWidthPieces, CodeSetPieces, ExchangePieces,
                                     TabPieces};

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return morvane::fuzz::RunWorkerTarget(morvane::fuzz::kTargets, data, size);
}
