// The kana and width worker's rules written out byte by byte over the table lookups, without
// runs or room tests, for the tests that compare the worker with them.
#pragma once

#include <cstdint>
#include <string>

#include "chars/kana_width.h"

namespace morvane {

// The two-byte form of a code, or its one byte.
inline std::string CodeBytes(uint32_t code) {
  if (code <= 0xFF) return std::string(1, static_cast<char>(code));
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// The worker's rules written out byte by byte over the lookups, one character at a time.
struct ReferenceLine {
  std::string output;
  bool done;
};

inline ReferenceLine ReferenceKanaWidthLine(int32_t mode, const std::string& line, size_t capacity,
                                            KanaPendingLead& pending) {
  std::string out;
  auto fits = [&](size_t bytes) { return out.size() + bytes <= capacity; };
  auto stop = [&] {
    pending = 0;
    return ReferenceLine{out, false};
  };
  if (line.empty()) {
    pending = 0;
    return {out, true};
  }
  const auto* in = reinterpret_cast<const Byte*>(line.data());
  const int32_t length = static_cast<int32_t>(line.size());
  for (int32_t i = 0; i < length;) {
    if (out.size() >= capacity) return stop();
    const Byte b = in[i];
    if (pending != 0) {
      const uint16_t code = static_cast<uint16_t>(pending << 8 | b);
      const unsigned lead = code >> 8, trail = code & 0xFF;
      uint32_t r = 0;
      if (mode == 152) r = ToHalf(code, WidthAscii | WidthKana);
      if (mode == 154) r = ToHalf(code, WidthKana);
      if (mode == 155) r = HiraganaToKatakana(code);
      if (mode == 156) r = KatakanaToHiragana(code);
      if (mode == 143 && lead == 0x86 && trail >= 0xA2 && trail <= 0xED)
        r = RuledLineToBoxDrawing(code);
      if (mode == 144 && lead == 0x84 && trail >= 0x9F && trail <= 0xBE)
        r = BoxDrawingToRuledLine(code);
      const std::string bytes = CodeBytes(r != 0 ? r : code);
      if (!fits(bytes.size())) return stop();
      out += bytes;
      pending = 0;
      ++i;
    } else if (IsSjisLead(b)) {
      pending = b;
      ++i;
    } else if (mode == 151 || mode == 153) {
      int32_t matched = 1;
      const uint16_t wide =
          ToWide(in + i, length - i, mode == 151 ? (WidthAscii | WidthKana) : WidthKana, matched);
      if (wide == 0) {
        out += static_cast<char>(b);
        ++i;
      } else {
        if (!fits(2)) return stop();
        out += CodeBytes(wide);
        i += matched;
      }
    } else {
      Byte c = b;
      if (mode == 141 && b >= 'A' && b <= 'Z') c = static_cast<Byte>(b + 0x20);
      if (mode == 142 && b >= 'a' && b <= 'z') c = static_cast<Byte>(b - 0x20);
      out += static_cast<char>(c);
      ++i;
    }
  }
  return {out, true};
}

}  // namespace morvane
