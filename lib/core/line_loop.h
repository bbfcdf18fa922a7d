// The read-convert-write loops shared by every converter. A converter names its OpenKind, its
// failure value and what it does with each line (or block); opening, the same-file backup,
// closing, error detection and the result code are handled here once.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

#include "core/convert.h"
#include "core/result.h"
#include "core/stream_pair.h"

namespace morvane {

// Opens the pair, runs `body(pair)`, closes the pair and returns the converter's result: 1 with
// ResultOk, or `failValue` with ResultSourceOpen / ResultDestinationOpen when the streams could
// not be opened or a read or write failed.
template <class Body>
int RunConversion(const char* source, const char* destination, OpenKind kind, int failValue,
                  Body&& body) {
  StreamPair pair;
  if (OpenStreamPair(source, destination, kind, pair) != 1) return failValue;
  pair.in.StopOnFailure(&pair.out);
  body(pair);
  return SetResult(CloseStreamPair(pair)) == 1 ? 1 : failValue;
}

// True while both streams work; loops stop early once a read or write has failed.
inline bool PairHealthy(const StreamPair& pair) {
  return !pair.in.failed() && !pair.out.failed();
}

// How a line worker is called: once a line, or once for several whole lines at a time.
// ManyLines suits a worker that gives a block of whole lines the same output as those lines one
// at a time (its state carried from call to call as from line to line, and nothing written at
// the end of a call that ends with LF), and whose capacity holds the output of any 16383 bytes of
// whole lines.
enum class LineCalls { EachLine, ManyLines };

// Calls fn(line, length) for each line read: at most 16383 bytes through LF, its length counted
// up to its first NUL byte (the bytes after an embedded NUL are not converted). With ManyLines,
// fn is handed the whole lines of up to 16383 buffered bytes in one call (InStream::ReadLines),
// unless the call's options ask for one line a call.
template <class Fn>
void ForEachLine(StreamPair& pair, Fn&& fn, LineCalls calls = LineCalls::EachLine) {
  const bool many = calls == LineCalls::ManyLines && CurrentOptions().lineBlocks;
  const Byte* line;
  int32_t length;
  while ((many ? pair.in.ReadLines(line, length) : pair.in.ReadLine(line, length)) != 0) {
    fn(line, length);
    if (!PairHealthy(pair)) break;
  }
}

// The work areas a converter can hold at once, one per slot.
enum AreaSlot : int {
  AreaOutput,  // what a worker writes, for the destination
  AreaInput,   // a block or line read from the source ahead of its worker
  AreaStage,   // the output of a first worker that a second one reads
  kAreaSlots,
};

// A work area of at least `size` bytes (and one spare byte) that belongs to the running call:
// reused while it runs, freed when it ends.
Byte* OutputArea(size_t size, AreaSlot slot = AreaOutput);

// Lets `fill(output)` write up to `room` bytes and returns how many it wrote; the output is the
// destination's own buffer when it is binary, so nothing is copied again, else `area` (which
// must hold `room` bytes), written through the text translation.
template <class Fill>
void WriteThrough(OutStream& out, Byte* area, size_t room, Fill&& fill) {
  if (Byte* direct = out.Reserve(room)) {
    out.Commit(fill(direct));
  } else {
    out.Write(area, fill(area));
  }
}

// Runs a LineTransformer over every line: `worker(line, length, output, produced)` with
// `produced` set to `capacity` first, then writes exactly `produced` bytes. At file level the
// capacity must cover the worst-case expansion of one 16383-byte line, so no line is ever cut.
// A binary destination lends the worker its own buffer, so the output is not copied again.
// `calls` as for ForEachLine.
template <class Worker>
void TransformLines(StreamPair& pair, int32_t capacity, Worker&& worker,
                    LineCalls calls = LineCalls::EachLine) {
  Byte* output = OutputArea(static_cast<size_t>(capacity));
  // The spare byte of OutputArea, which a worker may use for a terminating NUL.
  const size_t room = static_cast<size_t>(capacity) + 1;
  ForEachLine(
      pair,
      [&](const Byte* line, int32_t length) {
        WriteThrough(pair.out, output, room, [&](Byte* area) {
          int32_t produced = capacity;
          worker(line, length, area, produced);
          return static_cast<size_t>(produced);
        });
      },
      calls);
}

// Reads the whole source into `bytes`, with room for one byte more. A regular file is read into
// room of its size; a source of unknown size into room that grows by half. Returns false when
// memory could not be had.
bool ReadWholeSource(StreamPair& pair, std::vector<Byte>& bytes);

}  // namespace morvane
