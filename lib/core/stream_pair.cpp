// Opening and closing stream pairs, and the same-file backup.
#include "core/stream_pair.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace morvane {
namespace {

bool Given(const char* path) {
  return path != nullptr && path[0] != '\0';
}

int FailWith(int32_t code, int error) {
  SetLastSystemError(error);
  return SetResult(code);
}

}  // namespace

void MakeBackupName(char* path) {
  size_t length = std::strlen(path);
  size_t i = length;
  while (i > 0) {
    char c = path[i - 1];
    if (c == '\\' || c == '/' || c == '.') break;
    --i;
  }
  // i is one past the byte where the walk stopped, or 0 at the first byte of the path
  if (i > 0 && path[i - 1] == '.') {
    std::memcpy(path + i - 1, ".bak", 5);
  } else {
    std::memcpy(path + length, ".bak", 5);
  }
}

int ReadFileStamp(const char* path, FileStamp& stamp) {
  int error = 0;
  if (!CurrentIo().ReadStamp(path, stamp, error)) return FailWith(ResultSourceOpen, error);
  return SetResult(ResultOk);
}

int WriteFileStamp(const char* path, const FileStamp& stamp) {
  int error = 0;
  if (!CurrentIo().WriteStamp(path, stamp, error)) return FailWith(ResultDestinationOpen, error);
  return SetResult(ResultOk);
}

int MakeBackup(const char* source, const char* backup) {
  IoBackend& io = CurrentIo();
  FileStamp stamp;
  bool haveStamp = ReadFileStamp(source, stamp) == 1;
  int error = 0;
  std::unique_ptr<FileHandle> in = io.OpenRead(source, error);
  if (!in) return FailWith(ResultSourceOpen, error);
  std::unique_ptr<FileHandle> out = io.OpenWrite(backup, error);
  if (!out) {
    in->Close();
    return FailWith(ResultDestinationOpen, error);
  }
  // A larger block than the classic 512 bytes: the copy is the same, with fewer calls. One per
  // thread: backups made at once on several threads must not share it.
  static thread_local Byte block[64 * 1024];
  for (;;) {
    ptrdiff_t n = in->Read(block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      error = in->Error();
      in->Close();
      out->Close();
      return FailWith(ResultSourceOpen, error);
    }
    if (!out->Write(block, static_cast<size_t>(n))) {
      error = out->Error();
      in->Close();
      out->Close();
      return FailWith(ResultDestinationOpen, error);
    }
  }
  in->Close();
  if (!out->Close()) return FailWith(ResultDestinationOpen, out->Error());
  if (haveStamp) WriteFileStamp(backup, stamp);  // a failure here is not reported
  return SetResult(ResultOk);
}

int OpenStreamPair(const char* source, const char* destination, OpenKind kind, StreamPair& pair) {
  IoBackend& io = CurrentIo();
  SetLastSystemError(0);
  const bool textIn = kind != OpenKind::OpenBinary;
  const bool textOut = kind == OpenKind::OpenText;
  int error = 0;

  if (Given(source)) {
    pair.sourceFile = io.OpenRead(source, error);
    if (!pair.sourceFile) return FailWith(ResultSourceOpen, error);
  }

  if (Given(destination)) {
    // The destination is the source when the strings are equal or when both name one file: then
    // the source is read from its backup, so it is never emptied before it is read.
    if (Given(source) &&
        (std::strcmp(source, destination) == 0 || io.SameFile(source, destination))) {
      pair.sourceFile->Close();
      pair.sourceFile.reset();
      size_t length = std::strlen(source);
      if (length > kMaxBackupSourcePath) return FailWith(ResultSourceOpen, ENAMETOOLONG);
      char backup[kMaxBackupSourcePath + 5];
      std::memcpy(backup, source, length + 1);
      MakeBackupName(backup);
      // A backup that would be the source itself would empty it.
      if (std::strcmp(backup, source) == 0 || io.SameFile(source, backup))
        return FailWith(ResultDestinationOpen, EEXIST);
      if (MakeBackup(source, backup) != 1) return 0;
      pair.sourceFile = io.OpenRead(backup, error);
      if (!pair.sourceFile) return FailWith(ResultSourceOpen, error);
    }
    pair.destinationFile = io.OpenWrite(destination, error);
    if (!pair.destinationFile) {
      if (pair.sourceFile) pair.sourceFile->Close();
      pair.sourceFile.reset();
      return FailWith(ResultDestinationOpen, error);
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
    pair.out.Attach(&io.StandardOutput(), textOut && !ownMode);
  return SetResult(ResultOk);
}

int32_t CloseStreamPair(StreamPair& pair) {
  int32_t code = ResultOk;
  int error = 0;
  if (pair.in.failed()) {
    code = ResultSourceOpen;
    error = pair.in.error();
  }
  if (pair.sourceFile) pair.sourceFile->Close();
  pair.in.Detach();
  bool written = pair.out.Flush();
  if (!written) error = pair.out.error();
  if (pair.destinationFile && !pair.destinationFile->Close() && written) {
    written = false;
    error = pair.destinationFile->Error();
  }
  pair.out.Detach();
  pair.sourceFile.reset();
  pair.destinationFile.reset();
  if (!written) code = ResultDestinationOpen;
  SetLastSystemError(error, true);
  return code;
}

}  // namespace morvane
