// Runs the conversions of a command line on a number of threads. Each file is one call of the
// library, which keeps its state with the call, so each output holds the bytes of a one-file run.
// A failed file gets one line that names it and the cause, and the others go on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mode_table.h"
#include "progress.h"

namespace morvane::cli {

struct BatchJob {
  std::string source;       // empty: standard input
  std::string destination;  // empty: standard output; the source itself: in place
  int64_t size = 0;         // 0 when unknown
};

struct BatchSettings {
  const ModeRow* row = nullptr;
  int threads = 1;
  bool keepBackup = true;  // for conversions in place
};

struct BatchCounts {
  int64_t converted = 0;
  int64_t failed = 0;
};

BatchCounts RunBatch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
                     ProgressMeter& meter);

}  // namespace morvane::cli
