// Faults injected through the memory backend, for every mode: a read error at byte n, a write
// error at byte n and a failing close each give the row's failure value with -21 (reading) or
// -31 (writing, closing), never a success; in a conversion in place a failure leaves the source as
// it was and the backup with the original bytes and last-write time.
#include <gtest/gtest.h>

#include <string>

#include "robustness/conversions.h"
#include "support/utf8_inputs.h"

namespace morvane::test {
namespace {

using Faults = EveryRow;

// About 140 KB, read in many blocks (as UTF-8 for the modes that need text they can convert).
const std::string& Input(int32_t mode = 0) {
  static const std::string input = RichText(3000);
  static const std::string utf8 = MappableUtf8(input);
  return FailsOnUnmappable(mode) ? utf8 : input;
}

// Runs the row over "in" into "out" with the faults `arrange` sets on the two files.
template <class Arrange>
Outcome RunWithFaults(const ModeRow& row, Arrange&& arrange) {
  MemoryIo io;
  io.Add("in", Input(row.mode));
  io.Add("out", "");
  arrange(io.files["in"], io.files["out"]);
  ScopedIoBackend scope(io);
  Outcome o;
  o.result = Zul_TxCvt("in", "out", row.mode);
  o.code = Zul_GetError();
  o.output = io.Bytes("out");
  return o;
}

void ExpectFailure(const ModeRow& row, const Outcome& o, int32_t code, const std::string& what) {
  EXPECT_EQ(o.result, row.failValue) << what;
  EXPECT_EQ(o.code, code) << what;
}

TEST_P(Faults, ReadErrorAtAnyByteIsASourceFailure) {
  const ModeRow& row = GetParam();
  for (int64_t at : {0, 1, 511, 512, 4096, 16383, 16384, 65536, 100001}) {
    ASSERT_LT(at, static_cast<int64_t>(Input(row.mode).size()));
    ExpectFailure(
        row, RunWithFaults(row, [&](MemoryIo::File& in, MemoryIo::File&) { in.failReadAt = at; }),
        ResultSourceOpen, "read error at " + std::to_string(at));
    // The same with short reads, so the error meets the stream in the middle of its buffer.
    ExpectFailure(row,
                  RunWithFaults(row,
                                [&](MemoryIo::File& in, MemoryIo::File&) {
                                  in.failReadAt = at;
                                  in.readChunk = 1000;
                                }),
                  ResultSourceOpen, "short reads, error at " + std::to_string(at));
  }
}

// What a conversion wrote before a read error is a piece of the whole result, and nothing is
// written after it: no closing lines, end line or padding that would make it look complete.
TEST_P(Faults, ReadErrorWritesNothingMore) {
  const ModeRow& row = GetParam();
  const Outcome clean = RunWithFaults(row, [](MemoryIo::File&, MemoryIo::File&) {});
  ASSERT_EQ(clean.result, 1);
  for (int64_t at : {0, 1, 4096, 65536, 100001}) {
    const Outcome o =
        RunWithFaults(row, [&](MemoryIo::File& in, MemoryIo::File&) { in.failReadAt = at; });
    EXPECT_TRUE(clean.output.compare(0, o.output.size(), o.output) == 0)
        << "read error at " << at << ": not a prefix of the whole result";
    if (!clean.output.empty()) {
      EXPECT_LT(o.output.size(), clean.output.size()) << "read error at " << at << " looks whole";
    }
  }
}

TEST_P(Faults, WriteErrorAtAnyByteIsADestinationFailure) {
  const ModeRow& row = GetParam();
  const Outcome clean = RunWithFaults(row, [](MemoryIo::File&, MemoryIo::File&) {});
  ASSERT_EQ(clean.result, 1);
  int checked = 0;
  for (int64_t at : {0, 1, 4095, 4096, 65535, 65536, 100000}) {
    if (at >= static_cast<int64_t>(clean.output.size())) continue;  // never reached
    const Outcome o =
        RunWithFaults(row, [&](MemoryIo::File&, MemoryIo::File& out) { out.failWriteAt = at; });
    ExpectFailure(row, o, ResultDestinationOpen, "write error at " + std::to_string(at));
    EXPECT_EQ(o.output, clean.output.substr(0, static_cast<size_t>(at))) << at;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "writes nothing for this input";
}

TEST_P(Faults, FailingCloseIsADestinationFailure) {
  const ModeRow& row = GetParam();
  ExpectFailure(
      row, RunWithFaults(row, [](MemoryIo::File&, MemoryIo::File& out) { out.failClose = true; }),
      ResultDestinationOpen, "failing close");
}

// Source and destination "a.txt": the old bytes go to the backup "a.bak" first, the converted
// text to a new file that replaces "a.txt" only when the conversion succeeded.
struct SameFile {
  MemoryIo io;
  Outcome outcome;
};

template <class Arrange>
void RunOnTheSameFile(const ModeRow& row, SameFile& run, Arrange&& arrange) {
  run.io.Add("a.txt", Input(row.mode)).stamp.lastWrite = 1234567890123456789;
  arrange(run.io);
  ScopedIoBackend scope(run.io);
  run.outcome.result = Zul_TxCvt("a.txt", "a.txt", row.mode);
  run.outcome.code = Zul_GetError();
}

// After a failure: the source as it was, the backup complete, and no other file left.
void ExpectSourceAndBackupKept(const ModeRow& row, SameFile& run) {
  EXPECT_TRUE(run.io.Bytes("a.txt") == Input(row.mode));
  ASSERT_TRUE(run.io.Has("a.bak"));
  EXPECT_TRUE(run.io.Bytes("a.bak") == Input(row.mode));
  EXPECT_EQ(run.io.files["a.bak"].stamp.lastWrite, 1234567890123456789);
  EXPECT_EQ(run.io.files.size(), 2u);
}

// Injects `fault` into the new file that receives the converted text (the second one made).
template <class Fault>
void OnTheNewText(MemoryIo& io, Fault fault) {
  io.onCreate = [fault, made = 0](const std::string&, MemoryIo::File& file) mutable {
    if (++made == 2) fault(file);
  };
}

TEST_P(Faults, SameFileKeepsSourceAndBackupWhenWritingFails) {
  const ModeRow& row = GetParam();
  const size_t written = RunWithFaults(row, [](MemoryIo::File&, MemoryIo::File&) {}).output.size();
  if (written == 0) GTEST_SKIP() << "writes nothing for this input";
  for (int64_t at : {0, 100, 70000}) {
    if (at >= static_cast<int64_t>(written)) continue;
    SameFile run;
    RunOnTheSameFile(row, run, [&](MemoryIo& io) {
      OnTheNewText(io, [at](MemoryIo::File& file) { file.failWriteAt = at; });
    });
    ExpectFailure(row, run.outcome, ResultDestinationOpen, "write error at " + std::to_string(at));
    ExpectSourceAndBackupKept(row, run);
  }
  SameFile unflushed;
  RunOnTheSameFile(row, unflushed, [](MemoryIo& io) {
    OnTheNewText(io, [](MemoryIo::File& file) { file.failSync = true; });
  });
  ExpectFailure(row, unflushed.outcome, ResultDestinationOpen, "flush to disk fails");
  ExpectSourceAndBackupKept(row, unflushed);
}

TEST_P(Faults, SameFileKeepsSourceAndBackupWhenReadingFails) {
  const ModeRow& row = GetParam();
  SameFile run;
  // The fault meets the conversion's reading, after the backup's copy went back to the start.
  RunOnTheSameFile(row, run, [](MemoryIo& io) {
    io.files["a.txt"].failReadAt = 5000;
    io.files["a.txt"].readFaultAfterRewinds = 1;
  });
  ExpectFailure(row, run.outcome, ResultSourceOpen, "read error in the conversion");
  ExpectSourceAndBackupKept(row, run);
}

TEST_P(Faults, SameFileLeavesTheFileAloneWhenTheBackupFails) {
  const ModeRow& row = GetParam();
  SameFile unreadable;
  RunOnTheSameFile(row, unreadable, [](MemoryIo& io) { io.files["a.txt"].failReadAt = 600; });
  ExpectFailure(row, unreadable.outcome, ResultSourceOpen, "source unreadable while copying");
  EXPECT_TRUE(unreadable.io.Bytes("a.txt") == Input(row.mode));
  EXPECT_EQ(unreadable.io.files.size(), 1u);

  SameFile unwritable;
  RunOnTheSameFile(row, unwritable, [](MemoryIo& io) { io.Add("a.bak", "").directory = true; });
  ExpectFailure(row, unwritable.outcome, ResultDestinationOpen, "backup not writable");
  EXPECT_TRUE(unwritable.io.Bytes("a.txt") == Input(row.mode));
  EXPECT_EQ(unwritable.io.files.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(ModeTable().begin(), ModeTable().end()),
                         RowName);

}  // namespace
}  // namespace morvane::test
