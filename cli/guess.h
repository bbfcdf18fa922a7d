// --guess: the code set and line ends of each file, as the detector of lib/unicode names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_list.h"
#include "unicode/detect.h"

namespace morvane::cli {

// Guesses the code set and line ends of the first bytes of `path` ("-": standard input, whose
// bytes are then used up). False with the errno value in `error` when it cannot be read.
bool DetectFile(const std::string& path, Detection& found, int& error);

// What a message calls a code set: "Shift_JIS", "EUC-JP", "ISO-2022-JP", "UTF-8", "UTF-16" or
// "binary".
const char* CodeSetTitle(CodeSet codeSet);

// Prints "old.txt: shift_jis, crlf" on standard output for each file ("-": standard input);
// a file that cannot be read gets a line on standard error instead. Returns how many could not
// be read.
int64_t GuessFiles(const std::vector<SourceFile>& files);

}  // namespace morvane::cli
