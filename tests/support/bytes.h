// Helpers for byte-exact tests: readable hex dumps of byte strings and conversions over memory
// (and, from temp_dir.h, real files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/memory_conversion.h"
#include "support/temp_dir.h"

namespace morvane::test {

// "61 62 0d 0a" style dump, with printable ASCII shown beside it, for failure messages.
std::string Hex(std::string_view bytes);

// Runs `mode` over `input` in memory and returns the destination's bytes.
inline std::string Convert(int32_t mode, std::string_view input) {
  return ConvertInMemory(mode, input).output;
}

// Compares byte strings and shows both as hex on a mismatch.
#define EXPECT_BYTES_EQ(expected, actual) \
  EXPECT_EQ(::morvane::test::Hex(expected), ::morvane::test::Hex(actual))

}  // namespace morvane::test
