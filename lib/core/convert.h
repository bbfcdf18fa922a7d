// The library's internal entry: one conversion with options, and what it met on the way. The C
// entry point Zul_TxCvt is ConvertFile with the default options; the command-line tool calls
// ConvertFile itself to learn which file failed and what the UTF-8 modes replaced.
//
// Every call keeps its state (work areas, carried states, result, details) in a context of its
// own, so calls on different threads run at the same time and never meet.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace morvane {

struct ConvertOptions {
  bool keepBackup = true;                     // a same-file conversion keeps SOURCE.bak
  std::atomic<int64_t>* bytesRead = nullptr;  // when set, counts the source bytes read so far
  // Line workers that can take several lines in one call get them so; false calls every worker
  // once a line, which must write the same bytes (the tests compare the two).
  bool lineBlocks = true;
  // A destination is written on a thread of its own while the converter fills the next buffer,
  // where the process may run on more than one processor; false writes each buffer before the
  // converter goes on. The bytes written are the same.
  bool writeBehind = true;
};

// What a UTF-8 conversion met that the tool reports; all zero when nothing.
struct CodingReport {
  int64_t count = 0;       // U+FFFD written in all, or 1 when a character had no code
  int64_t line = 0;        // of the first: line from 1,
  int64_t column = 0;      //   column in characters from 1,
  int64_t offset = 0;      //   byte offset in the source from 0
  int32_t length = 0;      // source bytes of the first invalid sequence
  char32_t character = 0;  // the character that had no code (strict encoders)
};

// The file a failure was on, for messages ("cannot create backup 'f.bak': Is a directory").
enum class FailedFile { None, Source, Destination, Backup };

struct CallDetails {
  int32_t result = 0;           // the result code (what Zul_GetError returns)
  int systemError = 0;          // the errno value behind a failure, 0 when there was none
  bool duringTransfer = false;  // while reading or writing, rather than while opening
  FailedFile file = FailedFile::None;
  std::string path;  // the path of that file, as the call named it
  CodingReport coding;
};

// Runs one conversion, like Zul_TxCvt, and copies what it met into `details` when given.
// Returns the converter's result: 1 on success, the mode's failure value (0 or -1) otherwise.
int32_t ConvertFile(const char* source, const char* destination, int32_t mode,
                    const ConvertOptions& options = {}, CallDetails* details = nullptr);

// Inside a running call, the call's options and details. Outside one (a worker called by a
// test), a context of the calling thread, which also keeps the details of its last call.
const ConvertOptions& CurrentOptions();
CallDetails& CurrentDetails();

}  // namespace morvane
