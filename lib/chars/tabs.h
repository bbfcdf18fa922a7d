// Tab and space conversions for a fixed tab width (modes 171 to 176).
#pragma once

#include <cstdint>

#include "core/result.h"

namespace morvane {

// Line workers. Tab stops lie at the columns that are multiples of `tabWidth` (a width below 1
// counts as 1), the first column of a line being column 0 (a worker may be handed several lines:
// the column is 0 again after each LF); every byte counts one column except a
// tab, which moves to the next stop. When the output is full the worker stops there and returns
// 0; the rest of the line is dropped.

// Each run of spaces that reaches a tab stop becomes a tab; a single space before a stop, and
// spaces that reach no stop, stay. The output is never longer than the input.
int SpacesToTabsLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                     int32_t tabWidth);

// Each tab becomes the spaces up to the next tab stop: at most `tabWidth` bytes for each input
// byte.
int TabsToSpacesLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                     int32_t tabWidth);

}  // namespace morvane
