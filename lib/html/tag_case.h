// Tag-name case and character escaping (modes 311 to 315).
#pragma once

#include <cstdint>

#include "core/result.h"

namespace morvane {

// Where a scan stands inside a tag. Every ">" that closes a tag sets it back to AttributeBetween;
// it is carried from line to line within one call, so a name or a quoted value may go on in the
// next line.
enum AttributeState : int32_t {
  AttributeBetween = 0,      // at the "<", or after a value has ended
  AttributeName = 1,         // inside an element or attribute name
  AttributeAfterName = 2,    // white space after a name
  AttributeAfterEquals = 3,  // after "=", before the value
  AttributeUnquoted = 4,     // inside an unquoted value
  AttributeDoubleQuoted = 5,
  AttributeSingleQuoted = 6,
};

// A line worker for modes 311 (names in tags to capitals) and 312 (to small letters): element and
// attribute names are mapped, while text, values and comments are copied. Writes exactly one
// output byte per input byte.
int ChangeTagCase(const Byte* input, int32_t length, Byte* output, int32_t& produced, int32_t mode,
                  int32_t& markupState, int32_t& attributeState);

}  // namespace morvane
