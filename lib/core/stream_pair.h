// Opening and closing a converter's source and destination, with conversion in place.
//
// A missing (null or empty) source path means standard input, a missing destination path
// standard output. When the destination is the source (the same string, or another path to the
// same file), the conversion runs in place, so that no state of a crash or a failure loses the
// old bytes:
//   1. The source is opened once, for reading and writing, and locked exclusively for the whole
//      call; a source that another call holds fails at once with ResultSourceBusy.
//   2. The old bytes are kept under a new name in the backup's directory. Where the file system
//      has hard links the source itself gets that name once its bytes are flushed to the disk: it
//      is the same file, with the same permissions, owner and last-write time, and no copy is
//      made. Elsewhere (and for a source with several links) the old bytes are copied to a new
//      file created exclusively, given the source's permissions and last-write time and flushed to
//      the disk, and renamed onto the backup name at once.
//   3. The conversion reads the locked source and writes a new file in the directory where the
//      source really is (symbolic links resolved). Only when it succeeded is that file flushed and
//      given the source's permissions; then the source's second name is renamed onto the backup
//      name (extension replaced by ".bak", or ".bak" appended; a link of that name is replaced,
//      never written through), the backup's directory is flushed, and the new file is renamed
//      onto the source. Otherwise the new names are removed and the source stays as it was. A
//      source with several hard links is instead rewritten in place from that file, once the copy
//      is on the disk, so that every name still shows it.
// Without keepBackup no backup is kept; a source with several links still gets a flushed copy
// while it is rewritten, removed afterwards (or left as the backup if the rewrite failed). A
// backup that is the source's one other name (what a run stopped between its two renames leaves)
// already holds the old bytes and is kept as it is. A run killed while it converts leaves its new
// names behind (".morvane-*.tmp"): the new text, and the source's second name, with which the
// source has two names and is rewritten in place by its next conversion.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/io.h"
#include "core/stream.h"

namespace morvane {

enum class OpenKind {
  OpenText,          // source read as text, destination written as text
  OpenTextToBinary,  // source read as text, destination written as binary
  // Source read as text; the converter writes the destination's text with CR LF line ends
  // already, so it goes on as binary, but to a standard stream that keeps its own mode (and so
  // ends lines itself) each CR LF goes on as LF.
  OpenTextAsCrLf,
  OpenBinary,  // both binary
};

// The files of a conversion in place, beside the pair's streams.
struct InPlaceFiles {
  std::string target;    // where the source really is: what the new text replaces
  std::string pending;   // the new file that receives the converted text
  std::string scratch;   // a copy of the old bytes made only for a rewrite in place
  std::string linked;    // the source's second name, renamed onto the backup's at the end
  std::string backup;    // the backup's name
  FileInfo source;       // the source as it was when locked
  bool rewrite = false;  // several links: the new text is copied over the old bytes
  bool kept = false;     // the old bytes have a name of their own in the backup's directory
};

struct StreamPair {
  StreamPair() = default;
  StreamPair(const StreamPair&) = delete;
  StreamPair& operator=(const StreamPair&) = delete;
  // A pair left unclosed (a conversion ended by an exception) removes its new files.
  ~StreamPair();

  InStream in;
  OutStream out;
  std::unique_ptr<FileHandle> sourceFile;       // null when the source is standard input
  std::unique_ptr<FileHandle> destinationFile;  // null when the destination is standard output
  const char* sourcePath = "";                  // the paths as the call named them
  const char* destinationPath = "";
  std::unique_ptr<InPlaceFiles> inPlace;  // only for a conversion in place
};

// Opens both streams; 1 with ResultOk, or 0 with ResultSourceOpen, ResultSourceBusy or
// ResultDestinationOpen, the failed file named in CurrentDetails(). On failure no stream of the
// pair is left open and no file is left changed.
int OpenStreamPair(const char* source, const char* destination, OpenKind kind, StreamPair& pair);

// Closes the source, then the destination; standard streams are flushed and stay open. In a
// conversion in place the converted text is put in place here, unless the conversion failed.
// Returns ResultOk, or ResultSourceOpen after a read error, or ResultDestinationOpen after a failed
// write, flush, close or rename, or the failure (-21 and below) that the converter recorded
// before closing, such as ResultNoMemory.
int32_t CloseStreamPair(StreamPair& pair);

// Rewrites `path` (a buffer of at least strlen(path) + 5 bytes) into its backup name: the last
// '.' after the last '\\' or '/' and what follows it become ".bak", else ".bak" is appended. The
// name is walked by characters, `isLeadByte` telling the first byte of a two-byte character
// (null: every byte is a character; by default the system code page's), so a trail byte 0x5C is
// never taken for a '\\'.
void MakeBackupName(char* path, LeadByteTest isLeadByte = SystemLeadByte);
std::string BackupNameOf(std::string_view path, LeadByteTest isLeadByte = SystemLeadByte);

// Read or set a file's times through the backend; record ResultSourceOpen (read) or
// ResultDestinationOpen (write) on failure, ResultOk on success, and return 1 or 0.
int ReadFileStamp(const char* path, FileStamp& stamp);
int WriteFileStamp(const char* path, const FileStamp& stamp);

}  // namespace morvane
