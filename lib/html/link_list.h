// Link and image lists (modes 351 to 356): the targets of "a href" and the sources of "img src",
// as a page with one table row per entry or as plain lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/byte_runs.h"
#include "core/result.h"
#include "core/stream.h"
#include "html/markup_names.h"

namespace morvane {

// Where the attribute scan stands; carried from line to line within one call, ScanText when a
// call begins. Inside a tag the value is ScanTag plus an AttributeState.
enum AttributeScanState : int32_t {
  ScanText = 0,
  ScanTag = 128,
  ScanTagLast = 128 + 6,  // ScanTag + AttributeSingleQuoted
  ScanComment = 256,
};
static_assert(ScanTagLast - ScanTag == static_cast<int32_t>(AttributeSingleQuoted));

// Bytes collected by the scan, NUL-terminated. What passes `Size - 1` bytes is cut (a name that
// long can never equal "a", "img", "href" or "src").
template <int32_t Size>
struct ScanBytes {
  Byte bytes[Size] = {};
  int32_t length = 0;

  void Clear() {
    length = 0;
    bytes[0] = 0;
  }
  void Append(Byte c) {
    if (length >= Size - 1) return;
    bytes[length++] = c;
    bytes[length] = 0;
  }
  // Appends the `count` bytes at `from`, as many Append calls would.
  void Append(const Byte* from, int32_t count) {
    const int32_t taken = std::min(count, Size - 1 - length);
    if (taken <= 0) return;
    if (taken < 16) {
      CopyShort(bytes + length, from, taken);
    } else {
      std::memcpy(bytes + length, from, static_cast<size_t>(taken));
    }
    length += taken;
    bytes[length] = 0;
  }
  // Equal to `lower` (in small letters) without regard to ASCII case.
  bool Is(const char* lower) const {
    return TagWordIs(reinterpret_cast<const char*>(bytes), lower);
  }
};
using ScanName = ScanBytes<kTagWordSize>;
using ScanValue = ScanBytes<kBufferSize>;  // holds any value taken from one line

// Hands out one attribute at a time from `position` (before `end`): empties `name` and `value`,
// then scans on. The call that enters a tag ends at its first attribute name and leaves the tag's
// name in `tagName` (kept until the next tag begins); every later call reports one attribute
// name with its value, or the part of the value that stands on this line. Comments are passed
// over. Returns the position to go on from, `end` when the line is used up, or null when
// `position` is already at `end`.
const Byte* NextTagAttribute(const Byte* position, const Byte* end, ScanName& tagName,
                             ScanName& name, ScanValue& value, int32_t& scanState);

// The test of mode 356: the text after the last "." is "gif", "jpg", "jpeg" or "png" in any case.
bool HasPictureExtension(const ScanValue& value);

}  // namespace morvane
