/*
 * Builds a list of distinct files from paths and folder walks, then tests the names a run would
 * write against that list. A file is identified by a key, its resolved path, which drops
 * duplicates during collection and is kept in the SourceFile so that the later checks need not
 * resolve it again. Both checks stop at the first clash and describe it in `error`.
 */
#include "file_list.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#ifdef _WIN32
#include <shlwapi.h>
#else
#include <fnmatch.h>
#endif

#include "core/stream_pair.h"

namespace morvane::cli {
namespace {

namespace fs = std::filesystem;

// Windows file names match in any letter case: A.TXT and a.txt are one file there.
std::string CaseKey(std::string name) {
#ifdef _WIN32
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
  return name;
}

// One spelling per file, so that a file named twice (a.txt, ./a.txt) is converted once.
std::string FileKey(const fs::path& path) {
  std::error_code error;
  // weakly_canonical resolves links in the part of the path that exists and only normalizes the
  // rest, so a missing file gets a key too.
  fs::path canonical = fs::weakly_canonical(path, error);
  return CaseKey((error ? path.lexically_normal() : canonical).string());
}

// Keeps references to the options and the error list, so both must outlive it. `seen_` spans all
// the paths of a run: a file named directly and met again in a walk is listed once.
class Collector {
 public:
  Collector(const FileListOptions& options, std::vector<std::string>& errors)
      : options_(options), errors_(errors) {}

  void Add(const fs::path& path) {
    std::string key = FileKey(path);
    // The first spelling given stays in the list; later ones with the same key are dropped.
    if (!seen_.insert(key).second) return;
    std::error_code error;
    auto size = fs::file_size(path, error);
    // The set holds its own copy of the key, so this one can be moved into the record.
    files_.push_back({path.string(), error ? 0 : static_cast<int64_t>(size), std::move(key)});
  }

  // Depth first, each folder's entries sorted by name. Links are not followed: a link to a
  // folder would lead the walk into another tree, and converting a linked file in place would
  // change a file outside it.
  void Walk(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
    // An error in the middle of a listing also drops the entries gathered so far: a folder is
    // taken whole or reported.
    if (error) {
      errors_.push_back("cannot read folder '" + folder.string() + "': " + error.message());
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
      // An entry whose type cannot be read answers false to the tests below and is skipped without
      // a message.
      std::error_code ignored;
      if (entry.is_symlink(ignored)) continue;
      if (entry.is_directory(ignored)) {
        Walk(entry.path());
      } else if (entry.is_regular_file(ignored) &&
                 MatchesInclude(entry.path().string(), options_.includes)) {
        Add(entry.path());
      }
    }
  }

  // Moves the list out, so it has to be the last call on the collector.
  std::vector<SourceFile> Take() { return std::move(files_); }

 private:
  const FileListOptions& options_;
  std::vector<std::string>& errors_;
  std::vector<SourceFile> files_;
  std::set<std::string> seen_;
};

// The sources by their keys, each key worked out once.
std::map<std::string, size_t> SourcesByKey(const std::vector<SourceFile>& sources) {
  std::map<std::string, size_t> byKey;
  for (size_t i = 0; i < sources.size(); ++i)
    byKey.emplace(sources[i].key.empty() ? FileKey(sources[i].path) : sources[i].key, i);
  return byKey;
}

}  // namespace

bool MatchesInclude(const std::string& path, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  std::string name = fs::path(path).filename().string();
  for (const std::string& pattern : patterns) {
#ifdef _WIN32
    if (PathMatchSpecA(name.c_str(), pattern.c_str())) return true;
#else
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
#endif
  }
  return false;
}

std::vector<SourceFile> CollectFiles(const std::vector<std::string>& paths,
                                     const FileListOptions& options,
                                     std::vector<std::string>& errors) {
  Collector collector(options, errors);
  for (const std::string& path : paths) {
    std::error_code error;
    bool folder = fs::is_directory(path, error);
    // The patterns filter named files as well as walked ones: with --include '*.txt', a named
    // b.log is left out.
    if (folder && options.recursive) {
      collector.Walk(path);
    } else if (folder || MatchesInclude(path, options.includes)) {
      // A folder named without --recursive is passed on, so that its conversion says so.
      collector.Add(path);
    }
  }
  return collector.Take();
}

bool PlanOutputDir(const std::vector<SourceFile>& sources, const std::string& directory,
                   std::vector<std::string>& outputs, std::string& error) {
  const std::map<std::string, size_t> sourceByKey = SourcesByKey(sources);
  // All outputs share one flat folder, so x/a.txt and y/a.txt clash on a.txt. On Windows A.txt and
  // a.txt clash too, through CaseKey.
  std::map<std::string, size_t> sourceByName;
  outputs.clear();
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i].path;
    fs::path name = fs::path(source).filename();
    // A path such as docs/ has an empty last part, which would make the folder itself the output.
    if (name.empty() || name == "." || name == "..") {
      error = "'" + source + "' has no file name to write under '" + directory + "'";
      return false;
    }
    std::string output = (fs::path(directory) / name).string();
    auto [earlier, added] = sourceByName.emplace(CaseKey(name.string()), i);
    if (!added) {
      error = "'" + sources[earlier->second].path + "' and '" + source +
              "' would both be written to '" + output + "'";
      return false;
    }
    std::error_code missing;
    // An output that exists may be a link to a source. FileKey resolves the link, so that case is
    // caught as well as the plain one.
    if (fs::exists(output, missing)) {
      auto over = sourceByKey.find(FileKey(output));
      if (over != sourceByKey.end()) {
        error = "'" + output + "' would be written over the source '" + sources[over->second].path +
                "' (--in-place converts a file in place)";
        return false;
      }
    }
    outputs.push_back(std::move(output));
  }
  return true;
}

bool CheckBackupNames(const std::vector<SourceFile>& sources, std::string& error) {
  const std::map<std::string, size_t> sourceByKey = SourcesByKey(sources);
  std::map<std::string, size_t> sourceByBackup;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i].path;
    // MakeBackupName works in this buffer, and the five spare bytes give it room for ".bak" and a
    // terminator. The resize below then cuts the string at its first null.
    std::string backup = source + std::string(5, '\0');
    MakeBackupName(backup.data());
    backup.resize(std::char_traits<char>::length(backup.c_str()));
    std::string key = FileKey(backup);
    auto other = sourceByKey.find(key);
    if (other != sourceByKey.end()) {
      if (other->second == i) continue;  // a .bak source: its conversion refuses it alone
      error = "the backup of '" + source + "' would replace the source '" +
              sources[other->second].path + "'";
      return false;
    }
    // Compared by key, so that two spellings of one backup path count as the same file.
    auto [earlier, added] = sourceByBackup.emplace(key, i);
    if (!added) {
      error = "'" + sources[earlier->second].path + "' and '" + source +
              "' would both keep their old bytes in '" + backup + "'";
      return false;
    }
  }
  return true;
}

}  // namespace morvane::cli
