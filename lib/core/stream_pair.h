// Opening and closing a converter's source and destination, with the same-file backup.
//
// A missing (null or empty) source path means standard input, a missing destination path
// standard output. When the destination is the source (the same string, or another path to the
// same file), the source is first copied to its backup name (extension replaced by ".bak", or
// ".bak" appended), the copy keeps the source's last-write time, and the conversion reads the copy.
#pragma once

#include <memory>

#include "core/io.h"
#include "core/stream.h"

namespace morvane {

enum class OpenKind {
  OpenText,          // source read as text, destination written as text
  OpenTextToBinary,  // source read as text, destination written as binary
  OpenBinary,        // both binary
};

struct StreamPair {
  InStream in;
  OutStream out;
  std::unique_ptr<FileHandle> sourceFile;       // null when the source is standard input
  std::unique_ptr<FileHandle> destinationFile;  // null when the destination is standard output
};

// Opens both streams; 1 with ResultOk, or 0 with ResultSourceOpen / ResultDestinationOpen. On
// failure no stream of the pair is left open.
int OpenStreamPair(const char* source, const char* destination, OpenKind kind, StreamPair& pair);

// Closes the source, then the destination; standard streams are flushed and stay open. Returns
// ResultOk, or ResultSourceOpen after a read error, or ResultDestinationOpen after a failed
// write, flush or close.
int32_t CloseStreamPair(StreamPair& pair);

// The longest source path that has a backup name in a 256-byte buffer.
inline constexpr size_t kMaxBackupSourcePath = 251;

// Rewrites `path` (a buffer of at least strlen(path) + 5 bytes) into its backup name.
void MakeBackupName(char* path);

// Copies `source` to `backup` and gives the copy the source's last-write time. Records ResultOk,
// ResultSourceOpen or ResultDestinationOpen; returns 1 on success, else 0.
int MakeBackup(const char* source, const char* backup);

// Read or set a file's times through the backend; record ResultSourceOpen (read) or
// ResultDestinationOpen (write) on failure, ResultOk on success, and return 1 or 0.
int ReadFileStamp(const char* path, FileStamp& stamp);
int WriteFileStamp(const char* path, const FileStamp& stamp);

}  // namespace morvane
