// Runs a conversion over memory instead of files: the converters are the same, the files are
// held by a MemoryIo backend installed for the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

struct MemoryConversion {
  int32_t result = 0;  // what Zul_TxCvt returned
  int32_t code = 0;    // what Zul_GetError returned afterwards
  std::string output;  // the destination's bytes
};

// Converts `input` with `mode`. The source is the file "in" and the destination the file named
// `destination` (it appears in the uuencode header).
MemoryConversion ConvertInMemory(int32_t mode, std::string_view input,
                                 const char* destination = "out");

}  // namespace morvane
