// What the fuzz targets share: a check that stops the run with a message, a small generator
// seeded from the input (so one input always goes the same way), and the step that calls a
// line worker the way the worker contract allows callers to.
//
// A worker step copies the piece of input into a heap area of exactly its length and gives the
// worker an output area of exactly the chosen capacity, so AddressSanitizer sees any byte read or
// written out of bounds. Every step is made twice from the same carried state: once with the
// chosen capacity and once with a capacity that holds the whole result; the first output must be
// a prefix of the second (a unit is written only when it fits whole, then the worker stops).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/stream.h"

namespace morvane::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::morvane::fuzz::Fail(#condition, __FILE__, __LINE__))

// Shows `bytes` on standard error, for the report of a failed check.
inline void PrintHex(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "%s (%zu bytes):", label, bytes.size());
  for (unsigned char c : bytes) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "\n");
}

// splitmix64 over a seed taken from the input.
class Draw {
 public:
  explicit Draw(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value from 0 to `bound` - 1 (0 when `bound` is 0).
  uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(Next() % bound); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

  // An output capacity for a step: often tiny, sometimes anywhere, often the whole `worst`.
  int32_t Capacity(int32_t worst) {
    switch (Below(4)) {
      case 0:
        return static_cast<int32_t>(Below(17));
      case 1:
        return static_cast<int32_t>(Below(static_cast<uint32_t>(worst) + 1));
      default:
        return worst;
    }
  }

 private:
  uint64_t state_;
};

// The input of a target: a few leading bytes choose the variant, the rest is the text.
struct FuzzInput {
  const uint8_t* data;
  size_t size;

  uint8_t Take() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint64_t TakeSeed() {
    uint64_t seed = 0;
    for (int i = 0; i < 4; ++i) seed = seed << 8 | Take();
    return seed;
  }
  std::string_view Rest() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Splits `text` into the pieces a worker is called with: lines through LF of at most `limit`
// bytes (as the line reader delivers them), some of them cut once more where the draw says.
template <class Fn>
void ForEachPiece(std::string_view text, int32_t limit, Draw& draw, Fn&& fn) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    end = std::min(end, static_cast<size_t>(limit));
    if (end > 1 && draw.OneIn(4)) end = 1 + draw.Below(static_cast<uint32_t>(end - 1));
    fn(text.substr(0, end));
    text.remove_prefix(end);
  }
}

// A heap copy of exactly `bytes.size()` bytes.
inline std::unique_ptr<Byte[]> ExactCopy(std::string_view bytes) {
  std::unique_ptr<Byte[]> copy(new Byte[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// One call of a worker: `call(input, length, output, produced, state)` with `produced` set to
// `capacity`, over an output area of `capacity + slack` bytes (slack for workers that terminate
// their output beyond the capacity). Checks that `produced` stays within the capacity and returns
// the bytes produced, leaving the state as the worker left it.
template <class State, class Call>
std::string CallWorker(std::string_view piece, int32_t capacity, int32_t slack, State& state,
                       Call&& call, int* result = nullptr) {
  std::unique_ptr<Byte[]> input = ExactCopy(piece);
  std::unique_ptr<Byte[]> output(new Byte[static_cast<size_t>(capacity + slack)]);
  int32_t produced = capacity;
  SetResult(ResultUnknownMode);  // a worker that records nothing leaves this
  int r = call(input.get(), static_cast<int32_t>(piece.size()), output.get(), produced, state);
  if (result) *result = r;
  FUZZ_CHECK(r == 0 || r == 1);
  FUZZ_CHECK(produced >= 0 && produced <= capacity);
  if (r == 1) FUZZ_CHECK(CurrentResult() == ResultOk);
  return std::string(reinterpret_cast<const char*>(output.get()), static_cast<size_t>(produced));
}

// What a step checks besides the bounds.
struct StepRules {
  int32_t slack = 0;        // bytes a worker may write after its capacity (a terminating NUL)
  bool mustFinish = false;  // at the whole capacity the piece must be reported done (the
                            // capacity a converter gives must never cut a line)
};

inline bool IsSubsequence(std::string_view part, std::string_view whole) {
  size_t at = 0;
  for (char c : part) {
    at = whole.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

// A step as the file header describes: the chosen capacity, then the whole capacity from the same
// state, the first output a prefix of the second. The state goes on from the chosen-capacity call.
template <class State, class Call>
std::string Step(std::string_view piece, int32_t capacity, int32_t worst, State& state, Call&& call,
                 StepRules rules = {}) {
  State reference = state;
  int wholeResult = 0;
  std::string whole = CallWorker(piece, worst, rules.slack, reference, call, &wholeResult);
  if (rules.mustFinish && wholeResult != 1) {
    std::fprintf(stderr, "not done at the whole capacity %d\n", worst);
    PrintHex("piece", piece);
    PrintHex("output", whole);
  }
  if (rules.mustFinish) FUZZ_CHECK(wholeResult == 1);
  std::string part = CallWorker(piece, capacity, rules.slack, state, call);
  const bool related = whole.compare(0, part.size(), part) == 0;
  if (!related) {
    std::fprintf(stderr, "capacity %d of %d\n", capacity, worst);
    PrintHex("piece", piece);
    PrintHex("whole capacity", whole);
    PrintHex("chosen capacity", part);
  }
  FUZZ_CHECK(related);
  if (capacity >= worst) FUZZ_CHECK(part == whole);
  return part;
}

// A worker without carried state, as the Step above expects.
struct NoState {};

// The worker targets: [worker] [seed x4] text. The worker byte chooses one of `targets`, the seed
// drives its options, the cuts between pieces and the capacities.
using WorkerTarget = void (*)(std::string_view text, Draw& draw);
template <size_t N>
int RunWorkerTarget(const WorkerTarget (&targets)[N], const uint8_t* data, size_t size) {
  FuzzInput input{data, size};
  const WorkerTarget target = targets[input.Take() % N];
  Draw draw(input.TakeSeed());
  target(input.Rest(), draw);
  return 0;
}

}  // namespace morvane::fuzz
