// Markup stripping that keeps a page HTML: comments (mode 341); comments, "<![" sections, span
// elements, ruby tags and style attributes (mode 342).
#pragma once

#include <cstdint>

#include "core/result.h"
#include "html/markup_names.h"

namespace morvane {

// A line worker for mode 341: drops comments ("<!-" up to a later "-->") and copies every other
// byte. `inComment` (0 or 1) is carried from line to line.
int StripCommentsLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                      int32_t& inComment);

// The states mode 342 carries beyond MarkupText, MarkupTag (a tag being copied) and
// MarkupComment (a comment or "<![" section). Each names what is being dropped across a line end;
// the values stay clear of the shared ones.
// Inside a span element: its content is dropped with it, up to the ">" of its "/span" end tag.
inline constexpr int32_t MarkupSpan = 17;
// Inside a dropped style value that a double quote closes (the value is that quote's byte).
inline constexpr int32_t MarkupStyleDoubleQuoted = '"';
// Inside a dropped style value that a single quote closes (the value is that quote's byte).
inline constexpr int32_t MarkupStyleSingleQuoted = '\'';
// Inside a dropped tag (a ruby start or end tag, or a span's end tag) whose ">" is still to come.
inline constexpr int32_t MarkupTagTail = 65;

// A line worker for mode 342. `markupState` is a MarkupState or one of the states above. Writes
// only bytes of its input.
int StripRubyAndStyleLine(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                          int32_t& markupState);

// StripRubyAndStyleLine over a block of whole lines at once (each up to and including its LF, the
// last one up to the block's end): the output and state of those lines one a call. The output
// must have room for the whole block, which it never exceeds.
int StripRubyAndStyleLines(const Byte* input, int32_t length, Byte* output, int32_t& produced,
                           int32_t& markupState);

}  // namespace morvane
