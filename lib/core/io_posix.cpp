// Files through open/read/write/close, identity through stat, times through utimensat.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/io.h"

namespace morvane {
namespace {

class PosixFile final : public FileHandle {
 public:
  PosixFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~PosixFile() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }

  ptrdiff_t Read(Byte* data, size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, data, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      error_ = errno;
      return -1;
    }
  }

  bool Write(const Byte* data, size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  int64_t SizeHint() const override {
    struct stat info;
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 || at > info.st_size ? -1 : static_cast<int64_t>(info.st_size - at);
  }

  bool Close() override {
    if (!owned_) return true;  // a standard stream stays open for the next call
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      error_ = errno;
      return false;
    }
    return true;
  }

 private:
  int fd_;
  bool owned_;
};

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class PosixIo final : public IoBackend {
 public:
  std::unique_ptr<FileHandle> OpenRead(const char* path, int& error) override {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      error = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, true);
  }

  std::unique_ptr<FileHandle> OpenWrite(const char* path, int& error) override {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, true);
  }

  FileHandle& StandardInput() override { return stdin_; }
  FileHandle& StandardOutput() override { return stdout_; }

  bool SameFile(const char* first, const char* second) override {
    struct stat a, b;
    if (::stat(first, &a) != 0 || ::stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }

  bool ReadStamp(const char* path, FileStamp& stamp, int& error) override {
    struct stat st;
    if (::stat(path, &st) != 0) {
      error = errno;
      return false;
    }
    stamp.creation = Nanoseconds(st.st_ctim);
    stamp.lastAccess = Nanoseconds(st.st_atim);
    stamp.lastWrite = Nanoseconds(st.st_mtim);
    stamp.size = static_cast<int64_t>(st.st_size);
    return true;
  }

  bool WriteStamp(const char* path, const FileStamp& stamp, int& error) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(stamp.lastWrite / 1000000000);
    times[1].tv_nsec = static_cast<long>(stamp.lastWrite % 1000000000);
    if (times[1].tv_nsec < 0) {
      times[1].tv_nsec += 1000000000;
      times[1].tv_sec -= 1;
    }
    if (::utimensat(AT_FDCWD, path, times, 0) != 0) {
      error = errno;
      return false;
    }
    return true;
  }

 private:
  PosixFile stdin_{STDIN_FILENO, false};
  PosixFile stdout_{STDOUT_FILENO, false};
};

}  // namespace

IoBackend& PlatformIo() {
  static PosixIo io;
  return io;
}

}  // namespace morvane

#endif  // _WIN32
