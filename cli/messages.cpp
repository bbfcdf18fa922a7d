/*
 * Turns a mode argument into a row of the mode table, and the outcome of a conversion into text. A
 * failure is worded by its result code first, then by the file it concerns, and last by the mode's
 * name with the general text of the result. Coding messages start with a place and name a code
 * set, taken from the mode number or, for mode 514, from a second look at the source. Nothing is
 * printed here; RunBatch hands the strings to the meter.
 */
#include "messages.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/result.h"
#include "guess.h"

namespace morvane::cli {
namespace {

// The code set a UTF-8 mode reads or writes, for messages; null for the other modes.
const char* CodeSetOfMode(int32_t mode) {
  switch (mode) {
    case 511:
    case 521:
    case 522:
      return "Shift_JIS";
    case 512:
    case 523:
    case 524:
      return "EUC-JP";
    case 513:
    case 525:
    case 526:
      return "ISO-2022-JP";
    default:
      // Mode 514 ends here too: its code set depends on the source, not on the number.
      return nullptr;
  }
}

// The lead byte carries the length and the top bits, and each byte after it six more bits. U+00E9
// gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code set mode 514 found in `source`, as the detector names it again; null for standard
// input, whose bytes are gone.
const char* DetectedCodeSet(const std::string& source) {
  Detection found;
  int error = 0;
  // A file that can no longer be read also gives null, so callers need a wording without a name.
  if (source.empty() || !DetectFile(source, found, error)) return nullptr;
  return CodeSetTitle(found.codeSet);
}

// "old.txt:12:5 (byte 4711)": the place of the first character a conversion reported.
std::string Place(const std::string& source, const CodingReport& report) {
  return (source.empty() ? std::string("standard input") : source) + ":" +
         std::to_string(report.line) + ":" + std::to_string(report.column) + " (byte " +
         std::to_string(report.offset) + ")";
}

// "new.txt:3:17 (byte 120): U+1F600 😀 has no Shift_JIS code".
std::string UnmappableText(const ModeRow& row, const CallDetails& details,
                           const std::string& source) {
  const char* codeSet = CodeSetOfMode(row.mode);
  char32_t character = details.coding.character;
  // "U+", at most eight hex digits and the terminator take 11 bytes.
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  std::string text = Place(source, details.coding) + ": " + code;
  // Control characters are shown by code only, since writing them raw could disturb the terminal:
  // U+001B would start an escape sequence.
  bool control = character < 0x20 || (character >= 0x7F && character < 0xA0);
  if (!control && character != 0xFFFD) {
    text += ' ';
    AppendUtf8(text, character);
  }
  text += std::string(" has no ") + (codeSet ? codeSet : "target") + " code";
  if (character == 0xFFFD) text += " (bytes not valid UTF-8 count as U+FFFD)";
  return text;
}

// An error of 0 means there is no system cause to add, and the text stays as it is.
std::string WithSystemError(std::string what, int error) {
  if (error != 0) what += std::string(": ") + std::strerror(error);
  return what;
}

}  // namespace

const ModeRow* ParseMode(std::string_view text) {
  std::string_view digits = text;
  // The sign is dropped only for the digit test; strtoll below still gets it from `text`. A lone
  // "-" leaves no digits and is looked up as a name.
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    // No 32-bit value needs more than ten digits. Ten always fit in a long long, so 9999999999
    // converts without overflow and is then refused by the range test.
    if (digits.size() > 10) return nullptr;
    long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX) return nullptr;
    return FindMode(static_cast<int32_t>(value));
  }
  // Names are looked up in lower case, so CRLF-to-LF is found as crlf-to-lf.
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return FindModeByName(lower);
}

std::string DescribePath(const std::string& path, bool source) {
  if (path.empty()) return source ? "standard input" : "standard output";
  return std::string(source ? "source '" : "destination '") + path + "'";
}

std::string FailureText(const ModeRow& row, const CallDetails& details, const std::string& source,
                        const std::string& destination) {
  // A path recorded by the library takes precedence over the one the caller passed.
  auto named = [&](const std::string& given) {
    return details.path.empty() ? given : details.path;
  };
  switch (details.result) {
    // A source that another run holds names no failed operation, only the source.
    case ResultSourceBusy:
      return DescribePath(named(source), true) + " is being converted in place by another run";
    case ResultNoMemory:
      return DescribePath(source, true) + ": not enough memory";
    case ResultUnknownMode:
      return "mode " + std::to_string(row.mode) + " (" + row.name +
             ") is not available in this build";
    case ResultUnmappable:
      return UnmappableText(row, details, source);
    case ResultInvalidSource:
      // The second look gives no name for standard input or a source that cannot be read again,
      // hence the general wording. Other modes go on to the file cases below.
      if (row.mode == 514) {
        const char* found = DetectedCodeSet(source);
        return DescribePath(source, true) + " is " + (found ? found : "binary or UTF-16") +
               ", which " + row.name + " does not convert (its bytes were copied unchanged)";
      }
      break;
    default:
      break;
  }
  // When no file was recorded, a failure to open is assigned by its result code, so that the
  // message still names a path.
  FailedFile file = details.file;
  if (file == FailedFile::None && details.result == ResultSourceOpen) file = FailedFile::Source;
  if (file == FailedFile::None && details.result == ResultDestinationOpen)
    file = FailedFile::Destination;
  switch (file) {
    case FailedFile::Backup:
      // The path comes from the details alone, because neither argument holds the backup's name.
      return WithSystemError(
          std::string(details.duringTransfer ? "cannot write" : "cannot create") + " backup '" +
              details.path + "'",
          details.systemError);
    case FailedFile::Source:
      return WithSystemError(std::string(details.duringTransfer ? "cannot read " : "cannot open ") +
                                 DescribePath(named(source), true),
                             details.systemError);
    case FailedFile::Destination:
      return WithSystemError(
          std::string(details.duringTransfer ? "cannot write " : "cannot open ") +
              DescribePath(named(destination), false),
          details.systemError);
    case FailedFile::None:
      break;
  }
  return WithSystemError(std::string("mode ") + row.name + " failed: " + ResultText(details.result),
                         details.systemError);
}

std::string CodingText(const ModeRow& row, const CallDetails& details, const std::string& source) {
  // An empty string means there is nothing to say, and RunBatch tests for it. Modes 521 to 526
  // fall outside the range and stay silent.
  const CodingReport& report = details.coding;
  // The decoders to UTF-8 report what became U+FFFD; the -refs encoders wrote references, as
  // asked, and need no word.
  if (report.count <= 0 || details.result != ResultOk || row.mode < 511 || row.mode > 514)
    return {};
  const char* codeSet = row.mode == 514 ? DetectedCodeSet(source) : CodeSetOfMode(row.mode);
  // Keeps the sentence whole when there is no name: "2 bytes not valid in the detected code set
  // became U+FFFD".
  if (codeSet == nullptr) codeSet = "in the detected code set";
  std::string text = Place(source, report) + ": " + std::to_string(report.length) +
                     (report.length == 1 ? " byte" : " bytes") + " not valid " + codeSet +
                     " became U+FFFD";
  // The place and length describe the first case only. A count of 3 adds "(3 in all)", which
  // includes that first one.
  if (report.count > 1) text += " (" + std::to_string(report.count) + " in all)";
  return text;
}

}  // namespace morvane::cli
