#include "support/bytes.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace morvane::test {

std::string Hex(std::string_view bytes) {
  std::string out;
  char cell[4];
  for (size_t row = 0; row < bytes.size(); row += 16) {
    std::string text;
    for (size_t i = row; i < row + 16 && i < bytes.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      std::snprintf(cell, sizeof cell, "%02x ", c);
      out += cell;
      text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    }
    out.append(3 * (16 - std::min<size_t>(16, bytes.size() - row)), ' ');
    out += "| " + text + "\n";
  }
  return out.empty() ? "(empty)\n" : out;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TempDir::TempDir() {
  // A name nobody holds: creating a directory fails when the name exists, so try another.
  std::random_device seed;
  std::mt19937_64 next(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "morvane-test-%016llx",
                  static_cast<unsigned long long>(next()));
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = base / name;
      return;
    }
  }
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace morvane::test
