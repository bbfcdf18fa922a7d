// morvane MODE [SOURCE [DESTINATION]]: runs one conversion of the library from the command line.
// MODE is a number of the mode table (legacy aliases included) or a mode's name; "-" or an
// omitted path is the standard stream. Exit status: 0 success, 1 failed conversion, 2 usage.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/mode_table.h"
#include "core/result.h"
#include "morvane/morvane.h"

namespace {

using morvane::ModeRow;

constexpr const char* kUsage =
    "usage: morvane MODE [SOURCE [DESTINATION]]\n"
    "       morvane --list | --help | --version\n"
    "\n"
    "Converts SOURCE into DESTINATION with MODE, a mode number or name (see --list).\n"
    "A missing path or \"-\" means standard input or standard output. When SOURCE and\n"
    "DESTINATION name the same file, the file is converted in place and its old bytes\n"
    "are kept in a \".bak\" file beside it.\n";

void PrintList() {
  std::printf("%-5s %-24s %s\n", "MODE", "NAME", "DESCRIPTION");
  for (const ModeRow& row : morvane::ModeTable()) {
    std::printf("%-5d %-24s %s%s\n", row.mode, row.name, row.description,
                row.convert ? "" : " (not available)");
  }
  std::printf("\nLegacy aliases:\n");
  for (const morvane::AliasRow& alias : morvane::AliasTable()) {
    const ModeRow* row = morvane::FindMode(alias.mode);
    std::printf("%-5d = %d %s\n", alias.alias, alias.mode, row->name);
  }
}

// A mode number (all digits, optional minus) or a name; null when there is no such mode.
const ModeRow* ParseMode(const char* text) {
  const char* p = text;
  if (*p == '-') ++p;
  if (*p != '\0' && std::strspn(p, "0123456789") == std::strlen(p)) {
    long value = std::strtol(text, nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX) return nullptr;
    return morvane::FindMode(static_cast<int32_t>(value));
  }
  return morvane::FindModeByName(text);
}

std::string Describe(const char* path, bool source) {
  if (path[0] == '\0') return source ? "standard input" : "standard output";
  return std::string(source ? "source '" : "destination '") + path + "'";
}

void ReportFailure(const ModeRow& row, const char* source, const char* destination,
                   const morvane::CallDetails& details) {
  int32_t code = details.result;
  int error = details.systemError;
  std::string what;
  if (code == morvane::ResultSourceBusy) {
    what = "'" + std::string(source) + "' is being converted by another run";
    error = 0;
  } else if (details.file == morvane::FailedFile::Backup) {
    what = "cannot create backup '" + details.path + "'";
  } else if (code == morvane::ResultSourceOpen) {
    what = std::string(details.duringTransfer ? "cannot read " : "cannot open ") +
           Describe(source, true);
  } else if (code == morvane::ResultDestinationOpen) {
    what = std::string(details.duringTransfer ? "cannot write " : "cannot open ") +
           Describe(destination, false);
  } else if (code == morvane::ResultUnknownMode) {
    what = std::string("mode ") + std::to_string(row.mode) + " (" + row.name +
           ") is not available in this build";
  } else {
    what = std::string("mode ") + row.name + " failed: " + morvane::ResultText(code);
  }
  if (error != 0)
    std::fprintf(stderr, "morvane: %s: %s\n", what.c_str(), std::strerror(error));
  else
    std::fprintf(stderr, "morvane: %s\n", what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output is a write error to report, not a reason to die silently.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("morvane %s\n", MORVANE_VERSION);
    return 0;
  }
  if (first == "--list") {
    PrintList();
    return 0;
  }
  if (argc > 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const ModeRow* row = ParseMode(argv[1]);
  if (row == nullptr) {
    std::fprintf(stderr, "morvane: unknown mode '%s' (morvane --list shows the modes)\n", argv[1]);
    return 2;
  }
  auto path = [&](int i) -> const char* {
    if (i >= argc || std::strcmp(argv[i], "-") == 0) return "";
    return argv[i];
  };
  const char* source = path(2);
  const char* destination = path(3);
  std::fflush(stdout);
  morvane::CallDetails details;
  if (morvane::ConvertFile(source, destination, row->mode, {}, &details) != 1) {
    ReportFailure(*row, source, destination, details);
    return 1;
  }
  return 0;
}
