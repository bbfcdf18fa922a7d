// One conversion case over a whole file, without a name: a mode, the source bytes and the
// expected destination.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "core/result.h"
#include "support/bytes.h"

namespace morvane::test {

struct ByteCase {
  int32_t mode;
  std::string input;
  std::string expected;
};

inline void PrintTo(const ByteCase& c, std::ostream* os) {
  *os << c.mode << " on";
  for (unsigned char b : c.input) *os << ' ' << std::hex << unsigned{b} << std::dec;
}

// Runs the case in memory: the conversion succeeds and writes exactly the expected bytes.
inline void ExpectConverts(const ByteCase& c) {
  MemoryConversion r = ConvertInMemory(c.mode, c.input);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.code, ResultOk);
  EXPECT_BYTES_EQ(c.expected, r.output);
}

}  // namespace morvane::test
