#include "messages.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/result.h"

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
    case 514:
      return "the detected code set";
    default:
      return nullptr;
  }
}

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

// "old.txt:12:5 (byte 4711)": the place of the first character a conversion reported.
std::string Place(const std::string& source, const CodingReport& report) {
  return (source.empty() ? std::string("standard input") : source) + ":" +
         std::to_string(report.line) + ":" + std::to_string(report.column) + " (byte " +
         std::to_string(report.offset) + ")";
}

std::string WithSystemError(std::string what, int error) {
  if (error != 0) what += std::string(": ") + std::strerror(error);
  return what;
}

}  // namespace

const ModeRow* ParseMode(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    if (digits.size() > 10) return nullptr;
    long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX) return nullptr;
    return FindMode(static_cast<int32_t>(value));
  }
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
  auto named = [&](const std::string& given) {
    return details.path.empty() ? given : details.path;
  };
  const char* verb = details.duringTransfer ? "cannot write " : "cannot open ";
  // A source that another run holds names no failed operation, only the source.
  if (details.result == ResultSourceBusy)
    return DescribePath(named(source), true) + " is being converted in place by another run";
  switch (details.file) {
    case FailedFile::Backup:
      return WithSystemError(
          std::string(details.duringTransfer ? "cannot write" : "cannot create") + " backup '" +
              details.path + "'",
          details.systemError);
    case FailedFile::Source:
      return WithSystemError(std::string(details.duringTransfer ? "cannot read " : "cannot open ") +
                                 DescribePath(named(source), true),
                             details.systemError);
    case FailedFile::Destination:
      return WithSystemError(verb + DescribePath(named(destination), false), details.systemError);
    case FailedFile::None:
      break;
  }
  switch (details.result) {
    case ResultSourceOpen:
      return WithSystemError(std::string(details.duringTransfer ? "cannot read " : "cannot open ") +
                                 DescribePath(source, true),
                             details.systemError);
    case ResultDestinationOpen:
      return WithSystemError(verb + DescribePath(destination, false), details.systemError);
    case ResultNoMemory:
      return DescribePath(source, true) + ": not enough memory";
    case ResultUnknownMode:
      return "mode " + std::to_string(row.mode) + " (" + row.name +
             ") is not available in this build";
    case ResultUnmappable: {
      const char* codeSet = CodeSetOfMode(row.mode);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(details.coding.character));
      std::string text = Place(source, details.coding) + ": " + code;
      char32_t character = details.coding.character;
      bool control = character < 0x20 || (character >= 0x7F && character < 0xA0);
      if (!control && character != 0xFFFD) {
        text += ' ';
        AppendUtf8(text, character);
      }
      text += std::string(" has no ") + (codeSet ? codeSet : "target") + " code";
      if (character == 0xFFFD) text += " (bytes not valid UTF-8 count as U+FFFD)";
      return text;
    }
    default:
      return WithSystemError(
          std::string("mode ") + row.name + " failed: " + ResultText(details.result),
          details.systemError);
  }
}

std::string CodingText(const ModeRow& row, const CallDetails& details, const std::string& source) {
  const CodingReport& report = details.coding;
  // The decoders to UTF-8 report what became U+FFFD; the -refs encoders wrote references, as
  // asked, and need no word.
  if (report.count <= 0 || details.result != ResultOk || row.mode < 511 || row.mode > 514)
    return {};
  const char* codeSet = CodeSetOfMode(row.mode);
  std::string text = Place(source, report) + ": " + std::to_string(report.length) +
                     (report.length == 1 ? " byte" : " bytes") + " not valid " + codeSet +
                     " became U+FFFD";
  if (report.count > 1) text += " (" + std::to_string(report.count) + " in all)";
  return text;
}

}  // namespace morvane::cli
