// Tag-name case and character escaping (modes 311 to 315).
#pragma once

#include <cstdint>

#include "core/result.h"
#include "html/markup_names.h"

namespace morvane {

// A line worker for modes 311 (names in tags to capitals) and 312 (to small letters): element and
// attribute names are mapped, while text, values and comments are copied. Writes exactly one
// output byte per input byte.
int ChangeTagCase(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                  int32_t& markupState, int32_t& attributeState);

}  // namespace morvane
