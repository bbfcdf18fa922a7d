/*
 * Keeps a progress line on a stream while other threads convert. Those threads report through
 * atomic counters, one slot each, and FileDone folds a finished slot into the totals; a drawer
 * thread sums both in CountsNow, has ProgressLine word them and writes the result. mutex_ guards
 * the output and the drawing state but not the counters, so counting does not wait for a slow
 * terminal. Finish stops the drawer before it draws the closing line.
 */
#include "progress.h"

#include <algorithm>
#include <cinttypes>

#include "terminal.h"

namespace morvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(200);

struct Unit {
  double divisor;
  const char* name;
};

// Decimal steps of 1000, not 1024: 999 stays in bytes, 1000 becomes kB.
Unit UnitFor(int64_t bytes) {
  if (bytes >= 1000LL * 1000 * 1000) return {1e9, "GB"};
  if (bytes >= 1000LL * 1000) return {1e6, "MB"};
  if (bytes >= 1000) return {1e3, "kB"};
  return {1, "bytes"};
}

std::string Number(double value, const Unit& unit) {
  char text[32];
  if (unit.divisor == 1)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%.1f", value / unit.divisor);
  return text;
}

// Rounds to the nearest second before choosing the form, so 75.4 gives "1:15" and 3599.6 gives
// "1:00:00".
std::string Duration(double seconds) {
  auto whole = static_cast<int64_t>(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", whole / 3600,
                  static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(whole / 60),
                  static_cast<int>(whole % 60));
  return text;
}

}  // namespace

std::string ProgressLine(const ProgressCounts& counts) {
  std::string line;
  if (counts.filesTotal > 0)
    line =
        std::to_string(counts.filesDone) + " of " + std::to_string(counts.filesTotal) + " files, ";
  if (counts.bytesTotal > 0) {
    // The total picks the unit for both numbers, so a small count done still reads in the same
    // unit as the total.
    Unit unit = UnitFor(counts.bytesTotal);
    line += Number(static_cast<double>(counts.bytesDone), unit) + " of " +
            Number(static_cast<double>(counts.bytesTotal), unit) + " " + unit.name;
  } else {
    Unit unit = UnitFor(counts.bytesDone);
    line += Number(static_cast<double>(counts.bytesDone), unit) + " " + unit.name;
  }
  // Rate 0 when no time has passed avoids a division by zero here, and leaves out the time left
  // below.
  double rate = counts.seconds > 0 ? static_cast<double>(counts.bytesDone) / counts.seconds : 0;
  Unit rateUnit = UnitFor(static_cast<int64_t>(rate));
  line += ", " + Number(rate, rateUnit) + " " + rateUnit.name + "/s";
  if (counts.finished) {
    line += ", took " + Duration(counts.seconds);
  } else if (counts.bytesTotal > 0 && rate > 0) {
    // With 5.2 of 195.3 MB done at 48.1 MB/s, 190.1 MB remain, which is 3.95 s and shows as
    // "0:04".
    double left = static_cast<double>(std::max<int64_t>(counts.bytesTotal - counts.bytesDone, 0));
    line += ", " + Duration(left / rate) + " left";
  }
  return line;
}

ProgressMeter::ProgressMeter(std::FILE* stream, bool draw, int64_t filesTotal, int64_t bytesTotal,
                             int slots)
    : stream_(stream),
      draw_(draw),
      filesTotal_(filesTotal),
      bytesTotal_(bytesTotal),
      slots_(new Slot[static_cast<size_t>(std::max(slots, 1))]),
      slotCount_(std::max(slots, 1)),
      start_(Clock::now()) {
  // Started in the body, when the mutex, the condition variable and the flags that Run uses are
  // already built.
  if (draw_) drawer_ = std::thread([this] { Run(); });
}

ProgressMeter::~ProgressMeter() {
  Finish();
}

// The returned counter lives in the slot, so it is valid only as long as the meter, and the next
// file of the slot reuses it. `slot` must be below the constructor's count.
std::atomic<int64_t>* ProgressMeter::StartFile(int slot, int64_t size) {
  slots_[slot].read.store(0, std::memory_order_relaxed);
  slots_[slot].size.store(size, std::memory_order_relaxed);
  return &slots_[slot].read;
}

void ProgressMeter::FileDone(int slot) {
  int64_t size = slots_[slot].size.load(std::memory_order_relaxed);
  int64_t read = slots_[slot].read.load(std::memory_order_relaxed);
  slots_[slot].size.store(0, std::memory_order_relaxed);
  slots_[slot].read.store(0, std::memory_order_relaxed);
  // A file of known size counts in full even if it failed early: 300 of 1000 bytes read still adds
  // 1000, so the sum can reach the total.
  bytesDone_.fetch_add(size > 0 ? size : read, std::memory_order_relaxed);
  filesDone_.fetch_add(1, std::memory_order_relaxed);
}

ProgressCounts ProgressMeter::CountsNow() const {
  ProgressCounts counts;
  counts.filesTotal = filesTotal_;
  counts.bytesTotal = bytesTotal_;
  counts.filesDone = filesDone_.load(std::memory_order_relaxed);
  counts.bytesDone = bytesDone_.load(std::memory_order_relaxed);
  for (int i = 0; i < slotCount_; ++i) {
    int64_t read = slots_[i].read.load(std::memory_order_relaxed);
    int64_t size = slots_[i].size.load(std::memory_order_relaxed);
    // Capped at the size, because that is what FileDone will add.
    counts.bytesDone += size > 0 ? std::min(read, size) : read;
  }
  if (bytesTotal_ > 0) counts.bytesDone = std::min(counts.bytesDone, bytesTotal_);
  counts.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  return counts;
}

// The caller holds mutex_.
void ProgressMeter::DrawLocked(bool finished) {
  ProgressCounts counts = CountsNow();
  counts.finished = finished;
  std::string line = ProgressLine(counts);
  // One column short of the width, so the terminal never wraps the line.
  size_t columns = static_cast<size_t>(std::max(TerminalColumns(stream_), 2) - 1);
  if (line.size() > columns) line.resize(columns);
  size_t length = line.size();
  // Blanks cover the tail of a longer line before: 60 characters, then 55, needs 5 blanks.
  if (length < drawnLength_) line.append(drawnLength_ - length, ' ');
  line.insert(0, 1, '\r');
  if (finished) line += '\n';
  std::fputs(line.c_str(), stream_);
  std::fflush(stream_);
  drawnLength_ = finished ? 0 : length;
  shown_ = true;
}

void ProgressMeter::Run() {
  std::unique_lock lock(mutex_);
  // The wait releases the lock, so Say can print meanwhile. It returns true once finished_ is set,
  // and a quick run ends here with nothing drawn.
  if (wake_.wait_for(lock, kFirstDraw, [this] { return finished_; })) return;
  while (true) {
    DrawLocked(false);
    if (wake_.wait_for(lock, kRedraw, [this] { return finished_; })) return;
  }
}

void ProgressMeter::Say(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (drawnLength_ > 0) {
    std::string blank = "\r" + std::string(drawnLength_, ' ') + "\r";
    std::fputs(blank.c_str(), stream_);
    drawnLength_ = 0;
  }
  std::fprintf(stream_, "morvane: %s\n", line.c_str());
  std::fflush(stream_);
  // Puts the line back at once instead of at the next redraw; after Finish there is none to
  // restore.
  if (shown_ && !finished_) DrawLocked(false);
}

void ProgressMeter::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
  }
  wake_.notify_all();
  // The lock is released by now: the drawer needs it to leave its wait, so joining under it would
  // deadlock.
  if (drawer_.joinable()) drawer_.join();
  std::lock_guard lock(mutex_);
  if (shown_) DrawLocked(true);
}

}  // namespace morvane::cli
