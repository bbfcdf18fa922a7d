// The progress line on standard error: files done of all, bytes done of all, the rate and the
// time left, redrawn in place. It appears only when the work runs past half a second, so a quick
// run prints nothing; messages about single files are printed above it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane::cli {

struct ProgressCounts {
  int64_t filesDone = 0;
  int64_t filesTotal = 0;  // 0 for a one-file run: no file count is shown
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;  // 0 when unknown (standard input): neither total nor time left
  double seconds = 0;      // since the work began
  bool finished = false;   // the last line: the time taken instead of the time left
};

// "37 of 2000 files, 5.2 of 195.3 MB, 48.1 MB/s, 0:04 left".
std::string ProgressLine(const ProgressCounts& counts);

class ProgressMeter {
 public:
  // `draw`: whether to draw at all (standard error is a terminal and --quiet is not given).
  // `slots`: one counter of source bytes read per thread that converts.
  ProgressMeter(std::FILE* stream, bool draw, int64_t filesTotal, int64_t bytesTotal, int slots);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // The thread of `slot` starts a file of `size` bytes (0: unknown); its conversion counts the
  // bytes it reads in the returned counter.
  std::atomic<int64_t>* StartFile(int slot, int64_t size);
  // The file of `slot` is done (converted or failed).
  void FileDone(int slot);
  // Prints "morvane: LINE" on its own line, above the progress line.
  void Say(const std::string& line);
  // Draws the last state (when anything was drawn) and ends the line. Called by the destructor.
  void Finish();

 private:
  struct Slot {
    std::atomic<int64_t> read{0};
    std::atomic<int64_t> size{0};
  };
  ProgressCounts CountsNow() const;
  void DrawLocked(bool finished);
  void Run();

  std::FILE* stream_;
  bool draw_;
  int64_t filesTotal_, bytesTotal_;
  std::unique_ptr<Slot[]> slots_;
  int slotCount_;
  std::atomic<int64_t> filesDone_{0}, bytesDone_{0};
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  bool shown_ = false;  // the line has been drawn at least once
  size_t drawnLength_ = 0;
  std::thread drawer_;
};

}  // namespace morvane::cli
