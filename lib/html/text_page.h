// Text to HTML pages (modes 325 and 326) and the two line routines they rest on: the character
// escaper, also used by the escaping modes, and the tab expander.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace morvane {

// Which bytes EscapeHtml replaces. All five lie below 0x40, so none can be the second byte of a
// two-byte Shift_JIS character: the routines work byte by byte.
enum EscapeFlags : uint32_t {
  EscapeLt = 1,     // "<" -> "&lt;"
  EscapeGt = 2,     // ">" -> "&gt;"
  EscapeAmp = 4,    // "&" -> "&amp;"
  EscapeQuot = 8,   // '"' -> "&quot;"
  EscapeSpace = 16  // " " -> "&nbsp;"
};

// A line worker: replaces each byte whose flag is set by its entity. An entity is written only
// when it fits whole. The output is not terminated.
int EscapeHtml(const Byte* input, int32_t length, Byte* output, int32_t& produced, uint32_t flags);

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

// The largest output of EscapeHtml for `length` input bytes with any flags.
constexpr int32_t EscapedSizeLimit(int32_t length) {
  return length * 6;
}

}  // namespace morvane
