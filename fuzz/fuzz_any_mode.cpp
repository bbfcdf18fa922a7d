// Any row of the mode table over any input, in memory.
//
// Input: [row] [variant] [n high] [n low] text. The row byte chooses a row of the mode table (rows
// whose converter is not built are skipped). The text is converted once plainly; that must
// succeed, or, for the strict UTF-8 encoders, fail with ResultUnmappable, or, for the mode that
// guesses the code set, fail with ResultInvalidSource and pass the bytes. The variant byte then
// adds one other way through the same conversion, which must agree with the plain one:
//   bits 0-1  the source delivers at most 1, a few, or some thousands of bytes per read
//   bit 2     the same-file conversion (source and destination one file; a failed one leaves
//             the file as it was)
//   bit 3     standard input to standard output
//   bits 4-5  a read error at byte n, a write error at byte n, or a failing close
//   bit 6     every line worker called once a line (no blocks of several lines)
// A fault gives the row's failure value with -21 (read) or -31 (write, close), or, when the
// conversion never reached byte n, the plain result; never anything else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/convert.h"
#include "core/io.h"
#include "core/mode_table.h"
#include "fuzz_support.h"
#include "morvane/morvane.h"
#include "support/utf8_inputs.h"

namespace morvane::fuzz {
namespace {

struct Outcome {
  int32_t result;
  int32_t code;
  std::string output;
};

// Runs the row over the file "in" (or standard input) into `destination` (or standard output).
Outcome Run(MemoryIo& io, const ModeRow& row, const char* source, const char* destination,
            const ConvertOptions& options = {}) {
  ScopedIoBackend scope(io);
  Outcome o;
  o.result = ConvertFile(source, destination, row.mode, options);
  o.code = Zul_GetError();
  const char* written = destination[0] ? destination : "<stdout>";
  if (io.Has(written)) o.output = io.Bytes(written);
  return o;
}

void CheckSame(const Outcome& plain, const Outcome& other) {
  FUZZ_CHECK(other.result == plain.result && other.code == plain.code);
  FUZZ_CHECK(other.output == plain.output);
}

void CheckFault(const ModeRow& row, const Outcome& plain, const Outcome& faulty, int32_t code,
                bool mustFail) {
  if (faulty.result == plain.result && faulty.code == plain.code) {
    FUZZ_CHECK(!mustFail);
    CheckSame(plain, faulty);
    return;
  }
  FUZZ_CHECK(faulty.result == row.failValue);
  FUZZ_CHECK(faulty.code == code);
}

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane;
  using namespace morvane::fuzz;
  FuzzInput input{data, size};
  auto rows = ModeTable();
  const ModeRow& row = rows[input.Take() % rows.size()];
  const uint8_t variant = input.Take();
  const size_t n = static_cast<size_t>(input.Take()) << 8 | input.Take();
  const std::string text(input.Rest());
  if (row.convert == nullptr) return 0;

  MemoryIo plainIo;
  plainIo.Add("in", text);
  const Outcome plain = Run(plainIo, row, "in", "a.txt");
  FUZZ_CHECK((plain.result == 1 && plain.code == ResultOk) ||
             (test::FailsOnUnmappable(row.mode) && plain.result == row.failValue &&
              plain.code == ResultUnmappable) ||
             (test::RefusesBinary(row.mode) && plain.result == row.failValue &&
              plain.code == ResultInvalidSource && plain.output == text));

  if (const int chunking = variant & 3) {
    MemoryIo io;
    io.Add("in", text).readChunk = chunking == 1 ? 1 : chunking == 2 ? 2 + n % 13 : 4096 + n % 9000;
    CheckSame(plain, Run(io, row, "in", "a.txt"));
  }
  if (variant & 4) {
    MemoryIo io;
    io.Add("a.txt", text).stamp.lastWrite = 1234567;
    const Outcome inPlace = Run(io, row, "a.txt", "a.txt");
    if (plain.result == 1) {
      CheckSame(plain, inPlace);
    } else {
      // A conversion in place that fails leaves the file as it was.
      FUZZ_CHECK(inPlace.result == plain.result && inPlace.code == plain.code);
      FUZZ_CHECK(inPlace.output == text);
    }
    FUZZ_CHECK(io.Bytes("a.bak") == text);
    FUZZ_CHECK(io.files["a.bak"].stamp.lastWrite == 1234567);
  }
  if (variant & 8) {
    MemoryIo io;
    io.Add("in", text);
    const Outcome named = Run(io, row, "in", "");
    MemoryIo streams;
    streams.Add("<stdin>", text);
    CheckSame(named, Run(streams, row, "", ""));
  }
  if (variant & 64) {
    MemoryIo io;
    io.Add("in", text);
    ConvertOptions options;
    options.lineBlocks = false;
    CheckSame(plain, Run(io, row, "in", "a.txt", options));
  }
  switch (variant >> 4 & 3) {
    case 1: {
      MemoryIo io;
      const size_t at = n % (text.size() + 1);
      io.Add("in", text).failReadAt = static_cast<int64_t>(at);
      CheckFault(row, plain, Run(io, row, "in", "a.txt"), ResultSourceOpen, false);
      break;
    }
    case 2: {
      MemoryIo io;
      const size_t at = n % (plain.output.size() + 1);
      io.Add("in", text);
      io.Add("a.txt", "").failWriteAt = static_cast<int64_t>(at);
      CheckFault(row, plain, Run(io, row, "in", "a.txt"), ResultDestinationOpen,
                 at < plain.output.size());
      break;
    }
    case 3: {
      MemoryIo io;
      io.Add("in", text);
      io.Add("a.txt", "").failClose = true;
      CheckFault(row, plain, Run(io, row, "in", "a.txt"), ResultDestinationOpen, true);
      break;
    }
    default:
      break;
  }
  return 0;
}
