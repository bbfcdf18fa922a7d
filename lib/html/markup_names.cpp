// The tag-word reader of the HTML scanners (markup_names.h).
#include "html/markup_names.h"

#include <algorithm>
#include <cstring>

namespace morvane {
namespace {

// The word scan of ReadTagWord and FindTagWord: `stops(c)` tells the bytes that stop it.
template <class Stops>
const Byte* ScanTagWord(const Byte* p, const Byte* end, Stops stops, const Byte*& word) {
  for (; p < end && !stops(*p) && (*p == ' ' || *p == '\t' || *p == '\n'); ++p) {
  }
  word = p;
  for (; p < end && !stops(*p) && *p != ' ' && *p != '\t' && *p != '\n'; ++p) {
  }
  return p;
}

}  // namespace

const Byte* FindTagWord(const Byte* start, const Byte* end, uint64_t stops, const Byte*& word) {
  return ScanTagWord(
      start, end, [stops](Byte c) { return c < 64 && ((stops >> c) & 1) != 0; }, word);
}

const Byte* ReadTagWord(const Byte* start, const Byte* end, char (&word)[kTagWordSize],
                        const char* stopSet) {
  const Byte* begin;
  const Byte* stop = ScanTagWord(
      start, end, [stopSet](Byte c) { return c == 0 || std::strchr(stopSet, c) != nullptr; },
      begin);
  // A longer word is kept cut to 255 bytes.
  const size_t length = std::min<size_t>(static_cast<size_t>(stop - begin), kTagWordSize - 1);
  std::memcpy(word, begin, length);
  word[length] = 0;
  return stop;
}

}  // namespace morvane
