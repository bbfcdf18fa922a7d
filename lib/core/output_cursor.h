// The output area of a line or block worker, written from its start up to a fixed capacity.
//
// A worker is one loop over an OutputCursor<kChecked>. With kChecked every write is tested
// against the room left (a write that does not fit is refused, a run is cut where the room ends);
// without it the worker has made sure before the loop that the rest of its input fits at its
// largest growth, and the tests compile away. The worker picks the kind once per call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/byte_runs.h"
#include "core/result.h"

namespace morvane {

template <bool kChecked>
class OutputCursor {
 public:
  // A negative capacity counts as 0.
  OutputCursor(Byte* area, int32_t capacity)
      : begin_(area), at_(area), end_(area + std::max(capacity, 0)) {}

  int32_t Used() const { return static_cast<int32_t>(at_ - begin_); }
  int32_t Room() const { return static_cast<int32_t>(end_ - at_); }
  // Whether `n` more bytes fit; always true for an unchecked cursor.
  bool Fits(int32_t n) const {
    if constexpr (kChecked) return end_ - at_ >= n;
    return true;
  }
  // Whether nothing more fits.
  bool Full() const {
    if constexpr (kChecked) return at_ >= end_;
    return false;
  }
  // Takes the rest of the room away: nothing more is written.
  void Close() { end_ = at_; }

  // Stores that the caller has checked (or need no check).
  void Put(int32_t b) { *at_++ = static_cast<Byte>(b); }
  // Two bytes of a 16-bit code, first byte high.
  void PutCode(int32_t code) {
    at_[0] = static_cast<Byte>(code >> 8);
    at_[1] = static_cast<Byte>(code);
    at_ += 2;
  }
  void PutBytes(const Byte* bytes, int32_t n) {
    std::memcpy(at_, bytes, static_cast<size_t>(n));
    at_ += n;
  }

  // Stores that are refused, writing nothing, when they do not fit.
  bool TryPut(int32_t b) {
    if (!Fits(1)) return false;
    Put(b);
    return true;
  }
  bool TryPutCode(int32_t code) {
    if (!Fits(2)) return false;
    PutCode(code);
    return true;
  }
  bool TryPutBytes(const Byte* bytes, int32_t n) {
    if (!Fits(n)) return false;
    PutBytes(bytes, n);
    return true;
  }

  // Copies as many of `n` bytes as fit; true when all did.
  bool CopySome(const Byte* bytes, int32_t n) {
    const int32_t take = Take(n);
    PutBytes(bytes, take);
    return take == n;
  }
  // CopySome that, without room checks, copies sixteen bytes at a time as CopyAhead
  // (byte_runs.h) does: up to 16 bytes past the `n` may be written, as many as are read before
  // `readable`, so the area must have room for as many bytes past them as lie before `readable`.
  bool CopySomeAhead(const Byte* bytes, int32_t n, const Byte* readable) {
    if constexpr (kChecked) return CopySome(bytes, n);
    morvane::CopyAhead(at_, bytes, n, readable);
    at_ += n;
    return true;
  }
  // Writes as many of `n` copies of `b` as fit; true when all did. Up to eight go in one word
  // store where the area has room for it, which may leave copies past them within the area.
  bool FillSome(Byte b, int32_t n) {
    const int32_t take = Take(n);
    if (take <= 8 && end_ - at_ >= 8) {
      const uint64_t word = kByteOnes * b;
      std::memcpy(at_, &word, 8);
    } else {
      std::memset(at_, b, static_cast<size_t>(take));
    }
    at_ += take;
    return take == n;
  }

  // CopyRun (byte_runs.h) into the area from `input` on, cut where the room ends; returns where
  // the copy stopped.
  template <class WordStops, class ByteStops>
  [[gnu::always_inline]] const Byte* CopyRun(const Byte* input, const Byte* end, WordStops stops,
                                             ByteStops stopsAt) {
    const Byte* const limit = input + Take(static_cast<int32_t>(end - input));
    const Byte* const stop = morvane::CopyRun(input, limit, at_, stops, stopsAt);
    at_ += stop - input;
    return stop;
  }

  // CopyRun as above, by CopyRunWords.
  template <class WordStops, class ByteStops>
  [[gnu::always_inline]] const Byte* CopyRunInWords(const Byte* input, const Byte* end,
                                                    WordStops stops, ByteStops stopsAt) {
    const Byte* const limit = input + Take(static_cast<int32_t>(end - input));
    const Byte* const stop = morvane::CopyRunWords(input, limit, at_, stops, stopsAt);
    at_ += stop - input;
    return stop;
  }

  // The first byte not yet written, for a loop that keeps its own cursor (kept in a register
  // while byte stores run), and the place that loop reached.
  Byte* At() const { return at_; }
  void MoveTo(Byte* at) { at_ = at; }
  // Of `n` one-byte writes, how many fit.
  int32_t Take(int32_t n) const {
    if constexpr (kChecked) return std::min(n, Room());
    return n;
  }

 private:
  Byte* begin_;
  Byte* at_;
  Byte* end_;
};

}  // namespace morvane
