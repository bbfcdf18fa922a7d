// The shared case tables. A table of (mode, input, expected output) cases instantiates ModeCases
// with its own values and is run through the library's dispatch over memory by the one test of
// mode_cases.cpp. A test over every row of the mode table derives from EveryRow.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "core/mode_table.h"

namespace morvane {

inline void PrintTo(const ModeRow& row, std::ostream* os) {
  *os << row.mode << " " << row.name;
}

namespace test {

struct ModeCase {
  const char* name;
  int32_t mode;
  std::string input;
  std::string expected;
};

// Each case converts with success and writes exactly the expected bytes.
class ModeCases : public ::testing::TestWithParam<ModeCase> {};

inline void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

// Names each case of any table whose cases have a `name`.
inline constexpr struct {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
} CaseName;

// Every row of the mode table, named by its mode and name ("111_crlf_to_lf"); a row whose
// converter is not built is skipped.
class EveryRow : public ::testing::TestWithParam<ModeRow> {
 protected:
  void SetUp() override {
    if (GetParam().convert == nullptr) GTEST_SKIP() << "converter not built";
  }
};

inline std::string RowName(const ::testing::TestParamInfo<ModeRow>& info) {
  std::string name = std::to_string(info.param.mode) + "_" + info.param.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

}  // namespace test
}  // namespace morvane
