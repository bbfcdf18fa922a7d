// Byte classes shared by the HTML scanners.
#pragma once

#include "core/result.h"

namespace morvane {

// A byte that starts a tag or attribute name: "A" to "Z", "a" to "z" and "_". Digits and bytes
// from 0x80 up do not.
constexpr bool IsNameStart(Byte c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A blank between words of a tag: space or tab.
constexpr bool IsBlank(Byte c) {
  return c == ' ' || c == '\t';
}

// An ASCII capital letter as its small letter; every other byte as it is. Tag names, attribute
// names, entities and markers are compared without regard to ASCII letter case only.
constexpr Byte ToSmall(Byte c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Byte>(c + 32) : c;
}

}  // namespace morvane
