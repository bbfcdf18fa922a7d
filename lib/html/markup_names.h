// Byte classes shared by the HTML scanners.
#pragma once

#include "core/result.h"

namespace morvane {

// A byte that starts a tag or attribute name: "A" to "Z", "a" to "z" and "_". Digits and bytes
// from 0x80 up do not.
constexpr bool IsNameStart(Byte c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace morvane
