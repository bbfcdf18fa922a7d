// Line filters: copy a file line by line (both streams binary, so CR LF stays CR LF wherever a
// line is copied whole) and leave some lines out.
//
// Mode 211 drops every line made only of spaces (0x20), tabs (0x09), CR (0x0D) and LF (0x0A).
// Mode 221 cuts each line at its first ";" (0x3B), gives it a single LF, and drops what is left
// empty or only spaces and tabs; a CR before the cut counts as visible. A line is text up to its
// first NUL. None of the bytes tested lies at 0x40 or above, so none can be the second byte of a
// two-byte Shift_JIS character: the filters work byte by byte, and the full-width space
// (0x81 0x40) is not white space to them. No state is carried from one line to the next.
#include "lines/line_filters.h"

#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr bool IsSpaceOrTab(Byte c) {
  return c == ' ' || c == '\t';
}

// The end of the kept part of a line for mode 221: the first ";" or LF, else the line's end.
int32_t SemicolonCut(const Byte* input, int32_t length) {
  size_t n = static_cast<size_t>(length);
  if (const void* semicolon = std::memchr(input, ';', n))
    n = static_cast<size_t>(static_cast<const Byte*>(semicolon) - input);
  if (const void* lf = std::memchr(input, '\n', n))
    n = static_cast<size_t>(static_cast<const Byte*>(lf) - input);
  return static_cast<int32_t>(n);
}

}  // namespace

int IsBlankLine(const Byte* text, int32_t length) {
  if (text == nullptr) return 1;
  for (int32_t i = 0; i < length && text[i] != 0; ++i) {
    Byte c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return 0;
  }
  return 1;
}

int CutSemicolonLine(const Byte* input, int32_t length, Byte* output, int32_t& produced) {
  int32_t capacity = produced;
  produced = 0;
  if (input == nullptr || output == nullptr || length <= 0) return SetResult(ResultOk);
  const void* nul = std::memchr(input, 0, static_cast<size_t>(length));
  if (nul) length = static_cast<int32_t>(static_cast<const Byte*>(nul) - input);
  int32_t cut = SemicolonCut(input, length);
  int32_t visible = 0;
  while (visible < cut && IsSpaceOrTab(input[visible])) ++visible;
  if (visible == cut) return SetResult(ResultOk);  // empty or only spaces and tabs: dropped
  int32_t kept = cut < capacity ? cut : (capacity > 0 ? capacity : 0);
  std::memcpy(output, input, static_cast<size_t>(kept));
  produced = kept;
  if (kept < capacity) output[produced++] = '\n';
  return SetResult(ResultOk);
}

int RemoveBlankLines(const char* source, const char* destination, int32_t /*unused*/) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    ForEachLine(pair, [&](const Byte* line, int32_t length) {
      if (!IsBlankLine(line, length)) pair.out.Write(line, static_cast<size_t>(length));
    });
  });
}

int CutSemicolonComments(const char* source, const char* destination, int32_t /*unused*/) {
  // A kept part is at most one 16383-byte line, plus its LF.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    TransformLines(pair, kBufferSize, CutSemicolonLine);
  });
}

}  // namespace morvane
