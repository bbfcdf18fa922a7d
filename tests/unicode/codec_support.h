// Whole-text helpers over the streaming codecs of lib/unicode, for the codec tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "unicode/codecs.h"

namespace morvane::test {

using unicode::CodingErrors;
using unicode::Encoding;

// The names end up as gtest parameter suffixes, which allow only letters, digits and underscores,
// so they have no hyphens.
inline const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::ShiftJis:
      return "shift_jis";
    case Encoding::EucJp:
      return "euc_jp";
    case Encoding::Iso2022Jp:
      return "iso_2022_jp";
  }
  return "";
}

// The size of cp chooses the number of bytes: U+3042 takes the third branch and gives E3 81 82.
// Nothing is checked, so a surrogate comes out as three bytes too.
inline std::string Utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline const Byte* Bytes(std::string_view text) {
  return reinterpret_cast<const Byte*>(text.data());
}

// Decodes a whole text, given to the decoder `chunk` bytes at a time.
inline std::string DecodeAll(Encoding encoding, std::string_view text,
                             CodingErrors* errors = nullptr, size_t chunk = 1 << 20) {
  unicode::Decoder decoder(encoding);
  CodingErrors local;
  // One record takes the errors of all blocks and of Finish. It is not cleared here, so a caller
  // passes a fresh one.
  CodingErrors& e = errors ? *errors : local;
  std::string out;
  std::string area;
  // A chunk of 0 would never advance, so it must be at least 1.
  for (size_t at = 0; at < text.size(); at += chunk) {
    const size_t n = std::min(chunk, text.size() - at);
    area.resize(unicode::MaxDecodedLength(n));
    const size_t written =
        decoder.Decode(Bytes(text) + at, n, reinterpret_cast<Byte*>(area.data()), e);
    out.append(area, 0, written);
  }
  // An empty text skips the loop and leaves area empty, so room for Finish is made here. append
  // takes area by reference and reads it only after Finish has filled it.
  area.resize(16);
  out.append(area, 0, decoder.Finish(reinterpret_cast<Byte*>(area.data()), e));
  return out;
}

struct Encoded {
  std::string bytes;
  CodingErrors errors;
  bool stopped = false;
};

// Encodes a whole UTF-8 text, given to the encoder `chunk` bytes at a time.
inline Encoded EncodeAll(Encoding encoding, bool refs, std::string_view text,
                         size_t chunk = 1 << 20) {
  unicode::Encoder encoder(encoding, refs);
  Encoded result;
  std::string area;
  for (size_t at = 0; at < text.size(); at += chunk) {
    const size_t n = std::min(chunk, text.size() - at);
    area.resize(unicode::MaxEncodedLength(n));
    const size_t written =
        encoder.Encode(Bytes(text) + at, n, reinterpret_cast<Byte*>(area.data()), result.errors);
    result.bytes.append(area, 0, written);
  }
  area.resize(32);
  result.bytes.append(area, 0, encoder.Finish(reinterpret_cast<Byte*>(area.data()), result.errors));
  // Read after Finish, since a sequence cut off by the end of the text, such as F0 9F 98, can only
  // turn out to be an error there.
  result.stopped = encoder.stopped();
  return result;
}

}  // namespace morvane::test
