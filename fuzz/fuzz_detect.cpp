// The code-set detector over any bytes: it reads only what it is given (the input is an exactly
// sized copy), names a code set and line ends every time, and a byte-order mark in front decides
// the code set whatever follows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "unicode/detect.h"

namespace morvane::fuzz {
namespace {

Detection DetectCopy(const uint8_t* data, size_t size, const char* prefix, size_t prefixSize) {
  auto copy = std::make_unique<Byte[]>(prefixSize + size);
  std::memcpy(copy.get(), prefix, prefixSize);
  if (size != 0) std::memcpy(copy.get() + prefixSize, data, size);
  return DetectCodeSet(copy.get(), prefixSize + size);
}

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane;
  const Detection d = fuzz::DetectCopy(data, size, "", 0);
  FUZZ_CHECK(CodeSetName(d.codeSet) != nullptr && LineEndsName(d.lineEnds) != nullptr);
  FUZZ_CHECK(d.codeSet != CodeSet::Binary || d.lineEnds == LineEnds::None);
  FUZZ_CHECK(fuzz::DetectCopy(data, size, "\xEF\xBB\xBF", 3).codeSet == CodeSet::Utf8Bom);
  FUZZ_CHECK(fuzz::DetectCopy(data, size, "\xFE\xFF", 2).codeSet == CodeSet::Utf16Be);
  // The same bytes detect alike on every call.
  const Detection again = DetectCodeSet(data, size);
  FUZZ_CHECK(again.codeSet == d.codeSet && again.lineEnds == d.lineEnds);
  return 0;
}
