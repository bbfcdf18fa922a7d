// Buffered streams over a FileHandle, with the library's own text and binary behaviour on every
// platform. A text source delivers each CR LF pair as one LF, keeps a CR that no LF follows, and
// ends at the first byte 0x1A even when more bytes follow. A text destination writes each LF as
// CR LF. Binary streams pass every byte unchanged. A destination can also take text whose line
// ends its writer made CR LF already and hand each CR LF on as LF, for a handle below that ends
// lines itself (a standard stream in its own text mode).
//
// Lines are read as with fgets into a 16384-byte buffer: at most 16383 bytes, up to and including
// an LF. A longer line arrives in chunks of 16383 bytes, and only the last chunk ends with LF.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/io.h"

namespace morvane {

class OutStream;
class WriteBehind;

inline constexpr int32_t kLineLimit = 16383;   // bytes of one line read
inline constexpr int32_t kBufferSize = 16384;  // the standard capacity of a worker's output

class InStream {
 public:
  InStream();
  ~InStream();
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  void Attach(FileHandle* handle, bool text);
  void Detach();
  bool attached() const { return handle_ != nullptr; }

  // Reads one line (see above). `line` points into the stream's buffer and stays valid until the
  // next read. Returns the number of bytes read, 0 at the end of the input or after an error.
  int32_t ReadLine(const Byte*& line) { return ReadLineUpTo(line, kLineLimit); }
  // The same with lines of at most `limit` bytes (1 to 16383).
  int32_t ReadLineUpTo(const Byte*& line, int32_t limit) {
    const Byte* p = data_ + pos_;
    const size_t window = std::min(end_ - pos_, static_cast<size_t>(limit));
    if (const Byte* lf = FindLineFeed(p, window)) {
      const size_t n = static_cast<size_t>(lf - p) + 1;
      pos_ += n;
      line = p;
      return static_cast<int32_t>(n);
    }
    return ReadLineSlow(line, static_cast<size_t>(limit));
  }
  // The same, and `textLength` set to the length of the line up to its first NUL byte (all of
  // it when it holds none). NUL bytes are looked for once per buffer fill, not once per line.
  int32_t ReadLine(const Byte*& line, int32_t& textLength) {
    const int32_t n = ReadLine(line);
    const size_t start = static_cast<size_t>(line - data_);
    const size_t stop = start + static_cast<size_t>(n);
    if (start > nulAt_ || stop > nulScanEnd_) FindNul(start);
    textLength = nulAt_ < stop ? static_cast<int32_t>(nulAt_ - start) : n;
    return n;
  }
  // Reads whole lines at once where the buffer holds them: up to and including the last LF
  // within the next 16383 buffered bytes, so that no line in the block is longer than a line
  // read alone and the block holds no NUL byte (`textLength` is then the block's length). Where
  // no whole line is buffered, or a NUL byte is near, reads one line as ReadLine does. A worker
  // that treats each LF as a line end sees the same lines either way, in fewer calls.
  int32_t ReadLines(const Byte*& block, int32_t& textLength) {
    const Byte* p = data_ + pos_;
    const size_t window = std::min(end_ - pos_, static_cast<size_t>(kLineLimit));
    if (const Byte* last = FindLastLineFeed(p, window)) {
      const size_t start = pos_;
      size_t stop = start + static_cast<size_t>(last - p) + 1;
      if (start > nulAt_ || stop > nulScanEnd_) FindNul(start);
      if (nulAt_ < stop) {
        // The lines before the one that holds the NUL byte.
        last = FindLastLineFeed(p, nulAt_ - start);
        stop = last != nullptr ? start + static_cast<size_t>(last - p) + 1 : start;
      }
      if (stop > start) {
        pos_ = stop;
        block = p;
        textLength = static_cast<int32_t>(stop - start);
        return textLength;
      }
    }
    return ReadLine(block, textLength);
  }
  // The next byte, or -1 at the end of the input or after an error.
  int GetByte() {
    if (pos_ < end_) return data_[pos_++];
    return Refill() ? data_[pos_++] : -1;
  }
  // Pushes back the byte just read (one byte of push-back).
  void UngetByte(int c);
  // Reads up to `size` bytes; fewer only at the end of the input. Returns the count.
  size_t ReadBlock(Byte* data, size_t size);
  // Fills the buffer with at least `size` bytes (at most kMaxPeek) without consuming them, for a
  // reader that must look ahead before it reads, as on standard input, which cannot be read
  // twice. Points `data` at the next unread byte and returns how many are buffered from there:
  // fewer than `size` only at the end of the input or after an error. Valid until the next read.
  size_t Peek(size_t size, const Byte*& data);
  static constexpr size_t kMaxPeek = 192 * 1024;
  // The same without a copy where the bytes lie in the source's view: returns where the `got`
  // bytes are, in the view (valid until the next read) or else in `area`, which must hold `size`.
  const Byte* ReadBlockView(Byte* area, size_t size, size_t& got);
  // The bytes still to come when the source can tell (a regular file), else -1. A text source
  // may deliver fewer.
  int64_t SizeHint() const {
    const int64_t left = handle_ != nullptr ? handle_->SizeHint() : -1;
    return left < 0 ? -1 : left + static_cast<int64_t>(viewSize_ - viewNext_ + end_ - pos_);
  }

  bool failed() const { return failed_; }
  int error() const { return error_; }

  // After a read error the conversion is lost: `out` then writes what it holds and nothing
  // more, so a cut-off result never ends as if it were complete (closing lines, padding).
  void StopOnFailure(OutStream* out) { stopOnFailure_ = out; }

 private:
  void Fail(int error);
  bool Refill();  // makes at least one more byte available; false at the end or on an error
  // The source's next bytes into `into`: from its view while that lasts, then from reads.
  ptrdiff_t Fetch(Byte* into, size_t room);
  size_t ViewBytes(size_t want);
  size_t DirectEnd();
  bool ExtendDirect();
  void LeaveDirect();
  void TranslateText(size_t from);
  // Zeroes the slack's worth of bytes from buffer_[at] on, which the searches of the bytes just
  // buffered may read past their end (the buffer is not cleared as a whole: bytes never filled
  // lie only past these).
  void ClearSlackAfter(size_t at);
  int32_t ReadLineSlow(const Byte*& line, size_t limit);
  // The first LF of p[0, n), or null. Short lines are searched 32 bytes at a time in line,
  // reading up to 31 bytes past n, which the buffer's slack and the view's tail allow; longer
  // ones with memchr.
  static const Byte* FindLineFeed(const Byte* p, size_t n) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (size_t k = 0; k < n && k < 64; k += 32) {
      // 32 bytes to one mask, so that a line of up to 32 bytes takes one branch
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, lf))) |
                            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, lf)))
                                << 16;
      if (hits != 0) {
        const size_t at = k + static_cast<size_t>(__builtin_ctz(hits));
        return at < n ? p + at : nullptr;
      }
    }
    if (n <= 64) return nullptr;
    return static_cast<const Byte*>(__builtin_memchr(p + 64, '\n', n - 64));
#else
    return static_cast<const Byte*>(__builtin_memchr(p, '\n', n));
#endif
  }
  // The last LF of p[0, n), or null.
  static const Byte* FindLastLineFeed(const Byte* p, size_t n) {
#if defined(__GLIBC__)
    return static_cast<const Byte*>(memrchr(p, '\n', n));
#else
    while (n > 0) {
      if (p[--n] == '\n') return p + n;
    }
    return nullptr;
#endif
  }
  void FindNul(size_t from);
  void ForgetNulScan() {
    nulAt_ = nulScanEnd_ = 0;
  }

  // Adds `n` bytes read from the handle to the running call's progress count, if it keeps one.
  void CountRead(ptrdiff_t n) {
    if (bytesRead_ != nullptr) bytesRead_->fetch_add(n, std::memory_order_relaxed);
  }

  FileHandle* handle_ = nullptr;
  OutStream* stopOnFailure_ = nullptr;
  std::atomic<int64_t>* bytesRead_ = nullptr;
  Byte* buffer_;
  size_t capacity_;
  // pos_ and end_ count in data_: the buffer, or the view while its bytes are handed out
  // straight (binary bytes, or text bytes without CR and 0x1A, which translation leaves alone).
  const Byte* data_;
  size_t pos_ = 0;
  size_t end_ = 0;
  // A source with a view (a regular file): bytes come from it, not from reads, up to its end.
  const Byte* view_ = nullptr;
  size_t viewSize_ = 0;     // the view's length, less any part the file has lost since
  size_t viewNext_ = 0;     // the view's first byte not yet handed out or buffered
  size_t viewChecked_ = 0;  // the view's bytes found inside the file at the last look
  bool text_ = false;
  bool atEnd_ = false;      // the handle reported its end, or a text stream met 0x1A
  bool pendingCr_ = false;  // a text stream's CR whose follower is not read yet
  bool failed_ = false;
  int error_ = 0;
  // The first NUL byte from the start of the line last read on is at nulAt_, unless nulAt_ is
  // nulScanEnd_, where the search stopped. Both are 0 (unknown) whenever the buffer changes.
  size_t nulAt_ = 0;
  size_t nulScanEnd_ = 0;
};

class OutStream {
 public:
  OutStream();
  ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // With `crLfToLf` every CR LF written goes on as LF (`text` is then ignored).
  void Attach(FileHandle* handle, bool text, bool crLfToLf = false);
  void Detach();

  void Write(const Byte* data, size_t size) {
    if (!text_ && size <= capacity_ - used_) {
      __builtin_memcpy(buffer_ + used_, data, size);
      used_ += size;
      return;
    }
    WriteSlow(data, size);
  }
  void Write(std::string_view text) {
    Write(reinterpret_cast<const Byte*>(text.data()), text.size());
  }
  void Put(Byte c) {
    // A text stream takes an LF, and a CR LF stream every byte, through WriteSlow.
    if (used_ + 2 <= capacity_ && (!text_ || (c != '\n' && !crLfToLf_))) {
      buffer_[used_++] = c;
      return;
    }
    WriteSlow(&c, 1);
  }
  // Room for `size` bytes straight in the buffer of a binary stream, for a writer that would
  // otherwise fill an area of its own and copy it here: Commit(n) then takes the first n bytes
  // as written. Null for a text stream (whose LF bytes must be translated) or a larger size.
  Byte* Reserve(size_t size) {
    if (text_ || size > capacity_) return nullptr;
    if (size > capacity_ - used_) Drain();
    return buffer_ + used_;
  }
  void Commit(size_t size) { used_ += size; }
  // Hands everything buffered to the handle and waits until it is written; false when a write
  // failed (now or earlier).
  bool Flush();
  // Hands what is buffered to the handle and drops everything written after it.
  void Stop() {
    Drain();
    stopped_ = true;
  }

  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  void WriteSlow(const Byte* data, size_t size);
  // Appends bytes as they are, draining the buffer as it fills.
  void Append(const Byte* data, size_t size);
  // Hands the buffered bytes to the handle: to the writer thread, started here when the buffer
  // first fills, or else straight.
  void Drain();
  // Writes bytes straight to the handle, after any the writer thread still holds.
  void WriteNow(const Byte* data, size_t size);
  // Waits until the writer thread has written what it holds, taking up its failure.
  void Settle();

  FileHandle* handle_ = nullptr;
  Byte* buffer_;
  size_t capacity_;
  // With a writer thread: the buffer it writes while buffer_ fills.
  Byte* spare_ = nullptr;
  std::unique_ptr<WriteBehind> behind_;
  bool mayWriteBehind_ = false;  // set at Attach from the call's options
  size_t used_ = 0;
  bool text_ = false;  // set too with crLfToLf_, so that every write takes WriteSlow
  bool crLfToLf_ = false;
  bool pendingCr_ = false;  // crLfToLf_: the last byte written was a CR, not yet handed on
  bool failed_ = false;
  bool stopped_ = false;
  int error_ = 0;
};

}  // namespace morvane
