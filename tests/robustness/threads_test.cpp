// Conversions on several threads at once: every mode, run on four threads together, writes on
// each thread exactly the bytes it writes alone, and each thread's Zul_GetError is the result of
// its own last call, whatever the other threads are doing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "robustness/conversions.h"

namespace morvane::test {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3;

using OnThreads = EveryRow;

// Holds every thread at the gate until all have reached it, so their conversions overlap.
class Gate {
 public:
  explicit Gate(int count) : waiting_(count) {}
  void Pass() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

TEST_P(OnThreads, EachThreadWritesWhatItWritesAlone) {
  const ModeRow& row = GetParam();
  // A different input per thread, so a worker that wrote another call's bytes would show.
  std::vector<std::string> inputs;
  std::vector<Outcome> alone;
  for (int t = 0; t < kThreads; ++t) {
    inputs.push_back(RichText(200 + 37 * t) + RandomText(static_cast<uint32_t>(t), 3000));
    alone.push_back(RunInMemory(row.mode, inputs.back(), "in", "out"));
  }
  std::vector<std::vector<Outcome>> together(kThreads);
  Gate gate(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      gate.Pass();
      for (int round = 0; round < kRounds; ++round)
        together[t].push_back(RunInMemory(row.mode, inputs[t], "in", "out"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const Outcome& o : together[t]) {
      EXPECT_EQ(o.result, alone[t].result) << "thread " << t;
      EXPECT_EQ(o.code, alone[t].code) << "thread " << t;
      EXPECT_TRUE(o.output == alone[t].output) << "thread " << t << " wrote other bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OnThreads,
                         ::testing::ValuesIn(ModeTable().begin(), ModeTable().end()), RowName);

// Real files through the platform's backend: the conversions the tool runs side by side.
TEST(Threads, RealFilesConvertSideBySide) {
  TempDir dir;
  for (int32_t mode : {326, 213, 111, 121, 416, 331}) {
    const std::string input = RichText(2000);
    Outcome expected = RunOnDisk(mode, input, dir.File("alone.in"), dir.File("alone.out"));
    std::vector<Outcome> got(kThreads);
    Gate gate(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const std::string name = std::to_string(t);
        WriteFile(dir.File(name + ".in"), input);
        gate.Pass();
        got[t] = RunOnDisk(mode, input, dir.File(name + ".in"), dir.File(name + ".out"));
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(got[t].result, expected.result) << mode << " thread " << t;
      EXPECT_TRUE(got[t].output == expected.output) << mode << " thread " << t;
    }
  }
}

// One thread fails over and over while another succeeds: neither sees the other's result.
TEST(Threads, EachThreadKeepsItsOwnResult) {
  std::atomic<bool> wrong{false};
  Gate gate(2);
  std::thread failing([&] {
    gate.Pass();
    for (int i = 0; i < 2000; ++i) {
      if (Zul_TxCvt("in", "out", 9999) != 0 || Zul_GetError() != MORVANE_RESULT_UNKNOWN_MODE)
        wrong = true;
    }
  });
  std::thread working([&] {
    gate.Pass();
    for (int i = 0; i < 200; ++i) {
      Outcome o = RunInMemory(111, "a\r\nb\r\n", "in", "out");
      if (o.result != 1 || o.code != MORVANE_RESULT_OK || o.output != "a\nb\n") wrong = true;
    }
  });
  failing.join();
  working.join();
  EXPECT_FALSE(wrong.load());
  EXPECT_EQ(Zul_GetError(), MORVANE_RESULT_OK) << "the main thread made no call";
}

}  // namespace
}  // namespace morvane::test
