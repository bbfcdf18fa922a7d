// The POSIX backend (files through open/read/write/close, times through stat/utimensat) and the
// memory backend used by tests.
#include "core/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

PosixIo& DefaultIo() {
  static PosixIo io;
  return io;
}

IoBackend* g_current = nullptr;

// A file of the memory backend, read or written through a cursor, with its injected faults.
class MemoryFile final : public FileHandle {
 public:
  MemoryFile(MemoryIo::File& file, bool writing) : file_(file), writing_(writing) {}

  ptrdiff_t Read(Byte* data, size_t size) override {
    if (writing_) return Fail(EBADF);
    size_t left = file_.bytes.size() - std::min(file_.bytes.size(), pos_);
    size_t n = std::min(size, left);
    if (file_.readChunk != 0) n = std::min(n, file_.readChunk);
    if (file_.failReadAt >= 0 && pos_ + n > static_cast<size_t>(file_.failReadAt)) {
      size_t allowed = static_cast<size_t>(file_.failReadAt) > pos_
                           ? static_cast<size_t>(file_.failReadAt) - pos_
                           : 0;
      if (allowed == 0) return Fail(EIO);
      n = allowed;
    }
    std::memcpy(data, file_.bytes.data() + pos_, n);
    pos_ += n;
    return static_cast<ptrdiff_t>(n);
  }

  bool Write(const Byte* data, size_t size) override {
    if (!writing_) return Fail(EBADF) >= 0;
    if (file_.failWriteAt >= 0 &&
        file_.bytes.size() + size > static_cast<size_t>(file_.failWriteAt)) {
      size_t allowed = static_cast<size_t>(file_.failWriteAt) -
                       std::min(file_.bytes.size(), static_cast<size_t>(file_.failWriteAt));
      file_.bytes.append(reinterpret_cast<const char*>(data), allowed);
      Fail(ENOSPC);
      return false;
    }
    file_.bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

  bool Close() override {
    if (file_.failClose) return Fail(EIO) >= 0;
    return true;
  }

 private:
  ptrdiff_t Fail(int error) {
    error_ = error;
    return -1;
  }

  MemoryIo::File& file_;
  bool writing_;
  size_t pos_ = 0;
};

}  // namespace

IoBackend& CurrentIo() {
  return g_current ? *g_current : DefaultIo();
}

ScopedIoBackend::ScopedIoBackend(IoBackend& backend) : previous_(g_current) {
  g_current = &backend;
}
ScopedIoBackend::~ScopedIoBackend() {
  g_current = previous_;
}

std::unique_ptr<FileHandle> MemoryIo::OpenRead(const char* path, int& error) {
  auto it = files.find(path);
  if (it == files.end()) {
    error = ENOENT;
    return nullptr;
  }
  if (it->second.directory) {
    error = EISDIR;
    return nullptr;
  }
  return std::make_unique<MemoryFile>(it->second, false);
}

std::unique_ptr<FileHandle> MemoryIo::OpenWrite(const char* path, int& error) {
  auto it = files.find(path);
  if (it != files.end() && (it->second.directory || it->second.readOnly)) {
    error = it->second.directory ? EISDIR : EACCES;
    return nullptr;
  }
  std::string name = path;
  if (auto slash = name.rfind('/'); slash != std::string::npos && slash > 0) {
    auto dir = files.find(name.substr(0, slash));
    if (dir == files.end() || !dir->second.directory) {
      error = ENOENT;  // a missing directory
      return nullptr;
    }
  }
  File& file = files[name];
  file.bytes.clear();
  return std::make_unique<MemoryFile>(file, true);
}

FileHandle& MemoryIo::StandardInput() {
  if (!stdin_) stdin_ = std::make_unique<MemoryFile>(files["<stdin>"], false);
  return *stdin_;
}

FileHandle& MemoryIo::StandardOutput() {
  if (!stdout_) stdout_ = std::make_unique<MemoryFile>(files["<stdout>"], true);
  return *stdout_;
}

bool MemoryIo::SameFile(const char* first, const char* second) {
  return files.count(first) && std::strcmp(first, second) == 0;
}

bool MemoryIo::ReadStamp(const char* path, FileStamp& stamp, int& error) {
  auto it = files.find(path);
  if (it == files.end()) {
    error = ENOENT;
    return false;
  }
  stamp = it->second.stamp;
  stamp.size = static_cast<int64_t>(it->second.bytes.size());
  return true;
}

bool MemoryIo::WriteStamp(const char* path, const FileStamp& stamp, int& error) {
  auto it = files.find(path);
  if (it == files.end()) {
    error = ENOENT;
    return false;
  }
  it->second.stamp.lastWrite = stamp.lastWrite;
  return true;
}

}  // namespace morvane
