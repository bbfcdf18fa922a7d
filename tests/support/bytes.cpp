/*
 * Dumps bytes sixteen to a row, gathering hex cells and text in one pass.
 */
#include "support/bytes.h"

#include <algorithm>
#include <cstdio>

namespace morvane::test {

std::string Hex(std::string_view bytes) {
  std::string out;
  // Two digits, a space and the terminating NUL fill it exactly.
  char cell[4];
  for (size_t row = 0; row < bytes.size(); row += 16) {
    std::string text;
    for (size_t i = row; i < row + 16 && i < bytes.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      std::snprintf(cell, sizeof cell, "%02x ", c);
      out += cell;
      text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    }
    // A last row of 4 bytes gets 36 spaces, so the bars line up.
    out.append(3 * (16 - std::min<size_t>(16, bytes.size() - row)), ' ');
    out += "| " + text + "\n";
  }
  return out.empty() ? "(empty)\n" : out;
}

}  // namespace morvane::test
