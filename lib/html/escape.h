// Markup characters as entities: the line worker of the escaping modes (313 to 315), of the text
// pages and of the link-list pages.
#pragma once

#include <cstdint>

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

// The largest output of EscapeHtml for `length` input bytes with any flags.
constexpr int32_t EscapedSizeLimit(int32_t length) {
  return length * 6;
}

}  // namespace morvane
