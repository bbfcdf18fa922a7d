// Markup stripping that keeps a page HTML: comments (mode 341); comments, "<![" sections, span
// elements, ruby tags and style attributes (mode 342).
#pragma once

#include <cstdint>

#include "core/result.h"

namespace morvane {

// A line worker for mode 341: drops comments ("<!-" up to a later "-->") and copies every other
// byte. `inComment` (0 or 1) is carried from line to line.
int StripCommentsLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                      int32_t& inComment);

// A line worker for mode 342. `markupState` is one of MarkupText, MarkupTag (a tag being copied),
// MarkupComment (a comment or "<![" section), MarkupSpan, MarkupStyleDoubleQuoted and
// MarkupStyleSingleQuoted (a dropped style value whose quote is still to come) and MarkupTagTail
// (a dropped ruby tag, or a span end tag, whose ">" is still to come). Writes only bytes of its
// input.
int StripRubyAndStyleLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                          int32_t& markupState);

}  // namespace morvane
