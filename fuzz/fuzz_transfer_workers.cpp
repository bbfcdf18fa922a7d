// The line and block workers of the transfer encodings, called directly with small and whole
// capacities and with their states carried from piece to piece: Base64 both ways (the decoder
// over any cuts of the text), uuencoded lines both ways, the escape decoder and the MIME
// header-word decoder, line by line and a block of lines at a time, and the uudecoder of whole
// texts against its lines one at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "transfer/base64.h"
#include "transfer/mime_header.h"
#include "transfer/uu_qp.h"

namespace morvane::fuzz {
namespace {

int32_t Length(std::string_view piece) {
  return static_cast<int32_t>(piece.size());
}

bool operator==(const Base64State& a, const Base64State& b) {
  return a.pending == b.pending && a.bits == b.bits;
}

std::string EncodeWhole(std::string_view bytes) {
  NoState none;
  const int32_t worst = (Length(bytes) + 2) / 3 * 4 + 1;
  return CallWorker(bytes, worst, 0, none,
                    [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
                      return Base64EncodeBlock(in, n, o, p);
                    });
}

// Encoding in pieces of whole groups, then decoding the characters in other pieces, gives the
// bytes back.
void Base64Pieces(std::string_view text, Draw& draw) {
  NoState none;
  const std::string original(text);
  std::string encoded;
  while (!text.empty()) {
    size_t take = std::min(text.size(), 3 * static_cast<size_t>(1 + draw.Below(40)));
    std::string_view piece = text.substr(0, take);
    const int32_t worst = (Length(piece) + 2) / 3 * 4 + 1;
    Step(piece, draw.Capacity(worst), worst, none,
         [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
           return Base64EncodeBlock(in, n, o, p);
         },
         {.mustFinish = true});
    encoded += EncodeWhole(piece);
    text.remove_prefix(take);
  }
  Base64State state{};
  Base64State wholeState{};
  std::string decoded;
  auto decode = [](const Byte* in, int32_t n, Byte* o, int32_t& p, Base64State& s) {
    int r = Base64DecodeBlock(in, n, o, p, s);
    FUZZ_CHECK(s.bits == 0 || s.bits == 2 || s.bits == 4 || s.bits == 6);
    return r;
  };
  ForEachPiece(encoded, 1 << 16, draw, [&](std::string_view piece) {
    const int32_t worst = Length(piece) / 4 * 3 + 3;
    Step(piece, draw.Capacity(worst), worst, state, decode, {.mustFinish = true});
    decoded += CallWorker(piece, worst, 0, wholeState, decode);
  });
  FUZZ_CHECK(decoded == original);
}

// Base64 characters and other bytes, decoded in any pieces: the same bytes as in one block.
void Base64DecodePieces(std::string_view text, Draw& draw) {
  auto decode = [](const Byte* in, int32_t n, Byte* o, int32_t& p, Base64State& s) {
    return Base64DecodeBlock(in, n, o, p, s);
  };
  Base64State state{}, stitchedState{}, wholeState{};
  std::string stitched;
  ForEachPiece(text, 1 << 16, draw, [&](std::string_view piece) {
    const int32_t worst = Length(piece) / 4 * 3 + 3;
    Step(piece, draw.Capacity(worst), worst, state, decode, {.mustFinish = true});
    stitched += CallWorker(piece, worst, 0, stitchedState, decode);
  });
  std::string whole = text.empty()
                          ? std::string()
                          : CallWorker(text, Length(text) / 4 * 3 + 3, 0, wholeState, decode);
  FUZZ_CHECK(stitched == whole);
  FUZZ_CHECK(stitchedState == wholeState);
}

// Lines of up to 63 bytes encode and decode back.
void UuPieces(std::string_view text, Draw& draw) {
  NoState none;
  auto encode = [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
    return UuEncodeLine(in, n, o, p);
  };
  auto decode = [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
    return UuDecodeLine(in, n, o, p);
  };
  while (!text.empty()) {
    size_t take = std::min(text.size(), static_cast<size_t>(1 + draw.Below(63)));
    std::string_view piece = text.substr(0, take);
    const int32_t worst = 1 + (Length(piece) + 2) / 3 * 4 + 1;
    std::string line = Step(piece, draw.Capacity(worst), worst, none, encode, {.mustFinish = true});
    std::string whole = CallWorker(piece, worst, 0, none, encode);
    FUZZ_CHECK(CallWorker(whole, Length(piece), 0, none, decode) == piece);
    // The line as written, cut short or not, and any bytes, decode within the bounds.
    if (!line.empty()) Step(line, draw.Capacity(64), 64, none, decode);
    text.remove_prefix(take);
  }
}

void UuDecodePieces(std::string_view text, Draw& draw) {
  NoState none;
  ForEachPiece(text, 4095, draw, [&](std::string_view piece) {
    Step(piece, draw.Capacity(64), 64, none,
         [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
           return UuDecodeLine(in, n, o, p);
         });
  });
}

// The block decoder over a text, whole and in pieces cut at part ends with drawn rooms, each
// call going on from where the one before stopped: the bytes of its parts decoded one at a time,
// as the line reader of 4095 bytes gives them (the first skipped, one that starts with CR or LF
// ending the data).
void UuDecodeBlocks(std::string_view text, Draw& draw) {
  NoState none;
  std::string lines;
  std::vector<size_t> ends;
  bool begun = false;
  bool ended = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min({text.find('\n', at), at + 4094, text.size() - 1}) + 1;
    const std::string_view part = text.substr(at, end - at);
    at = end;
    if (at == text.size() || draw.OneIn(6)) ends.push_back(at);
    if (ended || !begun) {
      begun = true;
      continue;
    }
    if (part[0] == '\r' || part[0] == '\n') {
      ended = true;
      continue;
    }
    lines += CallWorker(part, 4095, 0, none,
                        [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
                          return UuDecodeLine(in, n, o, p);
                        });
  }
  if (text.empty()) return;
  int32_t consumed = 0;
  auto blocks = [&consumed](const Byte* in, int32_t n, Byte* o, int32_t& p, UuDecodeState& s) {
    return UuDecodeLines(in, n, o, p, consumed, s);
  };
  UuDecodeState wholeState{};
  int wholeResult = 0;
  const std::string whole =
      CallWorker(text, UuDecodedBound(Length(text)), 0, wholeState, blocks, &wholeResult);
  FUZZ_CHECK(wholeResult == 1 && whole == lines);
  FUZZ_CHECK(consumed == Length(text) || wholeState.ended == 1);
  UuDecodeState state{};
  std::string pieces;
  size_t from = 0;
  bool stuck = false;
  for (size_t end : ends) {
    while (from < end && state.ended == 0) {
      const std::string_view piece = text.substr(from, end - from);
      const int32_t bound = UuDecodedBound(Length(piece));
      int result = 0;
      pieces += CallWorker(piece, stuck ? bound : draw.Capacity(bound), 0, state, blocks, &result);
      FUZZ_CHECK(consumed >= 0 && consumed <= Length(piece));
      FUZZ_CHECK(!stuck || consumed > 0 || state.ended == 1);
      stuck = result == 0 && consumed == 0;
      from += static_cast<size_t>(consumed);
    }
  }
  FUZZ_CHECK(pieces == lines);
}

void QpPieces(std::string_view text, Draw& draw) {
  NoState none;
  ForEachPiece(text, 4095, draw, [&](std::string_view piece) {
    const int32_t worst = Length(piece);
    Step(piece, draw.Capacity(worst), worst, none,
         [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
           return QpDecode(in, n, o, p);
         },
         {.mustFinish = true});
  });
}

void MimeWordPieces(std::string_view text, Draw& draw) {
  MimeWordState state{};
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = 4 * Length(piece) + 4;
    Step(piece, draw.Capacity(worst), worst, state,
         [](const Byte* in, int32_t n, Byte* o, int32_t& p, MimeWordState& s) {
           int r = MimeWordDecodeLine(in, n, o, p, s);
           FUZZ_CHECK(r == 1 || p == 0);
           return r;
         });
    FUZZ_CHECK(state.inWord == 0 || state.inWord == 1);
  });
  // The block worker over the whole text gives its lines one at a time, each line it cannot
  // decode as it stands.
  MimeWordState lineState{};
  std::string lines;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t lf = rest.find('\n');
    const size_t end = lf == std::string_view::npos ? rest.size() : lf + 1;
    const std::string_view line = rest.substr(0, end);
    const int32_t worst = 4 * Length(line) + 4;
    int result = 0;
    const std::string decoded = CallWorker(line, worst, 0, lineState, MimeWordDecodeLine, &result);
    lines += result == 1 ? decoded : std::string(line);
    rest.remove_prefix(end);
  }
  if (text.empty()) return;
  MimeWordState blockState{};
  const int32_t worst = 4 * Length(text) + 4;
  Step(text, draw.Capacity(worst), worst, blockState, MimeWordDecodeLines, {.mustFinish = true});
  MimeWordState wholeState{};
  FUZZ_CHECK(CallWorker(text, worst, 0, wholeState, MimeWordDecodeLines) == lines);
}

constexpr WorkerTarget kTargets[] = {Base64Pieces,   Base64DecodePieces, UuPieces,
                                     UuDecodePieces, QpPieces,           MimeWordPieces,
                                     UuDecodeBlocks};

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return morvane::fuzz::RunWorkerTarget(morvane::fuzz::kTargets, data, size);
}
