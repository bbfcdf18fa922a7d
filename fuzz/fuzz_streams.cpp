// The stream layer under every converter: a source read through any mix of line reads, byte reads
// with push-back and block reads (copied or in place), over a file that delivers any number of
// bytes per read or is read through a view, must give the bytes of the plain translation (text:
// CR LF as LF, the end at 0x1A; binary: every byte), in lines of at most 16383 bytes that end
// only at their LF. A destination written in any pieces must hold the translation of what was
// written (text: LF as CR LF).
//
// Input: [seed x4] [text?] bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/io.h"
#include "core/stream.h"
#include "fuzz_support.h"

namespace morvane::fuzz {
namespace {

std::string ReadTranslation(std::string_view bytes, bool text) {
  if (!text) return std::string(bytes);
  std::string out;
  for (size_t i = 0; i < bytes.size() && bytes[i] != 0x1A; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

std::string WriteTranslation(std::string_view bytes, bool text) {
  std::string out;
  for (char c : bytes) {
    if (text && c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void ReadInAnyWay(std::string_view bytes, bool text, Draw& draw) {
  MemoryIo io;
  // Read in chunks of any size, or (chunk 0) through a view of the file.
  io.Add("in", std::string(bytes)).readChunk = draw.OneIn(2) ? 1 + draw.Below(70000) : 0;
  int error = 0;
  std::unique_ptr<FileHandle> file = io.OpenRead("in", error);
  InStream in;
  in.Attach(file.get(), text);
  const std::string expected = ReadTranslation(bytes, text);
  std::string got;
  bool atEnd = false;
  while (!atEnd) {
    switch (draw.Below(3)) {
      case 0: {
        const Byte* line = nullptr;
        const int32_t n = in.ReadLine(line);
        FUZZ_CHECK(n >= 0 && n <= kLineLimit);
        if (n == 0) {
          atEnd = true;
          break;
        }
        const std::string_view piece(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
        // An LF only at the end; a line without one is as long as a line can be, or the last.
        const size_t lf = piece.find('\n');
        FUZZ_CHECK(lf == std::string_view::npos || lf == piece.size() - 1);
        got.append(piece);
        if (lf == std::string_view::npos && n < kLineLimit)
          FUZZ_CHECK(got.size() == expected.size());
        break;
      }
      case 1: {
        const int c = in.GetByte();
        if (c < 0) {
          atEnd = true;
          break;
        }
        if (draw.OneIn(3)) {
          in.UngetByte(c);
          FUZZ_CHECK(in.GetByte() == c);
        }
        got += static_cast<char>(c);
        break;
      }
      default: {
        const size_t want = draw.Below(40000);
        std::unique_ptr<Byte[]> block(new Byte[want]);
        size_t n = 0;
        if (draw.OneIn(2)) {
          n = in.ReadBlock(block.get(), want);
          got.append(reinterpret_cast<const char*>(block.get()), n);
        } else {  // in place where the view holds the bytes
          const Byte* bytes = in.ReadBlockView(block.get(), want, n);
          got.append(reinterpret_cast<const char*>(bytes), n);
        }
        FUZZ_CHECK(n <= want);
        if (n < want) atEnd = true;  // fewer only at the end
        break;
      }
    }
  }
  FUZZ_CHECK(!in.failed());
  in.Detach();
  FUZZ_CHECK(got == expected);
}

void WriteInAnyPieces(std::string_view bytes, bool text, Draw& draw) {
  MemoryIo io;
  int error = 0;
  std::unique_ptr<FileHandle> file = io.OpenWrite("out", error);
  OutStream out;
  out.Attach(file.get(), text);
  for (size_t at = 0; at < bytes.size();) {
    if (draw.OneIn(3)) {
      out.Put(static_cast<Byte>(bytes[at++]));
      continue;
    }
    const size_t n = std::min<size_t>(bytes.size() - at, draw.Below(70000));
    out.Write(bytes.substr(at, n));
    at += n;
  }
  FUZZ_CHECK(out.Flush());
  out.Detach();
  FUZZ_CHECK(io.Bytes("out") == WriteTranslation(bytes, text));
}

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvane::fuzz;
  FuzzInput input{data, size};
  Draw draw(input.TakeSeed());
  const bool text = input.Take() & 1;
  ReadInAnyWay(input.Rest(), text, draw);
  WriteInAnyPieces(input.Rest(), text, draw);
  return 0;
}
