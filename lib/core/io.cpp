// The backend in force, and the memory backend used by tests.
#include "core/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvane {
namespace {

// Installed per thread, so a test's backend serves only the conversions of its own thread.
thread_local IoBackend* g_current = nullptr;

// A file of the memory backend, read or written through a cursor, with its injected faults.
class MemoryFile final : public FileHandle {
 public:
  // `reading` with `writing`: a file opened for both. `sized`: a file whose size is known.
  MemoryFile(MemoryIo::File& file, bool writing, bool reading = false, bool sized = true,
             std::vector<std::string>* steps = nullptr)
      : file_(file),
        writing_(writing),
        reading_(reading || !writing),
        sized_(sized),
        steps_(steps) {}
  // A handle dropped without Close gives its lock back here, because the file entry outlives the
  // handle and would stay locked.
  ~MemoryFile() override { Unlock(); }

  ptrdiff_t Read(Byte* data, size_t size) override {
    if (!reading_) return Fail(EBADF);
    // Clamping the cursor keeps the unsigned subtraction from wrapping when the file was shortened
    // under the reader: with 4 bytes left and pos_ at 10, `left` is 0 and the read reports the
    // end.
    size_t left = file_.bytes.size() - std::min(file_.bytes.size(), pos_);
    size_t n = std::min(size, left);
    if (file_.readChunk != 0) n = std::min(n, file_.readChunk);
    // Tested after the other limits, so only bytes about to be delivered count. With failReadAt 5
    // and 8 bytes in the file, a first read of 8 returns 5, and the next one, at offset 5, fails
    // with EIO. A file of exactly 5 bytes ends normally, since 5 + 0 does not pass 5.
    if (file_.failReadAt >= 0 && rewinds_ >= file_.readFaultAfterRewinds &&
        pos_ + n > static_cast<size_t>(file_.failReadAt)) {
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
    // Fail returns -1, so the comparison is false: the error is recorded and the failure returned
    // in one expression.
    if (!writing_) return Fail(EBADF) >= 0;
    if (file_.failWriteAt >= 0 &&
        file_.bytes.size() + size > static_cast<size_t>(file_.failWriteAt)) {
      // The part that still fits is kept, as on a disk that fills up: with failWriteAt 10 and 8
      // bytes held, a write of 5 appends 2 and then fails with ENOSPC.
      size_t allowed = static_cast<size_t>(file_.failWriteAt) -
                       std::min(file_.bytes.size(), static_cast<size_t>(file_.failWriteAt));
      file_.bytes.append(reinterpret_cast<const char*>(data), allowed);
      Fail(ENOSPC);
      return false;
    }
    // Writes go to the end of the bytes and ignore pos_, so a file opened for update must be
    // truncated before it is rewritten; Rewind alone would leave the old bytes in front.
    file_.bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

  bool Close() override {
    // Comes before the injected failure, so a close that fails releases the lock too.
    Unlock();
    if (file_.failClose) return Fail(EIO) >= 0;
    return true;
  }

  bool Rewind() override {
    pos_ = 0;
    // Counted for readFaultAfterRewinds: with a value of 1 the first pass reads without the fault
    // and the second meets it.
    ++rewinds_;
    return true;
  }
  bool Truncate() override {
    if (!writing_) return Fail(EBADF) >= 0;
    file_.bytes.clear();
    pos_ = 0;
    return true;
  }
  bool Sync() override {
    // A failed flush returns before the step is recorded, so `steps` lists only flushes that
    // succeeded.
    if (file_.failSync) return Fail(EIO) >= 0;
    if (steps_ != nullptr) steps_->push_back("sync " + std::to_string(file_.id));
    return true;
  }
  bool TryLock() override {
    // A lock this handle already holds is granted again; one set by a test or by another handle is
    // refused.
    if (file_.locked && !locking_) return Fail(EWOULDBLOCK) >= 0;
    file_.locked = locking_ = true;
    return true;
  }
  bool Info(FileInfo& info) override {
    info = MemoryIo::InfoOf(file_);
    return true;
  }
  bool TakePermissions(const FileInfo& info) override {
    file_.mode = info.mode;
    file_.owner = info.owner;
    file_.group = info.group;
    return true;
  }
  bool SetLastWrite(int64_t lastWrite) override {
    file_.stamp.lastWrite = lastWrite;
    return true;
  }
  // Standard input is a pipe: its size is not known ahead.
  int64_t SizeHint() const override {
    if (!reading_ || !sized_) return -1;
    return static_cast<int64_t>(file_.bytes.size() - std::min(file_.bytes.size(), pos_));
  }

  // The view is the file's own bytes: while it is viewed a test may shorten a file (its bytes
  // stay where they are) but not lengthen it.
  const Byte* Map(size_t& size) override {
    size = 0;
    if (writing_ || !sized_ || !file_.mappable || file_.failReadAt >= 0 || file_.readChunk != 0 ||
        pos_ != 0 || file_.bytes.empty())
      return nullptr;
    size = file_.bytes.size();
    // Moving the cursor to the end makes a later Read return only bytes added after the view was
    // taken, not the viewed ones again.
    pos_ = size;
    return reinterpret_cast<const Byte*>(file_.bytes.data());
  }
  int64_t FileSize() const override {
    return writing_ || !sized_ ? -1 : static_cast<int64_t>(file_.bytes.size());
  }

 private:
  ptrdiff_t Fail(int error) {
    error_ = error;
    return -1;
  }
  void Unlock() {
    // Only the handle that took the lock clears the flag, so closing a handle that was refused
    // leaves the other holder's lock alone. A second call, from the destructor after Close, does
    // nothing.
    if (locking_) file_.locked = locking_ = false;
  }

  // Refers to the entry in `files` itself. std::map leaves its elements in place when others are
  // added, so the reference holds until this entry is erased.
  MemoryIo::File& file_;
  bool writing_;
  bool reading_;
  bool sized_;
  std::vector<std::string>* steps_;
  bool locking_ = false;
  size_t pos_ = 0;
  int rewinds_ = 0;
};

}  // namespace

IoBackend& CurrentIo() {
  return g_current ? *g_current : PlatformIo();
}

// The previous backend is saved, so scopes can nest; they must end in reverse order, on the thread
// that began them.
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
  if (DirectoryMissing(path)) {
    error = ENOENT;
    return nullptr;
  }
  // Reached only after the checks, so a refused open neither empties a file nor adds an entry. An
  // existing file keeps its id, mode and links and loses only its bytes.
  File& file = Entry(path);
  file.bytes.clear();
  return std::make_unique<MemoryFile>(file, true, false, true, &steps);
}

std::unique_ptr<FileHandle> MemoryIo::OpenUpdate(const char* path, int& error) {
  auto it = files.find(path);
  if (it == files.end() || it->second.directory || it->second.readOnly) {
    error = it == files.end() ? ENOENT : it->second.directory ? EISDIR : EACCES;
    return nullptr;
  }
  return std::make_unique<MemoryFile>(it->second, true, true, true, &steps);
}

std::unique_ptr<FileHandle> MemoryIo::CreateNew(const char* path, int& error) {
  if (files.count(path) != 0 || DirectoryMissing(path)) {
    error = files.count(path) != 0 ? EEXIST : ENOENT;
    return nullptr;
  }
  File& file = Entry(path);
  file.mode = 0600;
  // Runs after the mode is set, so the callback sees 0600 and may change it.
  if (onCreate) onCreate(path, file);
  return std::make_unique<MemoryFile>(file, true, false, true, &steps);
}

bool MemoryIo::Rename(const char* from, const char* to, int& error) {
  auto it = files.find(from);
  if (it == files.end()) {
    error = ENOENT;
    return false;
  }
  if (auto target = files.find(to); target != files.end() && target->second.directory) {
    error = EISDIR;
    return false;
  }
  if (DirectoryMissing(to)) {
    error = ENOENT;
    return false;
  }
  steps.push_back(std::string("rename ") + from + " " + to);
  auto target = files.find(to);
  // Two names of one file: rename does nothing, as on POSIX.
  if (target != files.end() && target->second.id == it->second.id) return true;
  // Read before the entry is overwritten. Ids are handed out from 1, so 0 can stand for no file
  // replaced.
  const uint64_t replaced = target != files.end() ? target->second.id : 0;
  File moved = std::move(it->second);
  files.erase(it);
  files[to] = std::move(moved);
  // Other names of the replaced file lose a link: if b and c share an id with 2 links, renaming a
  // onto b leaves c with 1.
  if (replaced != 0) Unlinked(replaced);
  return true;
}

bool MemoryIo::Link(const char* from, const char* to, int& error) {
  auto it = files.find(from);
  // The order of the tests decides which error is reported, and the end test must precede any use
  // of `it->second`.
  error = linkError != 0         ? linkError
          : it == files.end()    ? ENOENT
          : it->second.directory ? EPERM
          : files.count(to) != 0 ? EEXIST
          : DirectoryMissing(to) ? ENOENT
                                 : 0;
  if (error != 0) return false;
  steps.push_back(std::string("link ") + from + " " + to);
  // Raised before the copy, so both entries carry the new count: 1 becomes 2 in each.
  ++it->second.links;
  File copy = it->second;
  // The holder's handle refers to the first entry and would never clear a flag copied into the
  // second.
  copy.locked = false;
  files[to] = std::move(copy);
  return true;
}

void MemoryIo::SyncDirectoryOf(const char* path) {
  std::string directory = path;
  const size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : directory.substr(0, slash);
  steps.push_back("sync directory " + directory);
}

bool MemoryIo::Remove(const char* path, int& error) {
  auto it = files.find(path);
  if (it == files.end()) {
    error = ENOENT;
    return false;
  }
  // Saved first, because erasing the entry invalidates the iterator.
  const uint64_t id = it->second.id;
  files.erase(it);
  Unlinked(id);
  return true;
}

void MemoryIo::Unlinked(uint64_t id) {
  for (auto& [name, file] : files)
    if (file.id == id && file.links > 1) --file.links;
}

bool MemoryIo::RealPath(const char* path, std::string& real, int& error) {
  if (files.count(path) == 0) {
    error = ENOENT;
    return false;
  }
  real = path;
  return true;
}

bool MemoryIo::PathInfo(const char* path, FileInfo& info, int& error) {
  auto it = files.find(path);
  if (it == files.end()) {
    error = ENOENT;
    return false;
  }
  info = InfoOf(it->second);
  return true;
}

FileInfo MemoryIo::InfoOf(const File& file) {
  FileInfo info;
  info.file = file.id;
  info.mode = file.mode;
  info.owner = file.owner;
  info.group = file.group;
  info.links = file.links;
  info.stamp = file.stamp;
  // Taken from the bytes, since writing does not update the size kept in the stamp.
  info.stamp.size = static_cast<int64_t>(file.bytes.size());
  return info;
}

MemoryIo::File& MemoryIo::Entry(const std::string& path) {
  File& file = files[path];
  // An id of 0 marks an entry just made by the lookup, or one put into `files` directly; it gets
  // its number the first time it comes through here.
  if (file.id == 0) file.id = nextId_++;
  return file;
}

bool MemoryIo::DirectoryMissing(const std::string& path) const {
  auto slash = path.rfind('/');
  // A name without a slash, or directly under the root, needs no directory entry. For "a/b/c" only
  // "a/b" is looked up, not "a".
  if (slash == std::string::npos || slash == 0) return false;
  auto dir = files.find(path.substr(0, slash));
  return dir == files.end() || !dir->second.directory;
}

FileHandle& MemoryIo::StandardInput() {
  // Made once and kept, so a later conversion reads on from where the last one stopped. Without a
  // "<stdin>" entry the lookup makes an empty one, and the input ends at once.
  if (!stdin_) stdin_ = std::make_unique<MemoryFile>(files["<stdin>"], false, false, false);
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
