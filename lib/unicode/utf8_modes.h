// The UTF-8 modes' file-level loops, for the converters of lib/unicode (and mode 514, which
// decodes what it detected with DecodeToUtf8Stream).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/stream_pair.h"
#include "unicode/codecs.h"

namespace morvane {

// Where in a UTF-8 text a byte is: its line (from 1) and column in characters (from 1).
struct TextPlace {
  int64_t line = 1;
  int64_t column = 1;
  // Moves the place over n bytes of UTF-8 (each byte that does not continue a sequence is a
  // character; each LF starts a new line).
  void Advance(const Byte* text, size_t n);
};

// Decodes the stream of `pair` (after the `head` bytes already read from it, which are decoded
// first) from `encoding` to UTF-8, writing U+FFFD for errors, and records in the running call's
// CodingReport how many there were and where the first was. Stops when a read or write fails.
void DecodeToUtf8Stream(StreamPair& pair, unicode::Encoding encoding, const Byte* head,
                        size_t headSize);

}  // namespace morvane
