// Comment conversions of C and C++ source text: removing every comment (mode 231) and turning
// line comments into block comments on the same line (mode 232).
#pragma once

#include "core/stream.h"

namespace morvane {

// Copies `in` to `out` without "/*" ... "*/" and "//" comments. Inside a block comment every LF
// is kept and every other byte dropped; a line comment is dropped up to, not including, its LF.
void RemoveCCommentsText(InStream& in, OutStream& out);

// Copies `in` to `out` with each "//" comment rewritten as "/*" ... "*/" closed before the CR or
// LF that ends it (or at the end of the input).
void LineCommentsToBlockText(InStream& in, OutStream& out);

}  // namespace morvane
