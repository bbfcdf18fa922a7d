// The files a many-file run works on: the paths named on the command line, folders walked with
// --recursive (symbolic links met on the way are skipped, so a walk never leaves its tree),
// --include patterns, and where each output goes, checked for clashes before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::cli {

struct SourceFile {
  std::string path;
  int64_t size = 0;  // 0 when it cannot be told (the conversion reports why)
  std::string key;   // one spelling of the file (links resolved), "" when not worked out yet
};

struct FileListOptions {
  bool recursive = false;
  std::vector<std::string> includes;  // fnmatch patterns on the file name; none: every file
};

// The files of `paths` in the order given (each walked folder's files sorted by path), each file
// once. A named path is taken as it is, even when it is missing or not a file, so that its
// conversion says what is wrong with it; a folder is walked only with `recursive`. Folders that
// cannot be read are added to `errors` as messages.
std::vector<SourceFile> CollectFiles(const std::vector<std::string>& paths,
                                     const FileListOptions& options,
                                     std::vector<std::string>& errors);

// True when the file name (the last part) of `path` matches one of `patterns`, or there are none.
bool MatchesInclude(const std::string& path, const std::vector<std::string>& patterns);

// The output of each source under `directory`: the directory joined with the source's file name.
// Returns false with `error` set when two sources would be written to one file, or an output
// would be written over a source.
bool PlanOutputDir(const std::vector<SourceFile>& sources, const std::string& directory,
                   std::vector<std::string>& outputs, std::string& error);

// For in-place runs that keep backups: false with `error` set when two sources share one backup
// name (a.txt and a.html both back up to a.bak) or one source is another's backup, since the
// second conversion would replace the only copy of the first file's old bytes.
bool CheckBackupNames(const std::vector<SourceFile>& sources, std::string& error);

}  // namespace morvane::cli
