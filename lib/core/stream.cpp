// Buffered streams. Text translation works on the buffer as it fills: the bytes just read are
// cut at a 0x1A and their CR LF pairs are closed up in place, so the line and byte readers see
// translated bytes and pay nothing per byte. A CR that ends a fill is held back until the next
// byte is known.
#include "core/stream.h"

#include <algorithm>
#include <cstring>

#include "core/convert.h"

namespace morvane {
namespace {
constexpr size_t kInCapacity = 256 * 1024;
constexpr size_t kOutCapacity = 256 * 1024;
constexpr size_t kMinRead = 64 * 1024;
// Past the buffered bytes: one for a held-back CR, and 16 that a line search may read.
constexpr size_t kInSlack = 1 + 16;
}  // namespace

InStream::InStream() : buffer_(new Byte[kInCapacity + kInSlack]()), capacity_(kInCapacity) {}
InStream::~InStream() {
  delete[] buffer_;
}

void InStream::Attach(FileHandle* handle, bool text) {
  handle_ = handle;
  bytesRead_ = CurrentOptions().bytesRead;
  text_ = text;
  pos_ = end_ = 0;
  ForgetNulScan();
  atEnd_ = pendingCr_ = failed_ = false;
  error_ = 0;
}

void InStream::Detach() {
  handle_ = nullptr;
  stopOnFailure_ = nullptr;
}

void InStream::Fail(int error) {
  failed_ = true;
  error_ = error;
  atEnd_ = true;
  if (stopOnFailure_ != nullptr) stopOnFailure_->Stop();
}

// Closes up CR LF pairs and cuts at 0x1A in buffer_[from, end_); may hold back a final CR.
void InStream::TranslateText(size_t from) {
  Byte* begin = buffer_ + from;
  Byte* stop = buffer_ + end_;
  if (void* eof = std::memchr(begin, 0x1A, static_cast<size_t>(stop - begin))) {
    stop = static_cast<Byte*>(eof);
    atEnd_ = true;
  }
  Byte* cr = static_cast<Byte*>(std::memchr(begin, '\r', static_cast<size_t>(stop - begin)));
  Byte* out = cr ? cr : stop;
  while (cr) {
    // bytes before this CR are already in place at `out`
    if (cr + 1 == stop) {
      if (atEnd_) {
        *out++ = '\r';
      } else {
        pendingCr_ = true;  // kept physically at buffer_[end_] after the shrink below
      }
      cr = nullptr;
      break;
    }
    if (cr[1] != '\n') *out++ = '\r';
    Byte* next = cr + 1;
    Byte* found = static_cast<Byte*>(std::memchr(next, '\r', static_cast<size_t>(stop - next)));
    Byte* segmentEnd = found ? found : stop;
    size_t n = static_cast<size_t>(segmentEnd - next);
    if (out != next) std::memmove(out, next, n);
    out += n;
    cr = found;
  }
  end_ = static_cast<size_t>(out - buffer_);
  if (pendingCr_) buffer_[end_] = '\r';
}

// Reads more bytes after end_, keeping buffer_[pos_, end_); false when none could be added.
static_assert(kMinRead < kInCapacity);
bool InStream::Refill() {
  if (handle_ == nullptr) return false;
  ForgetNulScan();
  for (;;) {
    if (atEnd_ && !pendingCr_) return false;
    size_t held = pendingCr_ ? 1 : 0;
    if (pos_ > 0 && capacity_ - end_ - held < kMinRead) {
      std::memmove(buffer_, buffer_ + pos_, end_ - pos_ + held);
      end_ -= pos_;
      pos_ = 0;
    }
    size_t before = end_;
    ptrdiff_t n = atEnd_ ? 0 : handle_->Read(buffer_ + end_ + held, capacity_ - end_ - held);
    if (n < 0) {
      Fail(handle_->Error());
      pendingCr_ = false;
      return false;
    }
    CountRead(n);
    if (n == 0) {
      atEnd_ = true;
      if (!pendingCr_) return false;
      pendingCr_ = false;  // a CR at the very end stays a CR
      end_ += 1;
      return true;
    }
    if (!text_) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    pendingCr_ = false;
    end_ += held + static_cast<size_t>(n);
    TranslateText(before);
    if (end_ > before) return true;
    // everything read was a held-back CR or cut at 0x1A: try again (or stop at the end)
  }
}

// ReadLine when no LF lies in the window of buffered bytes.
int32_t InStream::ReadLineSlow(const Byte*& line) {
  for (;;) {
    size_t avail = end_ - pos_;
    const Byte* p = buffer_ + pos_;
    size_t window = std::min(avail, static_cast<size_t>(kLineLimit));
    if (const void* lf = std::memchr(p, '\n', window)) {
      size_t n = static_cast<size_t>(static_cast<const Byte*>(lf) - p) + 1;
      pos_ += n;
      line = p;
      return static_cast<int32_t>(n);
    }
    if (avail >= static_cast<size_t>(kLineLimit)) {
      pos_ += kLineLimit;
      line = p;
      return kLineLimit;
    }
    if (!Refill()) {
      line = buffer_ + pos_;
      pos_ = end_;
      return static_cast<int32_t>(avail);
    }
  }
}

void InStream::FindNul(size_t from) {
  const void* nul = std::memchr(buffer_ + from, 0, end_ - from);
  nulScanEnd_ = end_;
  nulAt_ = nul ? static_cast<size_t>(static_cast<const Byte*>(nul) - buffer_) : end_;
}

static_assert(InStream::kMaxPeek + kMinRead <= kInCapacity, "a peek leaves room for a read");
size_t InStream::Peek(size_t size, const Byte*& data) {
  size = std::min(size, kMaxPeek);
  while (end_ - pos_ < size && Refill()) {
  }
  data = buffer_ + pos_;
  return end_ - pos_;
}

void InStream::UngetByte(int c) {
  if (c < 0 || pos_ == 0) return;
  buffer_[--pos_] = static_cast<Byte>(c);
  ForgetNulScan();
}

size_t InStream::ReadBlock(Byte* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (pos_ == end_) {
      // A large binary read with nothing buffered goes straight to the caller's area.
      if (!text_ && size - done >= kMinRead && handle_ && !atEnd_) {
        ptrdiff_t n = handle_->Read(data + done, size - done);
        if (n < 0) {
          Fail(handle_->Error());
          break;
        }
        if (n == 0) {
          atEnd_ = true;
          break;
        }
        CountRead(n);
        done += static_cast<size_t>(n);
        continue;
      }
      if (!Refill()) break;
    }
    size_t n = std::min(size - done, end_ - pos_);
    std::memcpy(data + done, buffer_ + pos_, n);
    pos_ += n;
    done += n;
  }
  return done;
}

OutStream::OutStream() : buffer_(new Byte[kOutCapacity]), capacity_(kOutCapacity) {}
OutStream::~OutStream() {
  delete[] buffer_;
}

void OutStream::Attach(FileHandle* handle, bool text) {
  handle_ = handle;
  text_ = text;
  used_ = 0;
  failed_ = stopped_ = false;
  error_ = 0;
}

void OutStream::Detach() {
  handle_ = nullptr;
}

void OutStream::Drain() {
  if (used_ == 0) return;
  if (!failed_ && !stopped_ && handle_ != nullptr && !handle_->Write(buffer_, used_)) {
    failed_ = true;
    error_ = handle_->Error();
  }
  used_ = 0;
}

void OutStream::WriteSlow(const Byte* data, size_t size) {
  auto append = [this](const Byte* p, size_t n) {
    if (n > capacity_ - used_) {
      Drain();
      if (n >= capacity_) {
        if (!failed_ && !stopped_ && handle_ != nullptr && !handle_->Write(p, n)) {
          failed_ = true;
          error_ = handle_->Error();
        }
        return;
      }
    }
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
  };
  if (!text_) {
    append(data, size);
    return;
  }
  static const Byte kCrLf[2] = {'\r', '\n'};
  const Byte* end = data + size;
  if (2 * size <= capacity_ - used_) {
    // Room for the worst case: copy the pieces between LF bytes without further checks.
    Byte* out = buffer_ + used_;
    while (const Byte* lf =
               static_cast<const Byte*>(std::memchr(data, '\n', static_cast<size_t>(end - data)))) {
      const size_t n = static_cast<size_t>(lf - data);
      std::memcpy(out, data, n);
      out[n] = '\r';
      out[n + 1] = '\n';
      out += n + 2;
      data = lf + 1;
    }
    const size_t rest = static_cast<size_t>(end - data);
    std::memcpy(out, data, rest);
    used_ = static_cast<size_t>(out + rest - buffer_);
    return;
  }
  while (data < end) {
    const Byte* lf =
        static_cast<const Byte*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const Byte* segmentEnd = lf ? lf : end;
    append(data, static_cast<size_t>(segmentEnd - data));
    if (!lf) break;
    append(kCrLf, 2);
    data = lf + 1;
  }
}

bool OutStream::Flush() {
  Drain();
  return !failed_;
}

}  // namespace morvane
