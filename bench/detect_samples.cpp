// Runs the detector over many samples in one process, for bench/detect_accuracy.py: standard
// input holds records of a 4-byte little-endian length and that many bytes; standard output gets
// one line per record, "CODESET LINEENDS".
#include <cstdint>
#include <cstdio>
#include <vector>

#include "unicode/detect.h"

int main() {
  std::vector<morvane::Byte> sample;
  unsigned char head[4];
  while (std::fread(head, 1, 4, stdin) == 4) {
    const uint32_t size = head[0] | head[1] << 8 | head[2] << 16 | uint32_t{head[3]} << 24;
    sample.resize(size);
    if (size != 0 && std::fread(sample.data(), 1, size, stdin) != size) return 1;
    const morvane::Detection d = morvane::DetectCodeSet(sample.data(), sample.size());
    std::printf("%s %s\n", morvane::CodeSetName(d.codeSet), morvane::LineEndsName(d.lineEnds));
  }
  return 0;
}
