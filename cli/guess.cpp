/*
 * Reads a window from the start of a file or of standard input, passes it to the detector and
 * prints the names of what was found. Bytes past the window do not affect the answer. DetectFile
 * also serves the message code, which reads a source again to name its code set.
 */
#include "guess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace morvane::cli {
namespace {

// Reads the first kDetectWindow bytes of `stream` into `buffer`; returns how many, or -1 with
// errno set after a read error.
ptrdiff_t ReadWindow(std::FILE* stream, std::vector<Byte>& buffer) {
  size_t got = 0;
  while (got < buffer.size()) {
    // A short count does not end the loop; a full buffer or a count of zero does, and ferror then
    // tells a read error from the end of the file.
    size_t n = std::fread(buffer.data() + got, 1, buffer.size() - got, stream);
    if (n == 0) break;
    got += n;
  }
  if (std::ferror(stream)) return -1;
  return static_cast<ptrdiff_t>(got);
}

}  // namespace

bool DetectFile(const std::string& path, Detection& found, int& error) {
  bool standardInput = path == "-";
  errno = 0;
  std::FILE* stream = standardInput ? stdin : std::fopen(path.c_str(), "rb");
#ifdef _WIN32
  if (standardInput) _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::vector<Byte> buffer(kDetectWindow);
  ptrdiff_t got = stream ? ReadWindow(stream, buffer) : -1;
  // Saved before fclose, which may change errno. EIO stands in when errno is still 0. The value is
  // set on success too, so it has meaning only with a false return.
  error = errno != 0 ? errno : EIO;
  if (stream && !standardInput) std::fclose(stream);
  if (got < 0) return false;
  found = DetectCodeSet(buffer.data(), static_cast<size_t>(got));
  return true;
}

const char* CodeSetTitle(CodeSet codeSet) {
  switch (codeSet) {
    case CodeSet::ShiftJis:
      return "Shift_JIS";
    case CodeSet::EucJp:
      return "EUC-JP";
    case CodeSet::Iso2022Jp:
      return "ISO-2022-JP";
    case CodeSet::Utf16Le:
    case CodeSet::Utf16Be:
      return "UTF-16";
    case CodeSet::Binary:
      return "binary";
    case CodeSet::Ascii:
    case CodeSet::Utf8:
    case CodeSet::Utf8Bom:
      break;
  }
  return "UTF-8";
}

int64_t GuessFiles(const std::vector<SourceFile>& files) {
  int64_t failed = 0;
  for (const SourceFile& file : files) {
    std::string name = file.path == "-" ? "standard input" : file.path;
    Detection found;
    int error = 0;
    if (!DetectFile(file.path, found, error)) {
      ++failed;
      // Keeps the error line behind the results already printed when both streams go to one place.
      std::fflush(stdout);
      std::fprintf(stderr, "morvane: cannot read '%s': %s\n", name.c_str(), std::strerror(error));
      continue;
    }
    std::printf("%s: %s, %s\n", name.c_str(), CodeSetName(found.codeSet),
                LineEndsName(found.lineEnds));
  }
  std::fflush(stdout);
  return failed;
}

}  // namespace morvane::cli
