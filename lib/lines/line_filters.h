// Line filters: the blank-line filter (mode 211) and the semicolon-comment cutter (mode 221).
#pragma once

#include <cstdint>

#include "core/result.h"

namespace morvane {

// 1 when every byte of the text before its first NUL (and within `length`) is a space, tab, CR
// or LF, an empty text included; else 0.
int IsBlankLine(const Byte* text, int32_t length);

// A line worker: cuts each line of the text (up to its first NUL) at its first ";" or LF (or at
// its end when it has neither) and writes what comes before followed by one LF. A line whose kept
// part is empty or only spaces and tabs produces nothing. No overflow code is recorded; a short
// output area cuts the line short, and nothing follows it.
int CutSemicolonLine(const Byte* input, int32_t length, Byte* output, int32_t& produced);

// A line worker: copies each line of the text (up to its first NUL) through its LF, but for the
// lines that IsBlankLine finds blank. No overflow code is recorded; a short output area cuts the
// copy short where the room ends.
int DropBlankLines(const Byte* input, int32_t length, Byte* output, int32_t& produced);

}  // namespace morvane
