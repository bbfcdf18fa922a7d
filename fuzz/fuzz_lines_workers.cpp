// The line workers of the line and source utilities, called directly with small and whole
// capacities: the hexadecimal parser, the dump row formatter, the semicolon cutter and the
// blank-line test, and the two filters and the parser handed many whole lines in one call, as
// the line reader hands them blocks of lines, against the same lines one at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "lines/hex.h"
#include "lines/line_filters.h"

namespace morvane::fuzz {
namespace {

int32_t Length(std::string_view piece) {
  return static_cast<int32_t>(piece.size());
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void ParseHexPieces(std::string_view text, Draw& draw) {
  NoState none;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    size_t digits = 0;
    for (char c : piece) digits += IsHexDigit(c);
    // A byte more than the pairs: a full output with text left is not done.
    const int32_t worst = static_cast<int32_t>(digits / 2) + 1;
    std::string out = Step(piece, draw.Capacity(worst), worst, none,
                           [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
                             return ParseHexLine(in, n, o, p);
                           },
                           {.mustFinish = true});
  });
}

// Dump rows of blocks of any size, at offsets near the 32-bit wrap now and then. The text is
// terminated by a NUL that `produced` counts; the step compares the text without it.
void DumpPieces(std::string_view text, Draw& draw) {
  uint32_t offset = draw.OneIn(4) ? 0xFFFFFFFFu - draw.Below(64) : draw.Below(1 << 20) * 16;
  NoState none;
  ForEachPiece(text, 1 << 14, draw, [&](std::string_view piece) {
    const int32_t rows = (Length(piece) + 15) / 16;
    const int32_t worst = rows * kDumpRowLength + 2;
    auto call = [&](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
      int r = FormatDumpRow(in, n, o, p, offset);
      if (p > 0) {
        FUZZ_CHECK(o[p - 1] == 0);
        --p;
      }
      return r;
    };
    std::string out = Step(piece, draw.Capacity(worst), worst, none, call, {.mustFinish = true});
    if (static_cast<int32_t>(out.size()) == rows * kDumpRowLength) {
      for (int32_t r = 0; r < rows; ++r) {
        char expected[10];
        std::snprintf(expected, sizeof expected, "%08X*", offset + 16u * static_cast<uint32_t>(r));
        FUZZ_CHECK(out.compare(static_cast<size_t>(r * kDumpRowLength), 9, expected) == 0);
        FUZZ_CHECK(out[static_cast<size_t>((r + 1) * kDumpRowLength - 1)] == '\n');
      }
    }
    offset += static_cast<uint32_t>(rows) * 16;
  });
}

void CutSemicolonPieces(std::string_view text, Draw& draw) {
  NoState none;
  ForEachPiece(text, kLineLimit, draw, [&](std::string_view piece) {
    const int32_t worst = Length(piece) + 1;
    std::string out = Step(piece, draw.Capacity(worst), worst, none,
                           [](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
                             return CutSemicolonLine(in, n, o, p);
                           },
                           {.mustFinish = true});
    FUZZ_CHECK(out.find(';') == std::string::npos);
    std::unique_ptr<Byte[]> line = ExactCopy(piece);
    IsBlankLine(line.get(), Length(piece));
  });
}

// Blocks of whole lines without NUL, as the line reader hands them out: each filter and the
// hexadecimal parser write for a block what they write for the block's lines one at a time.
void FilterLineBlocks(std::string_view text, Draw& draw) {
  using Worker = int (*)(const Byte*, int32_t, Byte*, int32_t&);
  constexpr Worker kWorkers[] = {CutSemicolonLine, DropBlankLines, ParseHexLine};
  NoState none;
  while (!text.empty()) {
    size_t end = std::min(text.size(), size_t{1} + draw.Below(kLineLimit));
    const size_t lf = text.substr(0, end).rfind('\n');
    end = lf == std::string_view::npos ? end : lf + 1;
    std::string block(text.substr(0, end));
    text.remove_prefix(end);
    for (char& c : block)
      if (c == '\0') c = ' ';
    for (Worker worker : kWorkers) {
      auto call = [worker](const Byte* in, int32_t n, Byte* o, int32_t& p, NoState&) {
        return worker(in, n, o, p);
      };
      const int32_t worst = Length(block) + 1;
      Step(block, draw.Capacity(worst), worst, none, call, {.mustFinish = true});
      const std::string whole = CallWorker(block, worst, 0, none, call);
      std::string lines;
      for (size_t at = 0; at < block.size();) {
        const size_t next = std::min(block.find('\n', at), block.size() - 1) + 1;
        const std::string_view line = std::string_view(block).substr(at, next - at);
        lines += CallWorker(line, Length(line) + 1, 0, none, call);
        at = next;
      }
      if (whole != lines) {
        PrintHex("block", block);
        PrintHex("block at once", whole);
        PrintHex("line by line", lines);
      }
      FUZZ_CHECK(whole == lines);
    }
  }
}

constexpr WorkerTarget kTargets[] = {ParseHexPieces, DumpPieces, CutSemicolonPieces,
                                     FilterLineBlocks};

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return morvane::fuzz::RunWorkerTarget(morvane::fuzz::kTargets, data, size);
}
