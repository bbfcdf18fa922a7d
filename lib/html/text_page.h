// Text to HTML pages (modes 325 and 326), the tab expander of mode 326, and the pieces of the
// pages that the library writes.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "core/line_loop.h"
#include "core/result.h"

namespace morvane {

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

// Whether a page converter writes its line ends as CR LF itself, to a binary destination: so it
// does, except to a standard output that keeps its own mode (Windows'), whose text mode turns
// each LF into CR LF.
bool PageWritesCrLf(const char* destination);

// Runs a page converter that reads a text source: `body(pair, crLf)`, with crLf a
// std::bool_constant telling whether the line ends are to be written as CR LF (the destination
// then binary, see PageWritesCrLf) or as LF (a text destination, or one that translates them).
template <class Body>
int RunPageConversion(const char* source, const char* destination, Body&& body) {
  const bool crLf = PageWritesCrLf(destination);
  return RunConversion(source, destination, crLf ? OpenKind::OpenTextToBinary : OpenKind::OpenText,
                       -1, [&](StreamPair& pair) {
                         if (crLf)
                           body(pair, std::true_type{});
                         else
                           body(pair, std::false_type{});
                       });
}

// Writes a piece of a page, each "\n" as CR LF when kCrLf.
template <bool kCrLf>
void WritePagePiece(OutStream& out, std::string_view piece) {
  if constexpr (kCrLf) {
    for (size_t lf; (lf = piece.find('\n')) != std::string_view::npos;
         piece.remove_prefix(lf + 1)) {
      out.Write(piece.substr(0, lf));
      out.Write("\r\n");
    }
  }
  out.Write(piece);
}

}  // namespace morvane
