// Runs the morvane tool as a user does, from a shell in a test's folder.
#pragma once

#include <string>

#include "support/bytes.h"

namespace morvane::test {

struct ToolRun {
  int status;  // the exit status, -1 when the tool did not exit (a signal)
  std::string out, err;
};

// Runs `morvane ARGS` (shell words) in `dir`, with standard input from `stdinFile` if given.
ToolRun Morvane(const TempDir& dir, const std::string& args, const std::string& stdinFile = "");

// Shift_JIS lines with CR LF, different for each `seed`, about 24 bytes a line.
std::string SampleText(int seed, int lines = 8);

}  // namespace morvane::test
