// The little the tool asks of a terminal: whether a stream is one, and how wide it is.
#pragma once

#include <cstdio>

namespace morvane::cli {

bool IsTerminal(std::FILE* stream);

// Columns of the terminal behind `stream`; 80 when it cannot be told.
int TerminalColumns(std::FILE* stream);

}  // namespace morvane::cli
