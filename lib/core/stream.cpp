// Buffered streams. Text translation works on the buffer as it fills: the bytes just read are
// cut at a 0x1A and their CR LF pairs are closed up in place, so the line and byte readers see
// translated bytes and pay nothing per byte. A CR that ends a fill is held back until the next
// byte is known.
//
// A source that gives a view of its bytes (FileHandle::Map) is not read but viewed: its bytes are
// handed out straight from the view where translation has nothing to do (a binary source, or
// text without CR and 0x1A), and copied into the buffer, as a read would, elsewhere. The view is
// looked at a step at a time: before a step is touched the file's size is checked (a file cut
// short while it is read ends there). The last bytes of the view always go through the buffer,
// so that a line search reading past its window stays inside the view.
//
// A destination whose output fills the buffer more than once is written behind: a thread of
// the stream writes one full buffer while the converter fills the other, so the kernel's copy
// into the file costs the converter no time where a second processor is free. The bytes and
// their order are those of writing straight; a failed write is taken up at the next buffer or
// at Flush, and nothing is written after it. Output that fits one buffer is written straight,
// and so is every buffer where the process may use one processor only.
#include "core/stream.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "core/convert.h"
#include "core/simd.h"

namespace morvane {
namespace {
constexpr size_t kInCapacity = 256 * 1024;
constexpr size_t kOutCapacity = 1024 * 1024;
constexpr size_t kMinRead = 64 * 1024;
// Past the buffered bytes: one for a held-back CR, and 32 that a line search may read.
constexpr size_t kInSlack = 1 + 32;
// The view is checked against the file's size this much at a time.
constexpr size_t kViewStep = 256 * 1024;
// The view's last bytes, which go through the buffer: more than a line search reads past its end.
constexpr size_t kViewTail = 64;
static_assert(kViewTail > kInSlack);

// The first CR or 0x1A in [p, end), or end.
const Byte* FindTextControl(const Byte* p, const Byte* end) {
  const size_t n = static_cast<size_t>(end - p);
  if (const void* cr = std::memchr(p, '\r', n)) end = static_cast<const Byte*>(cr);
  if (const void* eof = std::memchr(p, 0x1A, static_cast<size_t>(end - p)))
    end = static_cast<const Byte*>(eof);
  return end;
}

// Text translation in one pass over the bytes, a block at a time where the processor allows:
// each block marks its CRs that an LF follows and its 0x1A bytes. A block without a 0x1A moves
// down whole, or in the pieces between its marked CRs, each stored a whole block wide; the plain
// loop takes a block with a 0x1A (and ends there), the last bytes (a block looks at the byte
// after it) and a block with marked CRs while the bytes written lag the bytes read by less than
// a block, where a wide store of a piece could reach bytes not yet read.
struct TextMarks {
  uint32_t drops;  // CRs that an LF follows
  uint32_t cuts;   // 0x1A bytes
};

#if !defined(__SSE2__)
struct PlainTextSteps {
  static constexpr ptrdiff_t kWidth = 0;  // no blocks: the plain loop takes every byte
};
#else
struct TextSteps16 {
  static constexpr ptrdiff_t kWidth = 16;
  static TextMarks Marks(const Byte* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return {Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))) &
                Bits(_mm_cmpeq_epi8(next, _mm_set1_epi8('\n'))),
            Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A)))};
  }
  static uint32_t Bits(__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); }
  static void Copy(const Byte* from, Byte* to) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  }
};

#if MORVANE_HAVE_AVX2
struct TextSteps32 {
  static constexpr ptrdiff_t kWidth = 32;
  MORVANE_AVX2 static TextMarks Marks(const Byte* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return {Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))) &
                Bits(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n'))),
            Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1A)))};
  }
  MORVANE_AVX2 static uint32_t Bits(__m256i m) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
  }
  MORVANE_AVX2 static void Copy(const Byte* from, Byte* to) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  }
};
#endif
#endif

// Translates [in, stop) in place, to `in` on: a CR that an LF follows is left out, and the bytes
// end at the first 0x1A (`cut` is then set). A CR that is the last byte is left out too, and
// `held` set, for the caller to keep until it knows the next byte. A block's last piece is read
// a block wide, up to a block less one past `stop`, which the buffer's slack holds; no store
// reaches a byte not yet read.
template <class Steps>
[[gnu::always_inline]] inline Byte* CloseUpText(Byte* in, Byte* stop, bool& cut, bool& held) {
  constexpr ptrdiff_t kWidth = Steps::kWidth;
  // A piece is read at most a block less one past `stop`, into the buffer's slack.
  static_assert(kWidth <= static_cast<ptrdiff_t>(kInSlack) + 1);
  // The bytes before the first CR or 0x1A stay where they are: text with LF line ends is only
  // looked through.
  in += FindTextControl(in, stop) - in;
  Byte* out = in;
  Byte* plainTo = in;  // the plain loop takes the bytes before this one
  for (;;) {
    if constexpr (kWidth > 0) {
      if (in >= plainTo && stop - in > kWidth) {
        const TextMarks marks = Steps::Marks(in);
        if (marks.cuts == 0 && (marks.drops == 0 || in - out >= kWidth)) {
          ptrdiff_t from = 0;
          for (uint32_t drops = marks.drops; drops != 0; drops &= drops - 1) {
            const ptrdiff_t at = std::countr_zero(drops);
            Steps::Copy(in + from, out);
            out += at - from;
            from = at + 1;
          }
          Steps::Copy(in + from, out);
          out += kWidth - from;
          in += kWidth;
          continue;
        }
        plainTo = in + kWidth;
      }
    }
    if (in == stop) return out;
    const Byte c = *in++;
    if (c == 0x1A) {
      cut = true;
      return out;
    }
    if (c == '\r') {
      if (in == stop) {
        held = true;
        return out;
      }
      if (*in == '\n') continue;
    }
    *out++ = c;
  }
}

#if MORVANE_HAVE_AVX2 && defined(__SSE2__)
MORVANE_AVX2 [[gnu::flatten]] Byte* CloseUpTextAvx2(Byte* in, Byte* stop, bool& cut, bool& held) {
  return CloseUpText<TextSteps32>(in, stop, cut, held);
}
#endif

// CloseUpText with the widest blocks the processor has.
Byte* CloseUpTextBulk(Byte* in, Byte* stop, bool& cut, bool& held) {
#if MORVANE_HAVE_AVX2 && defined(__SSE2__)
  if (HaveAvx2()) return CloseUpTextAvx2(in, stop, cut, held);
#endif
#if defined(__SSE2__)
  return CloseUpText<TextSteps16>(in, stop, cut, held);
#else
  return CloseUpText<PlainTextSteps>(in, stop, cut, held);
#endif
}
}  // namespace

InStream::InStream()
    : buffer_(new Byte[kInCapacity + kInSlack]), capacity_(kInCapacity), data_(buffer_) {
  ClearSlackAfter(0);
}
InStream::~InStream() {
  delete[] buffer_;
}

void InStream::Attach(FileHandle* handle, bool text) {
  handle_ = handle;
  bytesRead_ = CurrentOptions().bytesRead;
  text_ = text;
  pos_ = end_ = 0;
  data_ = buffer_;
  viewSize_ = viewNext_ = viewChecked_ = 0;
  view_ = handle != nullptr ? handle->Map(viewSize_) : nullptr;
  if (view_ == nullptr) viewSize_ = 0;
  ForgetNulScan();
  atEnd_ = pendingCr_ = failed_ = false;
  error_ = 0;
}

void InStream::Detach() {
  handle_ = nullptr;
  stopOnFailure_ = nullptr;
  view_ = nullptr;
  viewSize_ = viewNext_ = viewChecked_ = 0;
  data_ = buffer_;
  pos_ = end_ = 0;
}

// How many of the view's bytes from viewNext_ on, up to `want`, may be touched. Past the bytes
// checked last, the file's size is looked at again (at most a step ahead) and the view shortened
// if the file has lost bytes.
size_t InStream::ViewBytes(size_t want) {
  size_t end = viewNext_ + std::min(want, viewSize_ - viewNext_);
  if (end > viewChecked_) {
    const int64_t size = handle_->FileSize();
    if (size >= 0 && static_cast<uint64_t>(size) < viewSize_)
      viewSize_ = std::max(viewNext_, static_cast<size_t>(size));
    viewChecked_ = std::min(viewSize_, std::max(end, viewNext_ + kViewStep));
    end = std::min(end, viewChecked_);
  }
  return end - viewNext_;
}

// The end of the view's bytes from viewNext_ on that may be handed out straight: checked,
// short of the view's tail, and in a text source before its next CR or 0x1A.
size_t InStream::DirectEnd() {
  if (view_ == nullptr || viewSize_ < kViewTail || viewNext_ >= viewSize_ - kViewTail)
    return viewNext_;
  size_t end = viewNext_ + ViewBytes(std::min(kViewStep, viewSize_ - kViewTail - viewNext_));
  if (text_) end = static_cast<size_t>(FindTextControl(view_ + viewNext_, view_ + end) - view_);
  return end;
}

// Hands out more of the view straight, keeping [pos_, end_); false when it has no more to give.
bool InStream::ExtendDirect() {
  const size_t end = DirectEnd();
  if (end == viewNext_) return false;
  CountRead(static_cast<ptrdiff_t>(end - viewNext_));
  if (data_ == buffer_) {  // the buffer is used up: the view takes over
    data_ = view_;
    pos_ = viewNext_;
  }
  end_ = viewNext_ = end;
  return true;
}

// Goes back to the buffer, with the bytes not yet read ([pos_, end_), less than a line).
void InStream::LeaveDirect() {
  const size_t left = end_ - pos_;
  std::memcpy(buffer_, data_ + pos_, left);
  ClearSlackAfter(left);
  data_ = buffer_;
  pos_ = 0;
  end_ = left;
}

ptrdiff_t InStream::Fetch(Byte* into, size_t room) {
  if (viewNext_ < viewSize_) {
    if (const size_t n = ViewBytes(room)) {
      std::memcpy(into, view_ + viewNext_, n);
      viewNext_ += n;
      return static_cast<ptrdiff_t>(n);
    }
  }
  return handle_->Read(into, room);
}

void InStream::Fail(int error) {
  failed_ = true;
  error_ = error;
  atEnd_ = true;
  if (stopOnFailure_ != nullptr) stopOnFailure_->Stop();
}

void InStream::ClearSlackAfter(size_t at) {
  std::memset(buffer_ + at, 0, kInSlack);
}

// Closes up CR LF pairs and cuts at 0x1A in buffer_[from, end_); may hold back a final CR.
void InStream::TranslateText(size_t from) {
  bool cut = false;
  Byte* begin = buffer_ + from;
  Byte* out = CloseUpTextBulk(begin, buffer_ + end_, cut, pendingCr_);
  if (cut) atEnd_ = true;
  end_ = static_cast<size_t>(out - buffer_);
  if (pendingCr_) buffer_[end_] = '\r';  // kept physically after the translated bytes
}

// Reads more bytes after end_, keeping buffer_[pos_, end_); false when none could be added.
static_assert(kMinRead < kInCapacity);
bool InStream::Refill() {
  if (handle_ == nullptr) return false;
  ForgetNulScan();
  if (data_ != buffer_) {
    if (ExtendDirect()) return true;
    LeaveDirect();
  } else if (pos_ == end_ && !pendingCr_ && !atEnd_ && ExtendDirect()) {
    return true;
  }
  for (;;) {
    if (atEnd_ && !pendingCr_) return false;
    size_t held = pendingCr_ ? 1 : 0;
    if (pos_ > 0 && capacity_ - end_ - held < kMinRead) {
      std::memmove(buffer_, buffer_ + pos_, end_ - pos_ + held);
      end_ -= pos_;
      pos_ = 0;
    }
    size_t before = end_;
    ptrdiff_t n = atEnd_ ? 0 : Fetch(buffer_ + end_ + held, capacity_ - end_ - held);
    if (n < 0) {
      Fail(handle_->Error());
      pendingCr_ = false;
      return false;
    }
    CountRead(n);
    ClearSlackAfter(end_ + held + static_cast<size_t>(n));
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
int32_t InStream::ReadLineSlow(const Byte*& line, size_t limit) {
  for (;;) {
    size_t avail = end_ - pos_;
    const Byte* p = data_ + pos_;
    size_t window = std::min(avail, limit);
    if (const void* lf = std::memchr(p, '\n', window)) {
      size_t n = static_cast<size_t>(static_cast<const Byte*>(lf) - p) + 1;
      pos_ += n;
      line = p;
      return static_cast<int32_t>(n);
    }
    if (avail >= limit) {
      pos_ += limit;
      line = p;
      return static_cast<int32_t>(limit);
    }
    if (!Refill()) {
      line = data_ + pos_;
      pos_ = end_;
      return static_cast<int32_t>(avail);
    }
  }
}

void InStream::FindNul(size_t from) {
  const void* nul = std::memchr(data_ + from, 0, end_ - from);
  nulScanEnd_ = end_;
  nulAt_ = nul ? static_cast<size_t>(static_cast<const Byte*>(nul) - data_) : end_;
}

static_assert(InStream::kMaxPeek + kMinRead <= kInCapacity, "a peek leaves room for a read");
size_t InStream::Peek(size_t size, const Byte*& data) {
  size = std::min(size, kMaxPeek);
  while (end_ - pos_ < size && Refill()) {
  }
  data = data_ + pos_;
  return end_ - pos_;
}

void InStream::UngetByte(int c) {
  if (c < 0 || pos_ == 0) return;
  --pos_;
  if (data_ == buffer_) buffer_[pos_] = static_cast<Byte>(c);  // a view holds that byte already
  ForgetNulScan();
}

size_t InStream::ReadBlock(Byte* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (pos_ == end_) {
      // A large binary read with nothing buffered goes straight to the caller's area.
      if (!text_ && size - done >= kMinRead && handle_ && !atEnd_ && viewNext_ >= viewSize_) {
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
    std::memcpy(data + done, data_ + pos_, n);
    pos_ += n;
    done += n;
  }
  return done;
}

const Byte* InStream::ReadBlockView(Byte* area, size_t size, size_t& got) {
  if (handle_ != nullptr && data_ == buffer_ && pos_ == end_ && !pendingCr_ && !atEnd_) {
    ForgetNulScan();
    ExtendDirect();
  }
  while (data_ != buffer_ && end_ - pos_ < size && ExtendDirect()) {
  }
  if (data_ != buffer_ && end_ - pos_ >= size) {
    const Byte* bytes = data_ + pos_;
    pos_ += size;
    got = size;
    return bytes;
  }
  got = ReadBlock(area, size);
  return area;
}

// The thread that writes an OutStream's full buffers: one write at a time, handed over and
// waited for under one lock.
class WriteBehind {
 public:
  WriteBehind() : thread_([this] { Run(); }) {}
  ~WriteBehind() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Starts writing `size` bytes at `data` to `handle`; the bytes stay untouched until Wait.
  void Hand(FileHandle* handle, const Byte* data, size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handle_ = handle;
      data_ = data;
      size_ = size;
      busy_ = true;
    }
    wake_.notify_all();
  }
  // Waits for the write handed over last; false when it failed, with its errno in `error`.
  bool Wait(int& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    if (failed_) error = error_;
    const bool ok = !failed_;
    failed_ = false;
    return ok;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return busy_ || quit_; });
      if (!busy_) return;
      FileHandle* handle = handle_;
      const Byte* data = data_;
      const size_t size = size_;
      lock.unlock();
      const bool ok = handle->Write(data, size);
      const int error = ok ? 0 : handle->Error();
      lock.lock();
      failed_ = !ok;
      error_ = error;
      busy_ = false;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  FileHandle* handle_ = nullptr;
  const Byte* data_ = nullptr;
  size_t size_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  bool failed_ = false;
  int error_ = 0;
  std::thread thread_;  // last: started once the fields above are made
};

namespace {
// Whether this process may run on more than one processor now.
bool SeveralProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 1;
#endif
  return std::thread::hardware_concurrency() > 1;
}
}  // namespace

OutStream::OutStream() : buffer_(new Byte[kOutCapacity]), capacity_(kOutCapacity) {}
OutStream::~OutStream() {
  behind_.reset();  // waits for a write still going on
  delete[] buffer_;
  delete[] spare_;
}

void OutStream::Attach(FileHandle* handle, bool text, bool crLfToLf) {
  Settle();
  handle_ = handle;
  text_ = text || crLfToLf;
  crLfToLf_ = crLfToLf;
  pendingCr_ = false;
  used_ = 0;
  failed_ = stopped_ = false;
  error_ = 0;
  mayWriteBehind_ = CurrentOptions().writeBehind;
}

void OutStream::Detach() {
  Settle();
  handle_ = nullptr;
}

void OutStream::Settle() {
  if (behind_ == nullptr) return;
  int error = 0;
  if (!behind_->Wait(error) && !failed_) {
    failed_ = true;
    error_ = error;
  }
}

void OutStream::WriteNow(const Byte* data, size_t size) {
  Settle();
  if (!failed_ && !stopped_ && handle_ != nullptr && !handle_->Write(data, size)) {
    failed_ = true;
    error_ = handle_->Error();
  }
}

void OutStream::Drain() {
  if (used_ == 0) return;
  if (behind_ == nullptr && mayWriteBehind_ && handle_ != nullptr) {
    mayWriteBehind_ = false;  // one try a stream
    if (SeveralProcessors()) {
      try {
        if (spare_ == nullptr) spare_ = new Byte[kOutCapacity];
        behind_ = std::make_unique<WriteBehind>();
      } catch (const std::bad_alloc&) {
      } catch (const std::system_error&) {
      }
    }
  }
  if (behind_ == nullptr) {
    WriteNow(buffer_, used_);
  } else {
    Settle();
    if (!failed_ && !stopped_ && handle_ != nullptr) {
      behind_->Hand(handle_, buffer_, used_);
      std::swap(buffer_, spare_);  // the other buffer, free since Settle, takes the next bytes
    }
  }
  used_ = 0;
}

void OutStream::Append(const Byte* p, size_t n) {
  if (n > capacity_ - used_) {
    // Written straight, unless the buffers are written behind: then they take it in turns.
    if (behind_ == nullptr && !mayWriteBehind_ && n >= capacity_) {
      Drain();
      WriteNow(p, n);
      return;
    }
    while (n > capacity_ - used_) {
      const size_t part = capacity_ - used_;
      std::memcpy(buffer_ + used_, p, part);
      used_ += part;
      p += part;
      n -= part;
      Drain();
    }
  }
  std::memcpy(buffer_ + used_, p, n);
  used_ += n;
}

void OutStream::WriteSlow(const Byte* data, size_t size) {
  const Byte* end = data + size;
  if (crLfToLf_) {
    static const Byte kCr = '\r';
    if (pendingCr_ && data < end) {
      pendingCr_ = false;
      if (*data != '\n') Append(&kCr, 1);
    }
    while (data < end) {
      const auto* cr =
          static_cast<const Byte*>(std::memchr(data, '\r', static_cast<size_t>(end - data)));
      if (cr == nullptr) {
        Append(data, static_cast<size_t>(end - data));
        break;
      }
      Append(data, static_cast<size_t>(cr - data));
      data = cr + 1;
      if (data == end) {
        pendingCr_ = true;  // the next write, or Flush, tells what it was
      } else if (*data != '\n') {
        Append(cr, 1);
      }
    }
    return;
  }
  if (!text_) {
    Append(data, size);
    return;
  }
  static const Byte kCrLf[2] = {'\r', '\n'};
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
    Append(data, static_cast<size_t>(segmentEnd - data));
    if (!lf) break;
    Append(kCrLf, 2);
    data = lf + 1;
  }
}

bool OutStream::Flush() {
  if (pendingCr_) {
    static const Byte kCr = '\r';
    pendingCr_ = false;
    Append(&kCr, 1);
  }
  if (behind_ != nullptr) {
    Drain();
    Settle();
  } else if (used_ > 0) {
    WriteNow(buffer_, used_);  // all the output fitted one buffer
    used_ = 0;
  }
  return !failed_;
}

}  // namespace morvane
