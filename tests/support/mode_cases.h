// A table of (mode, input, expected output) cases, run through the library's dispatch over
// memory. Each test file instantiates ModeCases with its own table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace morvane::test {

struct ModeCase {
  const char* name;
  int32_t mode;
  std::string input;
  std::string expected;
};

class ModeCases : public ::testing::TestWithParam<ModeCase> {};

inline void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

inline std::string CaseName(const ::testing::TestParamInfo<ModeCase>& info) {
  return info.param.name;
}

}  // namespace morvane::test
