/*
 * Workers draw jobs from one shared atomic index, so a slow file holds up only its own thread.
 * Each worker reports to the meter under its own slot number, runs the conversion and hands the
 * meter the text of a failure or a decoding notice. The failure count is read after the join, when
 * no worker can still change it.
 */
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/convert.h"
#include "messages.h"

namespace morvane::cli {

BatchCounts RunBatch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
                     ProgressMeter& meter) {
  std::atomic<size_t> next{0};
  std::atomic<int64_t> failed{0};
  auto work = [&](int slot) {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      const BatchJob& job = jobs[i];
      ConvertOptions options;
      options.keepBackup = settings.keepBackup;
      options.bytesRead = meter.StartFile(slot, job.size);
      CallDetails details;
      int32_t result = ConvertFile(job.source.c_str(), job.destination.c_str(), settings.row->mode,
                                   options, &details);
      meter.FileDone(slot);
      if (result != 1) {
        failed.fetch_add(1);
        meter.Say(FailureText(*settings.row, details, job.source, job.destination));
      } else if (std::string notice = CodingText(*settings.row, details, job.source);
                 !notice.empty()) {
        meter.Say(notice);
      }
    }
  };
  // Four threads for two jobs become 2; a setting below 1 counts as 1. An empty list gives 0, and
  // the calling thread then finds nothing to do.
  int threads = static_cast<int>(std::min<size_t>(std::max(settings.threads, 1), jobs.size()));
  if (threads <= 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int slot = 0; slot < threads; ++slot) pool.emplace_back(work, slot);
    for (std::thread& thread : pool) thread.join();
  }
  int64_t failures = failed.load();
  return {static_cast<int64_t>(jobs.size()) - failures, failures};
}

}  // namespace morvane::cli
