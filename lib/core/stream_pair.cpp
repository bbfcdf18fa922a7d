// Opening and closing stream pairs, and conversion in place: lock, backup, new file, replacement.
//
// The in-place conversion reads the locked source itself, not the backup: the source is the one
// file whose identity was checked and locked, it is never changed before the new text is
// complete, and the backup's name is open to others (a link put there between the rename and a
// second open would be read). The backup is only written, flushed and renamed.
#include "core/stream_pair.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/line_loop.h"

namespace morvane {
namespace {

bool Given(const char* path) {
  return path != nullptr && path[0] != '\0';
}

// Records `code` with the system error behind it and the file it was on; returns 0.
int FailOn(int32_t code, int error, FailedFile file, std::string_view path,
           bool duringTransfer = false) {
  SetLastSystemError(error, duringTransfer);
  CallDetails& details = CurrentDetails();
  details.file = file;
  details.path = path;
  return SetResult(code);
}

// Where the name of `path` begins (after its last separator) and its last '.' after that
// (npos when none), walking by characters so that a trail byte is never taken for either.
struct NameParts {
  size_t nameStart = 0;
  size_t dot = std::string_view::npos;
};

NameParts SplitName(std::string_view path, LeadByteTest isLeadByte, std::string_view separators) {
  NameParts parts;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (isLeadByte != nullptr && isLeadByte(c) && i + 1 < path.size()) {
      ++i;  // the trail byte belongs to this character
    } else if (separators.find(static_cast<char>(c)) != std::string_view::npos) {
      parts.nameStart = i + 1;
      parts.dot = std::string_view::npos;
    } else if (c == '.') {
      parts.dot = i;
    }
  }
  return parts;
}

// The directory part of `path` with its separator, "" for a name in the current directory: the
// separators of this platform (on Windows '\\', '/' and a drive's ':').
std::string_view DirectoryOf(std::string_view path) {
#ifdef _WIN32
  return path.substr(0, SplitName(path, SystemLeadByte, "\\/:").nameStart);
#else
  return path.substr(0, SplitName(path, nullptr, "/").nameStart);
#endif
}

// ".morvane-" 12 hex digits ".tmp"
constexpr size_t kNewNameLength = 9 + 12 + 4;

// A name in the directory of `near` that no file had when it was drawn.
std::string NewNameBeside(std::string_view near) {
  thread_local uint64_t state = [] {
    uint64_t seed =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      seed ^= (static_cast<uint64_t>(device()) << 32) | device();
    } catch (...) {
      // The clock alone then: a name taken is only tried again.
    }
    return seed ^ reinterpret_cast<uintptr_t>(&seed);
  }();
  state = state * 6364136223846793005u + 1442695040888963407u;
  char name[kNewNameLength + 1];
  std::snprintf(name, sizeof name, ".morvane-%012" PRIx64 ".tmp", state >> 16);
  std::string path(DirectoryOf(near));
  path += name;
  return path;
}

// Makes a new name beside `near` with `make`, which fails with EEXIST when the name is taken;
// `path` receives the name, or "" when none was made.
template <class Make>
bool MakeBeside(std::string_view near, std::string& path, int& error, Make&& make) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    path = NewNameBeside(near);
    if (make(path.c_str())) return true;
    if (error != EEXIST) break;
  }
  path.clear();
  return false;
}

// A new file in the directory of `near`, created exclusively; `path` receives its name.
std::unique_ptr<FileHandle> CreateBeside(IoBackend& io, std::string_view near, std::string& path,
                                         int& error) {
  std::unique_ptr<FileHandle> file;
  MakeBeside(near, path, error, [&](const char* name) {
    file = io.CreateNew(name, error);
    return file != nullptr;
  });
  return file;
}

// True when a new file beside `path` and `path` itself fit the platform's paths.
bool FitsBeside(IoBackend& io, std::string_view path) {
  return path.size() <= io.PathLimit() &&
         DirectoryOf(path).size() + kNewNameLength <= io.PathLimit();
}

enum class CopyFailure { None, Reading, Writing };

// Copies what is left of `from` into `to` through a work area of the call.
CopyFailure CopyAll(FileHandle& from, FileHandle& to, int& error) {
  constexpr size_t kBlock = 64 * 1024;
  Byte* block = OutputArea(kBlock, AreaInput);
  for (;;) {
    ptrdiff_t n = from.Read(block, kBlock);
    if (n == 0) return CopyFailure::None;
    if (n < 0) {
      error = from.Error();
      return CopyFailure::Reading;
    }
    if (!to.Write(block, static_cast<size_t>(n))) {
      error = to.Error();
      return CopyFailure::Writing;
    }
  }
}

void RemoveQuietly(IoBackend& io, std::string& path) {
  int error = 0;
  if (!path.empty()) io.Remove(path.c_str(), error);
  path.clear();
}

// Gives the locked source a second name beside the backup once its bytes are on the disk: the
// backup without a copy, the same file and so the same permissions, owner and times. The name is
// renamed onto the backup's just before the new text replaces the source. False, with
// nothing left made, where the file system has no hard links or the link is not to the locked
// file (another file was put at the source's real path): the old bytes are copied then.
// Its bytes are flushed to the disk here, long before the source's name can move to the new text;
// the new name itself reaches the disk with the backup's directory (ReplaceSource).
bool LinkOldBytes(IoBackend& io, StreamPair& pair) {
  InPlaceFiles& files = *pair.inPlace;
  int error = 0;
  if (!MakeBeside(files.backup, files.linked, error,
                  [&](const char* name) { return io.Link(files.target.c_str(), name, error); }))
    return false;
  FileInfo linked;
  if (io.PathInfo(files.linked.c_str(), linked, error) && linked.device == files.source.device &&
      linked.file == files.source.file && pair.sourceFile->SyncData())
    return true;
  RemoveQuietly(io, files.linked);
  return false;
}

// Writes the old bytes of the locked source to a new file beside the backup, with the source's
// permissions and last-write time, flushed; renamed onto the backup name when `keep`, else left
// as the pair's scratch copy. The source is rewound for the conversion. The rename goes to the
// disk with the directory before the source is changed or replaced (ReplaceSource).
int CopyOldBytes(IoBackend& io, StreamPair& pair, bool keep) {
  InPlaceFiles& files = *pair.inPlace;
  int error = 0;
  std::unique_ptr<FileHandle> copy = CreateBeside(io, files.backup, files.scratch, error);
  if (!copy) return FailOn(ResultDestinationOpen, error, FailedFile::Backup, files.backup);
  switch (CopyAll(*pair.sourceFile, *copy, error)) {
    case CopyFailure::Reading:
      return FailOn(ResultSourceOpen, error, FailedFile::Source, pair.sourcePath, true);
    case CopyFailure::Writing:
      return FailOn(ResultDestinationOpen, error, FailedFile::Backup, files.backup, true);
    case CopyFailure::None:
      break;
  }
  bool made = copy->TakePermissions(files.source);
  // A last-write time that cannot be set is no failure: the copy keeps the one it has.
  if (made) copy->SetLastWrite(files.source.stamp.lastWrite);
  made = made && copy->Sync() && copy->Close();
  if (!made)
    return FailOn(ResultDestinationOpen, copy->Error(), FailedFile::Backup, files.backup, true);
  copy.reset();
  if (keep) {
    if (!io.Rename(files.scratch.c_str(), files.backup.c_str(), error))
      return FailOn(ResultDestinationOpen, error, FailedFile::Backup, files.backup);
    files.scratch.clear();
  }
  if (!pair.sourceFile->Rewind())
    return FailOn(ResultSourceOpen, pair.sourceFile->Error(), FailedFile::Source, pair.sourcePath);
  return 1;
}

// A conversion in place up to the conversion itself: see the header. Anything it made is removed
// again by the pair when it fails.
int OpenInPlace(IoBackend& io, StreamPair& pair) {
  const char* source = pair.sourcePath;
  const bool keepBackup = CurrentOptions().keepBackup;
  pair.inPlace = std::make_unique<InPlaceFiles>();
  InPlaceFiles& files = *pair.inPlace;
  files.backup = BackupNameOf(source, SystemLeadByte);
  // A backup that would be the source's own name would replace it. A backup that is another name
  // of the source (as a run stopped between its backup and its replacement leaves it) already
  // holds the old bytes, if that is the source's only other name.
  const bool backupIsSource = keepBackup && io.SameFile(source, files.backup.c_str());
  if (keepBackup && files.backup == source)
    return FailOn(ResultDestinationOpen, EEXIST, FailedFile::Backup, files.backup);
  if (!FitsBeside(io, files.backup))
    return FailOn(ResultSourceOpen, ENAMETOOLONG, FailedFile::Backup, files.backup);

  int error = 0;
  pair.sourceFile = io.OpenUpdate(source, error);
  if (!pair.sourceFile)
    return FailOn(ResultDestinationOpen, error, FailedFile::Destination, pair.destinationPath);
  if (!pair.sourceFile->TryLock()) {
    error = pair.sourceFile->Error();
    return FailOn(error == EWOULDBLOCK ? ResultSourceBusy : ResultSourceOpen, error,
                  FailedFile::Source, source);
  }
  // Locked, the file must still be the one the name shows: else another call has just put its
  // converted text in place of what this call opened.
  FileInfo named;
  if (!pair.sourceFile->Info(files.source))
    return FailOn(ResultSourceOpen, pair.sourceFile->Error(), FailedFile::Source, source);
  if (!io.PathInfo(source, named, error) || named.device != files.source.device ||
      named.file != files.source.file)
    return FailOn(ResultSourceBusy, EWOULDBLOCK, FailedFile::Source, source);
  if (!io.RealPath(source, files.target, error))
    return FailOn(ResultSourceOpen, error, FailedFile::Source, source);
  if (!FitsBeside(io, files.target))
    return FailOn(ResultSourceOpen, ENAMETOOLONG, FailedFile::Source, source);

  if (backupIsSource) {
    if (files.source.links != 2)
      return FailOn(ResultDestinationOpen, EEXIST, FailedFile::Backup, files.backup);
    if (!pair.sourceFile->Sync())
      return FailOn(ResultSourceOpen, pair.sourceFile->Error(), FailedFile::Source, source);
    files.kept = true;
  } else {
    // A file with several links is rewritten in place at the end: its old bytes must be on the
    // disk first, kept as the backup or not. Otherwise the source itself becomes the backup when
    // the file system can give it a second name, else a copy does.
    files.rewrite = files.source.links > 1;
    const bool linked = keepBackup && !files.rewrite && LinkOldBytes(io, pair);
    if (!linked && (keepBackup || files.rewrite) && CopyOldBytes(io, pair, keepBackup) != 1)
      return 0;
    files.kept = keepBackup || files.rewrite;
  }

  pair.destinationFile = CreateBeside(io, files.target, files.pending, error);
  if (!pair.destinationFile)
    return FailOn(ResultDestinationOpen, error, FailedFile::Destination, pair.destinationPath);
  return 1;
}

// Removes what the conversion in place made and closes its files; the source is left as it is.
void AbandonInPlace(IoBackend& io, StreamPair& pair) {
  pair.in.Detach();
  pair.out.Detach();
  pair.destinationFile.reset();
  pair.sourceFile.reset();
  if (pair.inPlace) {
    RemoveQuietly(io, pair.inPlace->pending);
    RemoveQuietly(io, pair.inPlace->scratch);
    RemoveQuietly(io, pair.inPlace->linked);
  }
}

// Puts the closed, flushed new file in place of the source. Returns ResultOk or records the
// failure and returns ResultDestinationOpen.
//
// The backup's name (or the scratch copy's, in the same directory) reaches the disk first, so that
// no crash finds neither the old bytes nor the new text. The rename that replaces the source is
// left to the system's next flush: a crash before it finds the source as it was, with its backup
// (which may then be the source's other name, see OpenInPlace).
int32_t ReplaceSource(IoBackend& io, StreamPair& pair) {
  InPlaceFiles& files = *pair.inPlace;
  int error = 0;
  // The source's second name becomes the backup: a link of that name is replaced, not followed.
  const bool linked = !files.linked.empty();
  if (linked) {
    if (!io.Rename(files.linked.c_str(), files.backup.c_str(), error)) {
      FailOn(ResultDestinationOpen, error, FailedFile::Backup, files.backup);
      return ResultDestinationOpen;
    }
    files.linked.clear();
  }
  if (files.kept) io.SyncDirectoryOf(files.backup.c_str());
  if (!files.rewrite) {
    if (!io.ReplacesOpenFiles()) pair.sourceFile.reset();
    if (!io.Rename(files.pending.c_str(), files.target.c_str(), error)) {
      FailOn(ResultDestinationOpen, error, FailedFile::Destination, pair.destinationPath);
      // A backup that is still the source's other name would change with it from now on.
      int ignored = 0;
      if (linked) io.Remove(files.backup.c_str(), ignored);
      return ResultDestinationOpen;
    }
    files.pending.clear();
    return ResultOk;
  }
  // Every name of the file must show the new text: copy it over the old bytes, which are on the
  // disk (the backup, or the scratch copy that stays when this fails).
  std::unique_ptr<FileHandle> text = io.OpenRead(files.pending.c_str(), error);
  CopyFailure failure = CopyFailure::Reading;
  if (text) {
    failure = pair.sourceFile->Truncate() ? CopyAll(*text, *pair.sourceFile, error)
                                          : CopyFailure::Writing;
    if (failure == CopyFailure::None && !pair.sourceFile->Sync()) failure = CopyFailure::Writing;
    if (failure == CopyFailure::Writing) error = pair.sourceFile->Error();
  }
  text.reset();
  if (failure != CopyFailure::None) {
    FailOn(ResultDestinationOpen, error, FailedFile::Destination, pair.destinationPath, true);
    // A scratch copy is now the only copy of the old bytes: it stays, under the backup's name
    // where that is not the source's own.
    if (!files.scratch.empty() && files.backup != pair.sourcePath &&
        !io.SameFile(pair.sourcePath, files.backup.c_str()))
      io.Rename(files.scratch.c_str(), files.backup.c_str(), error);
    files.scratch.clear();
    return ResultDestinationOpen;
  }
  RemoveQuietly(io, files.pending);
  RemoveQuietly(io, files.scratch);
  return ResultOk;
}

}  // namespace

StreamPair::~StreamPair() {
  out.Detach();  // before the destination closes: a write may still be going on
  if (inPlace) AbandonInPlace(CurrentIo(), *this);
}

std::string BackupNameOf(std::string_view path, LeadByteTest isLeadByte) {
  NameParts parts = SplitName(path, isLeadByte, "\\/");
  std::string backup(path.substr(0, parts.dot == std::string_view::npos ? path.size() : parts.dot));
  backup += ".bak";
  return backup;
}

void MakeBackupName(char* path, LeadByteTest isLeadByte) {
  std::string backup = BackupNameOf(path, isLeadByte);
  std::memcpy(path, backup.c_str(), backup.size() + 1);
}

int ReadFileStamp(const char* path, FileStamp& stamp) {
  int error = 0;
  if (!CurrentIo().ReadStamp(path, stamp, error))
    return FailOn(ResultSourceOpen, error, FailedFile::Source, path);
  return SetResult(ResultOk);
}

int WriteFileStamp(const char* path, const FileStamp& stamp) {
  int error = 0;
  if (!CurrentIo().WriteStamp(path, stamp, error))
    return FailOn(ResultDestinationOpen, error, FailedFile::Destination, path);
  return SetResult(ResultOk);
}

int OpenStreamPair(const char* source, const char* destination, OpenKind kind, StreamPair& pair) {
  IoBackend& io = CurrentIo();
  SetLastSystemError(0);
  CurrentDetails().file = FailedFile::None;
  CurrentDetails().path.clear();
  const bool textIn = kind != OpenKind::OpenBinary;
  const bool textOut = kind == OpenKind::OpenText;
  pair.sourcePath = Given(source) ? source : "";
  pair.destinationPath = Given(destination) ? destination : "";
  int error = 0;

  if (Given(source)) {
    pair.sourceFile = io.OpenRead(source, error);
    if (!pair.sourceFile) return FailOn(ResultSourceOpen, error, FailedFile::Source, source);
  }

  if (Given(destination)) {
    // The destination is the source when the strings are equal or when both name one file: then
    // the conversion runs in place, and the source is never emptied before it is read.
    if (Given(source) &&
        (std::strcmp(source, destination) == 0 || io.SameFile(source, destination))) {
      pair.sourceFile->Close();
      pair.sourceFile.reset();
      if (OpenInPlace(io, pair) != 1) {
        AbandonInPlace(io, pair);
        pair.inPlace.reset();
        return 0;
      }
    } else {
      pair.destinationFile = io.OpenWrite(destination, error);
      if (!pair.destinationFile) {
        if (pair.sourceFile) pair.sourceFile->Close();
        pair.sourceFile.reset();
        return FailOn(ResultDestinationOpen, error, FailedFile::Destination, destination);
      }
    }
  }

  const bool ownMode = io.StandardStreamsKeepTheirMode();
  if (pair.sourceFile)
    pair.in.Attach(pair.sourceFile.get(), textIn);
  else
    pair.in.Attach(&io.StandardInput(), textIn && !ownMode);
  if (pair.destinationFile)
    pair.out.Attach(pair.destinationFile.get(), textOut);
  else
    pair.out.Attach(&io.StandardOutput(), textOut && !ownMode,
                    kind == OpenKind::OpenTextAsCrLf && ownMode);
  return SetResult(ResultOk);
}

int32_t CloseStreamPair(StreamPair& pair) {
  IoBackend& io = CurrentIo();
  // A failure the converter recorded (no memory) fails the call, whatever the streams did.
  const int32_t recorded = CurrentResult() <= ResultSourceOpen ? CurrentResult() : ResultOk;
  int32_t code = ResultOk;
  int error = 0;
  FailedFile failed = FailedFile::None;
  if (pair.in.failed()) {
    code = ResultSourceOpen;
    error = pair.in.error();
    failed = FailedFile::Source;
  }
  // In a conversion in place the source stays open and locked until the new text is in place.
  if (pair.sourceFile && !pair.inPlace) pair.sourceFile->Close();
  pair.in.Detach();
  bool written = pair.out.Flush();
  if (!written) error = pair.out.error();
  // The new text of a conversion in place goes to the disk with the source's permissions before it
  // may replace anything; a text that will not replace anything needs neither.
  const bool replace = pair.inPlace && written && code == ResultOk && recorded == ResultOk;
  if (replace && (!pair.destinationFile->TakePermissions(pair.inPlace->source) ||
                  !pair.destinationFile->Sync())) {
    written = false;
    error = pair.destinationFile->Error();
  }
  if (pair.destinationFile && !pair.destinationFile->Close() && written) {
    written = false;
    error = pair.destinationFile->Error();
  }
  pair.out.Detach();
  pair.destinationFile.reset();
  if (!written) {
    code = ResultDestinationOpen;
    failed = FailedFile::Destination;
  }
  if (code != ResultOk) {
    FailOn(code, error, failed,
           failed == FailedFile::Source ? pair.sourcePath : pair.destinationPath, true);
  } else if (recorded != ResultOk) {
    code = recorded;
  } else {
    SetLastSystemError(0, true);
  }
  if (pair.inPlace) {
    if (code == ResultOk) code = ReplaceSource(io, pair);
    AbandonInPlace(io, pair);  // removes only what was not put in place
    pair.inPlace.reset();
  }
  pair.sourceFile.reset();
  return code;
}

}  // namespace morvane
