// The one seam through which the library touches files: opening, reading, writing and closing,
// the standard streams, file identity and file times. The POSIX backend serves real files; tests
// install a memory backend (which can also be told to fail a read, a write or a close at a
// chosen byte) with ScopedIoBackend, so every converter runs unchanged over either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/result.h"

namespace morvane {

// A file's times (nanoseconds since the epoch) and size. The backup uses the last-write time.
struct FileStamp {
  int64_t creation = 0;
  int64_t lastAccess = 0;
  int64_t lastWrite = 0;
  int64_t size = 0;
};

class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Reads up to `size` bytes; returns the count, 0 at the end, -1 on an error (see Error()).
  virtual ptrdiff_t Read(Byte* data, size_t size) = 0;
  // Writes all `size` bytes; returns false on an error.
  virtual bool Write(const Byte* data, size_t size) = 0;
  // Closes a file (or, for a standard stream, only ends its use); returns false on an error.
  virtual bool Close() = 0;
  // The errno value of the last failure.
  int Error() const { return error_; }
  // The bytes left to read when that is known (a regular file), else -1. Only a hint: the file
  // may still change while it is read.
  virtual int64_t SizeHint() const { return -1; }
  // A read-only view of the whole of a regular file, asked for before anything is read: null
  // (and `size` 0) when the handle has none to give (not a regular file, empty, a standard
  // stream, no address space for it). Reads then go on from the view's end, so a file that
  // grows still gives its later bytes. The view lasts until the handle is closed or destroyed.
  virtual const Byte* Map(size_t& size) {
    size = 0;
    return nullptr;
  }
  // The file's size now, or -1 when unknown. A reader of a view looks at it before it touches
  // more of the view: bytes past the end of a file cut short are not there to be read.
  virtual int64_t FileSize() const { return -1; }
  // Lets the system take the view's pages before `offset` out of memory; they stay readable
  // (the file is read again if they are touched), so a long view costs no more memory than a
  // buffer.
  virtual void ReleaseMapped(size_t /*offset*/) {}

 protected:
  int error_ = 0;
};

class IoBackend {
 public:
  virtual ~IoBackend() = default;
  // Opens an existing file for reading; a directory is refused. On failure `error` is set.
  virtual std::unique_ptr<FileHandle> OpenRead(const char* path, int& error) = 0;
  // Creates or empties a file for writing. On failure `error` is set.
  virtual std::unique_ptr<FileHandle> OpenWrite(const char* path, int& error) = 0;
  virtual FileHandle& StandardInput() = 0;
  virtual FileHandle& StandardOutput() = 0;
  // True when both paths exist and name one file (any spelling, links included).
  virtual bool SameFile(const char* first, const char* second) = 0;
  virtual bool ReadStamp(const char* path, FileStamp& stamp, int& error) = 0;
  // Sets the last-write time only (the other times are left alone).
  virtual bool WriteStamp(const char* path, const FileStamp& stamp, int& error) = 0;
  // True where the standard streams keep a text or binary mode of their own (Windows): the
  // library then passes their bytes as they come. Elsewhere they get the translation of files.
  virtual bool StandardStreamsKeepTheirMode() const { return false; }
};

// The backend in force: the platform's unless a test installed another.
IoBackend& CurrentIo();
// The platform's own backend (POSIX or Win32).
IoBackend& PlatformIo();

// Installs a backend for the lifetime of the object.
class ScopedIoBackend {
 public:
  explicit ScopedIoBackend(IoBackend& backend);
  ~ScopedIoBackend();
  ScopedIoBackend(const ScopedIoBackend&) = delete;
  ScopedIoBackend& operator=(const ScopedIoBackend&) = delete;

 private:
  IoBackend* previous_;
};

// Files held in memory, named by any string. Standard input reads the file named "<stdin>" and
// standard output appends to the file named "<stdout>".
class MemoryIo final : public IoBackend {
 public:
  struct File {
    std::string bytes;
    FileStamp stamp;
    bool directory = false;
    bool readOnly = false;
    // Fault injection: -1 means never.
    int64_t failReadAt = -1;   // a read that would pass this offset fails there
    int64_t failWriteAt = -1;  // a write that would pass this offset fails there
    bool failClose = false;
    size_t readChunk = 0;  // when not 0, a read returns at most this many bytes
    // Whether a reader may have a view of the file (taken as the bytes are when it asks);
    // never while a read fault or a read size is set, which are about reads.
    bool mappable = true;
  };

  std::map<std::string, File> files;

  File& Add(const std::string& path, std::string bytes) {
    File& f = files[path];
    f.bytes = std::move(bytes);
    return f;
  }
  std::string& Bytes(const std::string& path) { return files[path].bytes; }
  bool Has(const std::string& path) const { return files.count(path) != 0; }

  std::unique_ptr<FileHandle> OpenRead(const char* path, int& error) override;
  std::unique_ptr<FileHandle> OpenWrite(const char* path, int& error) override;
  FileHandle& StandardInput() override;
  FileHandle& StandardOutput() override;
  bool SameFile(const char* first, const char* second) override;
  bool ReadStamp(const char* path, FileStamp& stamp, int& error) override;
  bool WriteStamp(const char* path, const FileStamp& stamp, int& error) override;

 private:
  std::unique_ptr<FileHandle> stdin_;
  std::unique_ptr<FileHandle> stdout_;
};

}  // namespace morvane
