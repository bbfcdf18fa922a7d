// The character column of a dump row read one position at a time, as a reference for rows of
// every shape.
#pragma once

#include <string>

namespace morvane::test {

// The column of a row of up to 16 bytes, padded with spaces.
inline std::string ColumnByPosition(const std::string& bytes) {
  auto lead = [](unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); };
  auto trail = [](unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); };
  auto shown = [](unsigned char c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF); };
  std::string column;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (lead(c) && i + 1 < bytes.size() && trail(static_cast<unsigned char>(bytes[i + 1]))) {
      column += bytes.substr(i++, 2);
    } else {
      column += shown(c) ? static_cast<char>(c) : '.';
    }
  }
  return column + std::string(16 - bytes.size(), ' ');
}

}  // namespace morvane::test
