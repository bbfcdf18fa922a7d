// Helpers for byte-exact tests: readable hex dumps of byte strings, conversions over memory,
// and temporary directories for tests that need real files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/memory_conversion.h"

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

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

}  // namespace morvane::test
