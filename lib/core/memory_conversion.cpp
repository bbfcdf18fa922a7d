/*
 * Stores the input as a memory file, installs that backend for the conversion, then gathers the
 * codes and the output, left empty without a destination file.
 */
#include "core/memory_conversion.h"

#include "core/io.h"
#include "morvane/morvane.h"

namespace morvane {

MemoryConversion ConvertInMemory(int32_t mode, std::string_view input, const char* destination) {
  MemoryIo io;
  io.Add("in", std::string(input));
  ScopedIoBackend scope(io);
  MemoryConversion result;
  result.result = Zul_TxCvt("in", destination, mode);
  result.code = Zul_GetError();
  if (io.Has(destination)) result.output = io.Bytes(destination);
  return result;
}

}  // namespace morvane
