// Files through CreateFileA/ReadFile/WriteFile (paths are byte strings in the system code page),
// identity through the volume serial number and file index, times through SetFileTime. The
// conversion in place locks with LockFileEx, creates with CREATE_NEW, flushes with FlushFileBuffers
// and replaces with MoveFileExA (MOVEFILE_REPLACE_EXISTING, written through, so a directory needs
// no flush of its own); its backups are hard links made by CreateHardLinkA where the volume has
// them (NTFS). The standard streams go through the C run-time's descriptors 0 and 1, so they keep
// the text or binary mode the program gave them.
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "core/io.h"

namespace morvane {
namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    default:
      return EIO;
  }
}

int64_t Nanoseconds(const FILETIME& t) {
  // FILETIME counts 100 ns from 1601; the stamp counts nanoseconds from 1970.
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return (static_cast<int64_t>(v.QuadPart) - 116444736000000000LL) * 100;
}

FILETIME FileTimeOf(int64_t nanoseconds) {
  ULARGE_INTEGER v;
  v.QuadPart = static_cast<ULONGLONG>(nanoseconds / 100 + 116444736000000000LL);
  FILETIME t;
  t.dwLowDateTime = v.LowPart;
  t.dwHighDateTime = v.HighPart;
  return t;
}

FileInfo InfoOf(const BY_HANDLE_FILE_INFORMATION& data) {
  FileInfo info;
  info.device = data.dwVolumeSerialNumber;
  info.file = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  info.links = data.nNumberOfLinks;
  info.stamp.creation = Nanoseconds(data.ftCreationTime);
  info.stamp.lastAccess = Nanoseconds(data.ftLastAccessTime);
  info.stamp.lastWrite = Nanoseconds(data.ftLastWriteTime);
  info.stamp.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return info;
}

class Win32File final : public FileHandle {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  ptrdiff_t Read(Byte* data, size_t size) override {
    DWORD n = 0;
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle_, data, want, &n, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) return 0;  // the writer of a pipe has gone: the end
      error_ = ErrnoOf(error);
      return -1;
    }
    return static_cast<ptrdiff_t>(n);
  }

  bool Write(const Byte* data, size_t size) override {
    while (size > 0) {
      DWORD n = 0;
      DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      if (!WriteFile(handle_, data, want, &n, nullptr)) {
        error_ = ErrnoOf(GetLastError());
        return false;
      }
      data += n;
      size -= n;
    }
    return true;
  }

  int64_t SizeHint() const override {
    LARGE_INTEGER size;
    LARGE_INTEGER at;
    const LARGE_INTEGER zero{};
    if (GetFileType(handle_) != FILE_TYPE_DISK || !GetFileSizeEx(handle_, &size) ||
        !SetFilePointerEx(handle_, zero, &at, FILE_CURRENT) || at.QuadPart > size.QuadPart)
      return -1;
    return size.QuadPart - at.QuadPart;
  }

  bool Close() override {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) {
      error_ = ErrnoOf(GetLastError());
      return false;
    }
    return true;
  }

  bool Rewind() override {
    LARGE_INTEGER zero{};
    return Check(SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN) != 0);
  }
  bool Truncate() override { return Rewind() && Check(SetEndOfFile(handle_) != 0); }
  bool Sync() override {
    // A pipe or console has nothing to flush to a disk.
    if (GetFileType(handle_) != FILE_TYPE_DISK) return true;
    return Check(FlushFileBuffers(handle_) != 0);
  }
  bool TryLock() override {
    // One byte far past any end of file: the lock excludes other conversions, not readers.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0xFFFFFFFFu;
    return Check(LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                            &at) != 0);
  }
  bool Info(FileInfo& info) override {
    BY_HANDLE_FILE_INFORMATION data;
    if (!Check(GetFileInformationByHandle(handle_, &data) != 0)) return false;
    info = InfoOf(data);
    return true;
  }
  // A new file takes its directory's access rules, as the source did; the read-only attribute is
  // all of the source's mode that the handle can carry, and a converted source never has it.
  bool TakePermissions(const FileInfo&) override { return true; }
  bool SetLastWrite(int64_t lastWrite) override {
    FILETIME t = FileTimeOf(lastWrite);
    return Check(SetFileTime(handle_, nullptr, nullptr, &t) != 0);
  }

 private:
  bool Check(bool ok) {
    if (!ok) error_ = ErrnoOf(GetLastError());
    return ok;
  }
  HANDLE handle_;
};

// A standard stream through the run-time's descriptor, in the mode it has; never closed.
class RuntimeStream final : public FileHandle {
 public:
  explicit RuntimeStream(int fd) : fd_(fd) {}

  ptrdiff_t Read(Byte* data, size_t size) override {
    unsigned want = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
    int n = _read(fd_, data, want);
    if (n < 0) {
      error_ = errno;
      return -1;
    }
    return n;
  }

  bool Write(const Byte* data, size_t size) override {
    while (size > 0) {
      unsigned want = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
      int n = _write(fd_, data, want);
      if (n < 0) {
        error_ = errno;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Close() override { return true; }

  // A standard stream is never converted in place: it cannot be read twice or replaced.
  bool Rewind() override { return Refuse(); }
  bool Truncate() override { return Refuse(); }
  bool Sync() override { return true; }
  bool TryLock() override { return true; }
  bool Info(FileInfo&) override { return Refuse(); }
  bool TakePermissions(const FileInfo&) override { return true; }
  bool SetLastWrite(int64_t) override { return true; }

 private:
  bool Refuse() {
    error_ = ESPIPE;
    return false;
  }

  int fd_;
};

bool Identity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

// A source is opened sharing everything, as on POSIX: a second conversion of the same file then
// meets the lock of a conversion in place (and says so) rather than a sharing violation, and a
// handle held by a reader never keeps the converted text from replacing the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32Io final : public IoBackend {
 public:
  std::unique_ptr<FileHandle> OpenRead(const char* path, int& error) override {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      error = EISDIR;
      return nullptr;
    }
    HANDLE h = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = ErrnoOf(GetLastError());
      return nullptr;
    }
    return std::make_unique<Win32File>(h);
  }

  std::unique_ptr<FileHandle> OpenWrite(const char* path, int& error) override {
    return Open(path, GENERIC_WRITE, CREATE_ALWAYS, error);
  }

  std::unique_ptr<FileHandle> OpenUpdate(const char* path, int& error) override {
    return Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, error, kShareAll);
  }

  std::unique_ptr<FileHandle> CreateNew(const char* path, int& error) override {
    return Open(path, GENERIC_WRITE, CREATE_NEW, error);
  }

  bool Rename(const char* from, const char* to, int& error) override {
    if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = ErrnoOf(GetLastError());
      return false;
    }
    return true;
  }

  bool Link(const char* from, const char* to, int& error) override {
    if (!CreateHardLinkA(to, from, nullptr)) {
      error = ErrnoOf(GetLastError());
      return false;
    }
    return true;
  }

  void SyncDirectoryOf(const char*) override {}

  bool Remove(const char* path, int& error) override {
    if (!DeleteFileA(path)) {
      error = ErrnoOf(GetLastError());
      return false;
    }
    return true;
  }

  bool RealPath(const char* path, std::string& real, int& error) override {
    // Where a symbolic link points; a path without links comes back in its full form.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = ErrnoOf(GetLastError());
      return false;
    }
    char buffer[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= sizeof buffer) {
      real = path;  // a file system that cannot say: the name as given
      return true;
    }
    real.assign(buffer, n);
    // "\\?\C:\dir\name": the plain form, which the A functions take within MAX_PATH.
    if (real.rfind("\\\\?\\UNC\\", 0) == 0)
      real = "\\" + real.substr(8);
    else if (real.rfind("\\\\?\\", 0) == 0)
      real = real.substr(4);
    return true;
  }

  bool PathInfo(const char* path, FileInfo& info, int& error) override {
    BY_HANDLE_FILE_INFORMATION data;
    if (!Identity(path, data)) {
      error = ErrnoOf(GetLastError());
      return false;
    }
    info = InfoOf(data);
    return true;
  }

  size_t PathLimit() const override { return MAX_PATH - 1; }
  bool ReplacesOpenFiles() const override { return false; }

  FileHandle& StandardInput() override { return stdin_; }
  FileHandle& StandardOutput() override { return stdout_; }
  bool StandardStreamsKeepTheirMode() const override { return true; }

  bool SameFile(const char* first, const char* second) override {
    BY_HANDLE_FILE_INFORMATION a, b;
    if (!Identity(first, a) || !Identity(second, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  }

  bool ReadStamp(const char* path, FileStamp& stamp, int& error) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
      error = ErrnoOf(GetLastError());
      return false;
    }
    stamp.creation = Nanoseconds(data.ftCreationTime);
    stamp.lastAccess = Nanoseconds(data.ftLastAccessTime);
    stamp.lastWrite = Nanoseconds(data.ftLastWriteTime);
    stamp.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
  }

  bool WriteStamp(const char* path, const FileStamp& stamp, int& error) override {
    HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = ErrnoOf(GetLastError());
      return false;
    }
    FILETIME lastWrite = FileTimeOf(stamp.lastWrite);
    bool ok = SetFileTime(h, nullptr, nullptr, &lastWrite) != 0;
    if (!ok) error = ErrnoOf(GetLastError());
    CloseHandle(h);
    return ok;
  }

 private:
  static std::unique_ptr<FileHandle> Open(const char* path, DWORD access, DWORD disposition,
                                          int& error, DWORD share = FILE_SHARE_READ) {
    HANDLE h =
        CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = ErrnoOf(GetLastError());
      return nullptr;
    }
    return std::make_unique<Win32File>(h);
  }

  RuntimeStream stdin_{0};
  RuntimeStream stdout_{1};
};

}  // namespace

bool SystemLeadByte(unsigned char c) {
  return IsDBCSLeadByte(c) != 0;
}

IoBackend& PlatformIo() {
  static Win32Io io;
  return io;
}

}  // namespace morvane

#endif  // _WIN32
