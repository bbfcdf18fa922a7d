// morvane MODE [SOURCE [DESTINATION]]: runs one conversion of the library from the command line;
// morvane MODE --in-place FILE... and morvane MODE --output-dir DIR FILE... convert many files
// on several threads. MODE is a number of the mode table (legacy aliases included) or a mode's
// name; "-" or an omitted path is the standard stream. Exit status: 0 success, 1 a conversion
// failed, 2 usage.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch.h"
#include "file_list.h"
#include "guess.h"
#include "messages.h"
#include "progress.h"
#include "terminal.h"

namespace {

using morvane::ModeRow;
namespace cli = morvane::cli;

// Usage() prints this text only up to its first blank line, so the synopsis must stay at the top
// with an empty line after it.
constexpr const char* kUsage =
    "usage: morvane MODE [SOURCE [DESTINATION]]\n"
    "       morvane MODE --in-place [--no-backup] [OPTIONS] FILE...\n"
    "       morvane MODE --output-dir DIR [OPTIONS] FILE...\n"
    "       morvane --guess [-r] [--include GLOB] FILE...\n"
    "       morvane --list | --help | --version\n"
    "\n"
    "Converts SOURCE into DESTINATION with MODE, a mode number or name (see --list; names\n"
    "match in any letter case). A missing path or \"-\" means standard input or standard\n"
    "output. When SOURCE and DESTINATION name the same file, the file is converted in place\n"
    "and its old bytes are kept in a \".bak\" file beside it.\n"
    "\n"
    "With --in-place or --output-dir, every FILE is converted (the files of folders too, with\n"
    "-r), on several threads. A failed file is named with its cause and the others go on.\n"
    "Progress is shown on standard error when it is a terminal and the work takes more\n"
    "than half a second.\n";

// Set as the footer of the help, so it follows the option list.
constexpr const char* kExamples =
    "Examples:\n"
    "  morvane crlf-to-lf old.txt new.txt           one file into another\n"
    "  morvane 326 < notes.txt > notes.html         standard input to standard output\n"
    "  morvane CRLF-to-LF --in-place a.txt b.txt    in place; a.bak and b.bak keep the old bytes\n"
    "  morvane 111 --in-place --no-backup *.txt     in place, keeping no backups\n"
    "  morvane 121 -r --include '*.txt' --output-dir out docs\n"
    "                                               every .txt file under docs into out\n"
    "  morvane 111 --in-place -r -j 4 --quiet src   on 4 threads, without the progress line\n"
    "  morvane --guess -r old                       the code set and line ends of each file\n"
    "  morvane --list                               the modes, their numbers and names\n"
    "  morvane --version                            the version of the tool\n";

// Overrides the description, usage and positionals sections of CLI11, so that the help opens with
// kUsage; the layout of the option list stays with the library.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App*) const override { return ""; }
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string(kUsage) + "\n";
  }
  std::string make_positionals(const CLI::App*) const override { return ""; }
  // The value's name only ("DIR"), without CLI11's notes on checks and option groups.
  std::string make_option_opts(const CLI::Option* option) const override {
    // A flag has type size 0 and takes no value, so nothing follows its name.
    if (option->get_type_size() == 0) return "";
    std::string name = option->get_type_name();
    // The notes come after a colon. In a name without one, find gives npos and substr keeps it
    // whole.
    return " " + name.substr(0, name.find(':'));
  }
};

// CLI11 writes into these fields through references bound in main, so the object must stay in
// place until the parse is done.
struct Settings {
  // The first entry is the mode and the rest are paths, except with --guess, where every entry is
  // a path.
  std::vector<std::string> args;
  bool inPlace = false;
  bool noBackup = false;
  std::string outputDir;
  bool recursive = false;
  std::vector<std::string> includes;
  // 0 means that --jobs was not given; the range check on the option lets only 1 to 4096 through.
  int jobs = 0;
  bool quiet = false;
  bool guess = false;
  bool list = false;
  bool version = false;
};

void PrintList() {
  std::printf("%-5s %-24s %s\n", "MODE", "NAME", "DESCRIPTION");
  for (const ModeRow& row : morvane::ModeTable()) {
    // A mode without a converter is still listed, with a mark, so that its number and name can be
    // looked up.
    std::printf("%-5d %-24s %s%s\n", row.mode, row.name, row.description,
                row.convert ? "" : " (not available)");
  }
  std::printf("\nLegacy aliases:\n");
  for (const morvane::AliasRow& alias : morvane::AliasTable()) {
    // The name is read straight from the result, so each alias row must refer to a mode that
    // FindMode finds.
    const ModeRow* row = morvane::FindMode(alias.mode);
    std::printf("%-5d = %d %s\n", alias.alias, alias.mode, row->name);
  }
}

int Usage() {
  std::string_view usage = kUsage;
  // The length reaches one past the first newline of the blank line. The synopsis thus keeps its
  // own line end, and the hint starts on a new line.
  std::fprintf(stderr, "%.*smorvane --help explains the options.\n",
               static_cast<int>(usage.find("\n\n") + 1), usage.data());
  return 2;
}

// Returns the exit status for a usage error, so that a caller can report and leave in one
// statement.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "morvane: %s (morvane --help lists the options)\n", what.c_str());
  return 2;
}

// The size serves only the progress display, so an error here counts as 0 and the conversion
// itself reports what is wrong with the file.
int64_t FileSize(const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<int64_t>(size);
}

int ConvertOne(const ModeRow& row, const Settings& settings) {
  // `path(1)` is the source and `path(2)` the destination. The bounds test lets both be left out:
  // `morvane 326` gives two empty paths, so the job runs from standard input to standard output.
  auto path = [&](size_t i) -> std::string {
    if (i >= settings.args.size() || settings.args[i] == "-") return "";
    return settings.args[i];
  };
  cli::BatchJob job{path(1), path(2), 0};
  if (!job.source.empty()) job.size = FileSize(job.source);
  // Output written to the terminal would mix with the progress line.
  bool draw = !settings.quiet && cli::IsTerminal(stderr) &&
              !(job.destination.empty() && cli::IsTerminal(stdout));
  std::fflush(stdout);
  cli::ProgressMeter meter(stderr, draw, 0, job.size, 1);
  // A single job runs on the calling thread. Backups are on because --no-backup needs --in-place,
  // and that option leads to ConvertMany instead. They matter when source and destination name the
  // same file.
  cli::BatchCounts counts = cli::RunBatch({job}, {&row, 1, true}, meter);
  meter.Finish();
  return counts.failed == 0 ? 0 : 1;
}

// The order matters: files are collected, clashes are checked, and only then is a folder created
// or a file converted. Status 2 therefore means that nothing was written, while 1 means that some
// part of the work failed.
int ConvertMany(const ModeRow& row, const Settings& settings) {
  // main has checked that a mode is present, so there is a first entry to step over.
  std::vector<std::string> paths(settings.args.begin() + 1, settings.args.end());
  if (paths.empty()) return UsageError("no FILE to convert");
  // Standard input has no file to replace and no name to give an output, so one "-" turns down the
  // whole run before any file is touched.
  for (const std::string& path : paths)
    if (path == "-")
      return UsageError("standard input cannot be converted " +
                        std::string(settings.inPlace ? "in place" : "into a folder"));
  std::vector<std::string> errors;
  std::vector<cli::SourceFile> files =
      cli::CollectFiles(paths, {settings.recursive, settings.includes}, errors);

  std::vector<cli::BatchJob> jobs;
  jobs.reserve(files.size());
  std::string clash;
  if (settings.inPlace) {
    // Without backups no .bak name is written, so clashes between such names do not matter.
    if (!settings.noBackup && !cli::CheckBackupNames(files, clash)) {
      std::fprintf(stderr, "morvane: %s; nothing was converted\n", clash.c_str());
      return 2;
    }
    for (const cli::SourceFile& file : files) jobs.push_back({file.path, file.path, file.size});
  } else {
    std::vector<std::string> outputs;
    if (!cli::PlanOutputDir(files, settings.outputDir, outputs, clash)) {
      std::fprintf(stderr, "morvane: %s; nothing was converted\n", clash.c_str());
      return 2;
    }
    std::error_code error;
    // Comes after the planning, so that a clash leaves no new folder behind. The return value is
    // also false for a folder that already exists, so only `error` tells of a failure.
    std::filesystem::create_directories(settings.outputDir, error);
    if (error) {
      std::fprintf(stderr, "morvane: cannot create folder '%s': %s\n", settings.outputDir.c_str(),
                   error.message().c_str());
      return 1;
    }
    // PlanOutputDir adds one output per source in the same order, so one index serves both lists.
    for (size_t i = 0; i < files.size(); ++i)
      jobs.push_back({files[i].path, outputs[i], files[i].size});
  }
  // Folders that could not be read do not stop the run: the files found elsewhere are still
  // converted, and each message counts as a failure in the final status.
  for (const std::string& message : errors) std::fprintf(stderr, "morvane: %s\n", message.c_str());
  // Finding nothing is no failure when every folder could be read. With errors, the run goes on
  // with an empty job list and ends in status 1 below.
  if (jobs.empty() && errors.empty()) {
    std::fprintf(stderr, "morvane: no files to convert\n");
    return 0;
  }

  int threads =
      settings.jobs > 0 ? settings.jobs : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0, which is raised to 1 here; 8 processors and 3 jobs give 3.
  // The upper limit is kept at 1 or more because clamp needs a range that is not reversed, even
  // for an empty list.
  threads = std::clamp(threads, 1, static_cast<int>(std::max<size_t>(jobs.size(), 1)));
  // Files of unknown size add 0, so the total can be lower than the bytes that will be read.
  int64_t bytes = 0;
  for (const cli::BatchJob& job : jobs) bytes += job.size;
  // The meter and RunBatch get the same thread count, since the workers report under slots 0 to
  // threads - 1.
  cli::ProgressMeter meter(stderr, !settings.quiet && cli::IsTerminal(stderr),
                           static_cast<int64_t>(jobs.size()), bytes, threads);
  cli::BatchCounts counts = cli::RunBatch(jobs, {&row, threads, !settings.noBackup}, meter);
  meter.Finish();
  // With five files, one failed conversion and one unreadable folder, the summary reads "4
  // converted, 2 failed".
  int64_t failed = counts.failed + static_cast<int64_t>(errors.size());
  if (failed == 0) return 0;
  std::fprintf(stderr, "morvane: %lld converted, %lld failed\n",
               static_cast<long long>(counts.converted), static_cast<long long>(failed));
  return 1;
}

int GuessMany(const Settings& settings) {
  if (settings.args.empty()) return UsageError("--guess needs a FILE");
  std::vector<std::string> errors;
  // Without --include, a "-" comes through CollectFiles as a path like any other, and DetectFile
  // then reads standard input for it.
  std::vector<cli::SourceFile> files =
      cli::CollectFiles(settings.args, {settings.recursive, settings.includes}, errors);
  for (const std::string& message : errors) std::fprintf(stderr, "morvane: %s\n", message.c_str());
  int64_t failed = cli::GuessFiles(files) + static_cast<int64_t>(errors.size());
  return failed == 0 ? 0 : 1;
}

}  // namespace

// After the parse, --version and --list are answered before a mode is looked at, so they work
// without one. --guess comes next because its first argument is a file, which ParseMode would turn
// down.
int main(int argc, char** argv) {
  // A closed pipe on standard output is a write error to report, not a reason to die silently.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (argc < 2) return Usage();

  Settings settings;
  CLI::App app{"", "morvane"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->column_width(26);
  app.set_help_flag("-h,--help", "print this help");
  app.allow_extras();  // unknown options are reported below, in the tool's words
  CLI::Option* inPlace =
      app.add_flag("--in-place", settings.inPlace,
                   "convert each FILE in place, keeping its old bytes in its .bak name\n"
                   "(a.txt: a.bak)");
  CLI::Option* noBackup =
      app.add_flag("--no-backup", settings.noBackup,
                   "with --in-place: keep no .bak; a file is still replaced only when\n"
                   "its conversion succeeded")
          ->needs(inPlace);
  CLI::Option* outputDir = app.add_option("--output-dir", settings.outputDir,
                                          "write each output into DIR under its source's file name")
                               ->type_name("DIR")
                               ->excludes(inPlace);
  app.add_flag("-r,--recursive", settings.recursive,
               "convert the files in the folders named and in their folders\n"
               "(symbolic links met on the way are skipped)");
  // An option that fills a vector would otherwise take the words after it as further values. With
  // allow_extra_args(false), each --include takes one GLOB and leaves the FILE arguments alone.
  app.add_option("--include", settings.includes,
                 "convert only the files whose names match GLOB (may be given\n"
                 "more than once; default: every file)")
      ->type_name("GLOB")
      ->allow_extra_args(false);
  CLI::Option* jobs = app.add_option("-j,--jobs", settings.jobs,
                                     "convert N files at once (default: the number of processors)")
                          ->type_name("N")
                          ->check(CLI::Range(1, 4096));
  app.add_flag("--quiet", settings.quiet, "draw no progress line");
  app.add_flag("--guess", settings.guess,
               "print the code set and line ends of each FILE (no MODE is given)")
      ->excludes(inPlace)
      ->excludes(noBackup)
      ->excludes(outputDir)
      ->excludes(jobs);
  app.add_flag("--list", settings.list, "list the modes");
  app.add_flag("--version", settings.version, "print the version");
  app.add_option("args", settings.args);
  app.footer(kExamples);
  // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help would
  // end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  // The positional `args` takes the plain words, so what remains is unknown options. The first one
  // is reported and ends the run.
  for (const std::string& extra : app.remaining())
    return UsageError("unknown option '" + extra + "'");

  if (settings.version) {
    std::printf("morvane %s\n", MORVANE_VERSION);
    return 0;
  }
  if (settings.list) {
    PrintList();
    return 0;
  }
  if (settings.guess) return GuessMany(settings);
  if (settings.args.empty()) return Usage();
  const ModeRow* row = cli::ParseMode(settings.args[0]);
  if (row == nullptr) {
    std::fprintf(stderr, "morvane: unknown mode '%s' (morvane --list shows the modes)\n",
                 settings.args[0].c_str());
    return 2;
  }
  if (settings.inPlace || !settings.outputDir.empty()) return ConvertMany(*row, settings);
  // These options have no effect on a single conversion, so they are refused rather than ignored.
  // --quiet is allowed, since ConvertOne uses it.
  if (settings.recursive || !settings.includes.empty() || settings.jobs != 0)
    return UsageError("-r, --include and --jobs go with --in-place or --output-dir");
  // The mode, one source and one destination make three at most.
  if (settings.args.size() > 3) return Usage();
  return ConvertOne(*row, settings);
}
