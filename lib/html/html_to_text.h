// HTML pages back to plain text (modes 321 and 322).
#pragma once

#include <cstdint>

#include "core/result.h"
#include "html/markup_names.h"

namespace morvane {

// A line worker for modes 321 and 322: drops tags and comments, decodes "&lt;", "&gt;",
// "&nbsp;", "&amp;" and "&quot;" in any letter case, and in mode 322 writes CR LF where a "br"
// tag stands. The output is never longer than the input.
int StripMarkupLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                    int32_t mode, int32_t& markupState);

}  // namespace morvane
