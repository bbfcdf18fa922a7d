// The one seam through which the library touches files: opening, reading, writing and closing,
// the standard streams, file identity and file times, and what conversion in place needs besides
// (an exclusive lock, new files created exclusively, flushing to disk, permissions, renaming,
// hard links, link counts, real paths). The POSIX backend serves real files; tests install a memory
// backend (which can also be told to fail a read, a write, a flush or a close at a chosen byte)
// with ScopedIoBackend, so every converter runs unchanged over either.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace morvane {

// A file's times (nanoseconds since the epoch) and size. The backup uses the last-write time.
struct FileStamp {
  int64_t creation = 0;
  int64_t lastAccess = 0;
  int64_t lastWrite = 0;
  int64_t size = 0;
};

// What a conversion in place keeps of the source: its identity, permissions, owner, links, times.
struct FileInfo {
  uint64_t device = 0;  // with `file`, the file's identity (device and inode, or volume and index)
  uint64_t file = 0;
  uint32_t mode = 0644;  // permission bits (07777)
  int64_t owner = -1;    // user and group, -1 where the platform has none
  int64_t group = -1;
  int64_t links = 1;  // names the file has (hard links)
  FileStamp stamp;
};

// A test for the first byte of a two-byte character of the system code page.
using LeadByteTest = bool (*)(unsigned char);

class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Reads up to `size` bytes; returns the count, 0 at the end, -1 on an error (see Error()).
  virtual ptrdiff_t Read(Byte* data, size_t size) = 0;
  // Writes all `size` bytes; returns false on an error.
  virtual bool Write(const Byte* data, size_t size) = 0;
  // Closes a file (or, for a standard stream, only ends its use); returns false on an error.
  virtual bool Close() = 0;
  // Goes back to the first byte, for a file read twice.
  virtual bool Rewind() = 0;
  // Empties the file and goes back to its first byte, for rewriting it in place.
  virtual bool Truncate() = 0;
  // Flushes what was written to the disk itself.
  virtual bool Sync() = 0;
  // Flushes the file's bytes and what reading them back needs (its size, where its blocks are),
  // but not a change of its other details such as its link count.
  virtual bool SyncData() { return Sync(); }
  // Takes an exclusive advisory lock without waiting, held until Close. False with EWOULDBLOCK
  // when another holder has it.
  virtual bool TryLock() = 0;
  virtual bool Info(FileInfo& info) = 0;
  // Gives the file the permission bits of `info` and, where the process may, its owner and group.
  virtual bool TakePermissions(const FileInfo& info) = 0;
  // Sets the last-write time (the other times are left alone).
  virtual bool SetLastWrite(int64_t lastWrite) = 0;
  // The errno value of the last failure.
  int Error() const { return error_; }
  // The bytes left to read when that is known (a regular file), else -1. Only a hint: the file
  // may still change while it is read.
  virtual int64_t SizeHint() const { return -1; }
  // A read-only view of the whole file, asked for before anything is read: null (and `size` 0)
  // when the handle has none to give. Reads then go on from the view's end, so a file that grows
  // still gives its later bytes. The view lasts until the handle is closed or destroyed. Files in
  // memory give their bytes this way; files on disk do not (see io_posix.cpp).
  virtual const Byte* Map(size_t& size) {
    size = 0;
    return nullptr;
  }
  // The file's size now, or -1 when unknown. A reader of a view looks at it before it touches
  // more of the view: bytes past the end of a file cut short are not there to be read.
  virtual int64_t FileSize() const { return -1; }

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
  // Opens an existing file for reading and writing, neither emptied nor created.
  virtual std::unique_ptr<FileHandle> OpenUpdate(const char* path, int& error) = 0;
  // Creates a file that must not exist yet (a link of that name is not followed: EEXIST), for
  // writing, open to its owner only until TakePermissions.
  virtual std::unique_ptr<FileHandle> CreateNew(const char* path, int& error) = 0;
  // Renames `from` onto `to`, replacing a file (or a link, which is not followed) of that name.
  // The rename is on the disk only once SyncDirectoryOf(to) has returned.
  virtual bool Rename(const char* from, const char* to, int& error) = 0;
  // Gives the file that `from` names a new name `to`, which must not exist yet (EEXIST): a hard
  // link. A file system that has none fails with its own error (EPERM, EXDEV, ENOTSUP, EMLINK).
  virtual bool Link(const char* from, const char* to, int& error) = 0;
  // Flushes to the disk the directory that holds `path`, with the renames and links made in it;
  // where that cannot be done the system flushes it in its own time.
  virtual void SyncDirectoryOf(const char* path) = 0;
  virtual bool Remove(const char* path, int& error) = 0;
  // The path with every symbolic link resolved, where the file it names really is.
  virtual bool RealPath(const char* path, std::string& real, int& error) = 0;
  // What `path` names now (links followed).
  virtual bool PathInfo(const char* path, FileInfo& info, int& error) = 0;
  // The longest path the platform takes, in bytes.
  virtual size_t PathLimit() const = 0;
  // False where a file held open cannot be replaced by a rename (Windows): the source is then
  // closed just before it is replaced.
  virtual bool ReplacesOpenFiles() const { return true; }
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

// The system code page's lead-byte test (IsDBCSLeadByte on Windows); elsewhere no byte leads a
// character that could hide a '\\', '/' or '.' (UTF-8 never does).
bool SystemLeadByte(unsigned char c);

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

// Files held in memory, named by any string ('/' separates directories). Standard input reads
// the file named "<stdin>" and standard output appends to the file named "<stdout>". A file is
// its own entry: a rename moves the entry (its `id` shows which file a name holds), a file
// rewritten in place keeps it; `links` and `locked` model other names and another holder. A hard
// link is refused as on a file system without links unless `linkError` is 0; then it makes an
// entry with the same id and bytes, which stands for the same file as long as neither name is
// written to. `steps` records what goes to the disk and when, in order: "sync <id>" for a file
// flushed, "rename <from> <to>", "link <from> <to>" and "sync directory <path>".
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
    bool failSync = false;
    int readFaultAfterRewinds = 0;  // failReadAt counts only once a handle went back this often
    size_t readChunk = 0;           // when not 0, a read returns at most this many bytes
    // Whether a reader may have a view of the file (taken as the bytes are when it asks);
    // never while a read fault or a read size is set, which are about reads.
    bool mappable = true;
    uint32_t mode = 0644;
    int64_t owner = 1000;
    int64_t group = 1000;
    int64_t links = 1;
    bool locked = false;  // another holder has the exclusive lock
    uint64_t id = 0;      // set when the entry is made
  };

  std::map<std::string, File> files;
  // When set, the standard streams report a mode of their own, as on Windows, and so pass their
  // bytes untranslated on every platform.
  bool standardStreamsKeepTheirMode = false;
  // Called with each file CreateNew makes, before it is written (to inject faults into it).
  std::function<void(const std::string& path, File& file)> onCreate;
  size_t pathLimit = 4095;
  int linkError = ENOTSUP;  // what Link fails with; 0 to make links
  std::vector<std::string> steps;

  File& Add(const std::string& path, std::string bytes) {
    File& f = Entry(path);
    f.bytes = std::move(bytes);
    return f;
  }
  std::string& Bytes(const std::string& path) { return files[path].bytes; }
  bool Has(const std::string& path) const { return files.count(path) != 0; }

  std::unique_ptr<FileHandle> OpenRead(const char* path, int& error) override;
  std::unique_ptr<FileHandle> OpenWrite(const char* path, int& error) override;
  std::unique_ptr<FileHandle> OpenUpdate(const char* path, int& error) override;
  std::unique_ptr<FileHandle> CreateNew(const char* path, int& error) override;
  bool Rename(const char* from, const char* to, int& error) override;
  bool Link(const char* from, const char* to, int& error) override;
  void SyncDirectoryOf(const char* path) override;
  bool Remove(const char* path, int& error) override;
  bool RealPath(const char* path, std::string& real, int& error) override;
  bool PathInfo(const char* path, FileInfo& info, int& error) override;
  size_t PathLimit() const override { return pathLimit; }
  FileHandle& StandardInput() override;
  static FileInfo InfoOf(const File& file);
  FileHandle& StandardOutput() override;
  bool SameFile(const char* first, const char* second) override;
  bool ReadStamp(const char* path, FileStamp& stamp, int& error) override;
  bool WriteStamp(const char* path, const FileStamp& stamp, int& error) override;
  bool StandardStreamsKeepTheirMode() const override { return standardStreamsKeepTheirMode; }

 private:
  File& Entry(const std::string& path);  // the file of that name, made (with a new id) if new
  bool DirectoryMissing(const std::string& path) const;
  void Unlinked(uint64_t id);  // one name of the file `id` is gone: the others count one less

  uint64_t nextId_ = 1;
  std::unique_ptr<FileHandle> stdin_;
  std::unique_ptr<FileHandle> stdout_;
};

}  // namespace morvane
