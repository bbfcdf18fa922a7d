// The Shift_JIS, EUC-JP and ISO-2022-JP decoders and encoders of lib/unicode over any bytes.
//
// Input: [codec] [seed x4] text. The codec byte chooses the code set (bits 0-1) and whether the
// text is decoded (bit 2 clear) or encoded from UTF-8 (bit 2 set). The text is converted whole,
// then again in blocks of sizes the seed draws, each call given an output area of exactly the
// room the header promises (so AddressSanitizer sees any byte written past it). Checks:
//   - the blocks give the bytes, the error count and the first error of the whole;
//   - a decoder writes valid UTF-8, one U+FFFD per error;
//   - with references, an encoder's output decodes without one error, and a strict encoder's
//     output is the prefix of it up to the first reference.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "unicode/codecs.h"

namespace morvane::fuzz {
namespace {

using unicode::CodingErrors;
using unicode::Encoding;

// Converts `text` with `codec` in blocks whose sizes `draw` gives (all of it when `draw` is
// null), each into an area of exactly the promised room.
template <class Codec, class Call, class Finish>
std::string InBlocks(std::string_view text, Draw* draw, size_t (*room)(size_t), Codec& codec,
                     CodingErrors& errors, Call&& call, Finish&& finish) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t n = text.size() - at;
    if (draw != nullptr && n > 1)
      n = 1 + draw->Below(static_cast<uint32_t>(std::min<size_t>(n, 70000)));
    std::unique_ptr<Byte[]> area(new Byte[room(n)]);
    std::unique_ptr<Byte[]> input = ExactCopy(text.substr(at, n));
    const size_t written = call(codec, input.get(), n, area.get(), errors);
    FUZZ_CHECK(written <= room(n));
    out.append(reinterpret_cast<const char*>(area.get()), written);
    at += n;
  }
  Byte tail[32];
  out.append(reinterpret_cast<const char*>(tail), finish(codec, tail, errors));
  return out;
}

size_t DecodeRoom(size_t n) {
  return unicode::MaxDecodedLength(n);
}
size_t EncodeRoom(size_t n) {
  return unicode::MaxEncodedLength(n);
}

std::string Decode(Encoding encoding, std::string_view text, Draw* draw, CodingErrors& errors) {
  unicode::Decoder decoder(encoding);
  return InBlocks(
      text, draw, DecodeRoom, decoder, errors,
      [](unicode::Decoder& d, const Byte* in, size_t n, Byte* out, CodingErrors& e) {
        return d.Decode(in, n, out, e);
      },
      [](unicode::Decoder& d, Byte* out, CodingErrors& e) { return d.Finish(out, e); });
}

std::string Encode(Encoding encoding, bool refs, std::string_view text, Draw* draw,
                   CodingErrors& errors) {
  unicode::Encoder encoder(encoding, refs);
  return InBlocks(
      text, draw, EncodeRoom, encoder, errors,
      [](unicode::Encoder& c, const Byte* in, size_t n, Byte* out, CodingErrors& e) {
        return c.Encode(in, n, out, e);
      },
      [](unicode::Encoder& c, Byte* out, CodingErrors& e) { return c.Finish(out, e); });
}

void CheckSameErrors(const CodingErrors& a, const CodingErrors& b) {
  FUZZ_CHECK(a.count == b.count);
  FUZZ_CHECK(a.firstOffset == b.firstOffset);
  FUZZ_CHECK(a.firstLength == b.firstLength);
  FUZZ_CHECK(a.firstCharacter == b.firstCharacter);
}

// True when `text` is valid UTF-8 of code points below U+10000 (all that a decoder writes);
// counts its U+FFFD.
bool ValidUtf8(std::string_view text, int64_t& replacements) {
  replacements = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t cp;
    size_t length;
    if (b < 0x80) {
      cp = b;
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1Fu;
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0Fu;
      length = 3;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3Fu);
    }
    if ((length == 3 && cp < 0x800) || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    replacements += cp == 0xFFFD;
    i += length;
  }
  return true;
}

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane;
  using namespace morvane::fuzz;
  FuzzInput input{data, size};
  const uint8_t codec = input.Take();
  Draw draw(input.TakeSeed());
  const std::string text(input.Rest());
  const Encoding encoding = static_cast<Encoding>(codec % 3);

  if ((codec & 4) == 0) {
    CodingErrors whole, blocks;
    const std::string utf8 = Decode(encoding, text, nullptr, whole);
    FUZZ_CHECK(Decode(encoding, text, &draw, blocks) == utf8);
    CheckSameErrors(whole, blocks);
    int64_t replacements = 0;
    FUZZ_CHECK(ValidUtf8(utf8, replacements));
    FUZZ_CHECK(replacements == whole.count);
    return 0;
  }
  CodingErrors whole, blocks;
  const std::string refs = Encode(encoding, true, text, nullptr, whole);
  FUZZ_CHECK(Encode(encoding, true, text, &draw, blocks) == refs);
  CheckSameErrors(whole, blocks);
  CodingErrors decoded;
  Decode(encoding, refs, nullptr, decoded);
  if (decoded.count != 0) PrintHex("encoded", refs);
  FUZZ_CHECK(decoded.count == 0);

  CodingErrors strictWhole, strictBlocks;
  const std::string strict = Encode(encoding, false, text, nullptr, strictWhole);
  FUZZ_CHECK(Encode(encoding, false, text, &draw, strictBlocks) == strict);
  CheckSameErrors(strictWhole, strictBlocks);
  FUZZ_CHECK(strictWhole.count == (whole.count != 0 ? 1 : 0));
  if (whole.count == 0) {
    FUZZ_CHECK(strict == refs);
  } else {
    FUZZ_CHECK(strictWhole.firstOffset == whole.firstOffset);
    FUZZ_CHECK(refs.compare(0, strict.size(), strict) == 0);
  }
  return 0;
}
