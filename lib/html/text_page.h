// Text to HTML pages (modes 325 and 326), the tab expander of mode 326, and the pieces of the
// pages that the library writes.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace morvane {

class OutStream;

// A line worker: writes each tab as "&nbsp;" up to the next multiple of `tabWidth` (columns count
// bytes, starting at 0), stops at the first NUL, and terminates the output with a NUL after the
// produced bytes (the area needs one byte beyond the capacity for it).
int ExpandTabs(const Byte* input, int32_t length, Byte* output, int32_t& produced,
               int32_t tabWidth);

// Pieces of the pages that the library writes; every "\n" goes through a text stream.
inline constexpr std::string_view kPageHead =
    "<html>\n<meta http-equiv=\"Content-Type\" content=\"text/html\"; charset=SHIFT_JIS>\n";
inline constexpr std::string_view kPageHeadBody = "<head>\n<title>\n</title>\n</head>\n<body>\n";
inline constexpr std::string_view kPageTableOpen = "<table align=\"center\">\n";
inline constexpr std::string_view kPageTableClose = "</td>\n</tr>\n</table>\n";
inline constexpr std::string_view kPageEnd = "</body>\n</html>\n";

// Writes a piece of a page to a binary stream as a text stream would: each "\n" as CR LF.
void WritePagePiece(OutStream& out, std::string_view piece);

}  // namespace morvane
