// Files through open/read/write/close, identity through stat, times through utimensat, the
// lock of a conversion in place through flock, its new files through O_CREAT | O_EXCL, their
// flushing through fsync, their replacing through rename and its backups through link.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/io.h"

namespace morvane {
namespace {

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.file = static_cast<uint64_t>(st.st_ino);
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<int64_t>(st.st_uid);
  info.group = static_cast<int64_t>(st.st_gid);
  info.links = static_cast<int64_t>(st.st_nlink);
  info.stamp.creation = Nanoseconds(st.st_ctim);
  info.stamp.lastAccess = Nanoseconds(st.st_atim);
  info.stamp.lastWrite = Nanoseconds(st.st_mtim);
  info.stamp.size = static_cast<int64_t>(st.st_size);
  return info;
}

// The last-write time `lastWrite` for utimensat and futimens, the access time left alone.
void LastWriteTimes(int64_t lastWrite, struct timespec (&times)[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(lastWrite / 1000000000);
  times[1].tv_nsec = static_cast<long>(lastWrite % 1000000000);
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    times[1].tv_sec -= 1;
  }
}

// Files on disk are read, not mapped (FileHandle::Map): on this system a view gained nothing
// measurable over reads into the stream's buffer (the kernel's copy into it costs about 1.5 ms per
// 16 MB, against 13-17 ms for the writes), its resident pages grew the peak memory by one to three
// megabytes (the page cache's large folios are mapped whole), and a file cut short by another
// process while it is read would end the program with SIGBUS where a read just ends early.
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

  bool Rewind() override { return Check(::lseek(fd_, 0, SEEK_SET) == 0); }
  bool Truncate() override { return Check(::ftruncate(fd_, 0) == 0) && Rewind(); }
  bool Sync() override {
    // A pipe or terminal has nothing to flush to a disk.
    return ::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS || Check(false);
  }
  bool SyncData() override {
    return ::fdatasync(fd_) == 0 || errno == EINVAL || errno == EROFS || Check(false);
  }
  bool TryLock() override {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      // A file system without locks converts unguarded rather than not at all.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
      return Check(false);
    }
    return true;
  }
  bool Info(FileInfo& info) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Check(false);
    info = InfoOf(st);
    return true;
  }
  bool TakePermissions(const FileInfo& info) override {
    // The owner first (a change of owner clears the set-user-ID bit); only a privileged process
    // may give a file away, so a refusal there is no failure.
    if (info.owner >= 0 &&
        ::fchown(fd_, static_cast<uid_t>(info.owner), static_cast<gid_t>(info.group)) != 0) {
      if (errno != EPERM) return Check(false);
      // The group alone is allowed where the process is a member of it.
      if (::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(info.group)) != 0 &&
          errno != EPERM)
        return Check(false);
    }
    return Check(::fchmod(fd_, static_cast<mode_t>(info.mode)) == 0);
  }
  bool SetLastWrite(int64_t lastWrite) override {
    struct timespec times[2];
    LastWriteTimes(lastWrite, times);
    return Check(::futimens(fd_, times) == 0);
  }

 private:
  bool Check(bool ok) {
    if (!ok) error_ = errno;
    return ok;
  }
  int fd_;
  bool owned_;
};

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
    return Open(path, O_WRONLY | O_CREAT | O_TRUNC, error);
  }

  std::unique_ptr<FileHandle> OpenUpdate(const char* path, int& error) override {
    return Open(path, O_RDWR, error);
  }

  std::unique_ptr<FileHandle> CreateNew(const char* path, int& error) override {
    return Open(path, O_WRONLY | O_CREAT | O_EXCL, error, 0600);
  }

  bool Rename(const char* from, const char* to, int& error) override {
    if (::rename(from, to) != 0) {
      error = errno;
      return false;
    }
    return true;
  }

  bool Link(const char* from, const char* to, int& error) override {
    if (::link(from, to) != 0) {
      error = errno;
      return false;
    }
    return true;
  }

  // A failure here leaves the directory to the system.
  void SyncDirectoryOf(const char* path) override {
    std::string directory = path;
    size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

  bool Remove(const char* path, int& error) override {
    if (::unlink(path) != 0) {
      error = errno;
      return false;
    }
    return true;
  }

  bool RealPath(const char* path, std::string& real, int& error) override {
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) {
      error = errno;
      return false;
    }
    real = resolved;
    std::free(resolved);
    return true;
  }

  bool PathInfo(const char* path, FileInfo& info, int& error) override {
    struct stat st;
    if (::stat(path, &st) != 0) {
      error = errno;
      return false;
    }
    info = InfoOf(st);
    return true;
  }

  size_t PathLimit() const override { return PATH_MAX - 1; }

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
    stamp = InfoOf(st).stamp;
    return true;
  }

  bool WriteStamp(const char* path, const FileStamp& stamp, int& error) override {
    struct timespec times[2];
    LastWriteTimes(stamp.lastWrite, times);
    if (::utimensat(AT_FDCWD, path, times, 0) != 0) {
      error = errno;
      return false;
    }
    return true;
  }

 private:
  static std::unique_ptr<FileHandle> Open(const char* path, int flags, int& error,
                                          mode_t mode = 0666) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, true);
  }

  PosixFile stdin_{STDIN_FILENO, false};
  PosixFile stdout_{STDOUT_FILENO, false};
};

}  // namespace

bool SystemLeadByte(unsigned char) {
  return false;
}

IoBackend& PlatformIo() {
  static PosixIo io;
  return io;
}

}  // namespace morvane

#endif  // _WIN32
