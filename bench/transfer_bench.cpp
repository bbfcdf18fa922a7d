// Micro-benchmarks of the transfer-encoding workers, each over a megabyte of the text its mode
// meets (Base64 folded at 76 characters, dense quoted-printable escapes, full uuencoded lines,
// header lines of ISO-2022-JP words), with room for the whole output as at file level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "transfer/base64.h"
#include "transfer/mime_header.h"
#include "transfer/uu_qp.h"

namespace morvane {
namespace {

// Feeds pseudo-random bytes through the encoders, or through a small escape writer, to make the
// input of the decoders. The prepared texts are static and built once, before the timed loops,
// while the encoders work on the raw bytes directly. Decoders that keep state between calls get a
// cleared state in each iteration. Rates count the bytes read: raw ones for an encoder, encoded
// ones for a decoder, so the two are not directly comparable.
constexpr size_t kSampleSize = 1 << 20;

std::string RandomBytes(size_t n) {
  uint32_t seed = 7;
  std::string bytes;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 16);
  }
  return bytes;
}

// Only a view: the pointer is good while the string lives and is not changed.
const Byte* Bytes(const std::string& s) {
  return reinterpret_cast<const Byte*>(s.data());
}

const std::string& Folded64() {
  static const std::string text = [] {
    // 786432 bytes, a multiple of three, so they encode to exactly 1048576 characters with no
    // padding in the middle or at the end.
    const std::string bytes = RandomBytes(kSampleSize / 4 * 3);
    std::vector<Byte> out(kSampleSize + 64);
    int32_t produced = static_cast<int32_t>(out.size());
    Base64EncodeBlock(Bytes(bytes), static_cast<int32_t>(bytes.size()), out.data(), produced);
    std::string folded;
    for (int32_t at = 0; at < produced; at += 76) {
      // The last piece may be shorter than 76: here 13797 full lines cover 1048572 characters and
      // four remain.
      folded.append(reinterpret_cast<const char*>(out.data()) + at,
                    static_cast<size_t>(std::min(76, produced - at)));
      folded += '\n';
    }
    return folded;
  }();
  return text;
}

// Lines of Shift_JIS bytes written as escapes, with a few plain words and soft line breaks.
const std::string& Escapes() {
  static const std::string text = [] {
    const std::string bytes = RandomBytes(kSampleSize / 3);
    std::string escaped;
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Made unsigned first, because a negative char would give a negative index into kHex.
      const auto b = static_cast<Byte>(bytes[i]);
      // 37 of the 256 byte values are multiples of seven and turn into a word; any other becomes
      // an escape, as 0x9F becomes "=9F".
      if (b % 7 == 0) {
        escaped += " text ";
      } else {
        escaped += '=';
        escaped += kHex[b >> 4];
        escaped += kHex[b & 0xF];
      }
      // A soft break after every 25 source bytes. If all of them are escapes the line has 75
      // characters and the "=", 76 in all; each word makes it three longer.
      if (i % 25 == 24) escaped += "=\n";
    }
    return escaped;
  }();
  return text;
}

// Full uuencoded lines of 45 bytes, each with its LF.
const std::vector<std::string>& UuLines() {
  static const std::vector<std::string> lines = [] {
    // An encoded line takes 62 bytes: the length character, 60 characters for 45 bytes, and the
    // LF. That gives 16912 lines, just under the sample size.
    const std::string bytes = RandomBytes(kSampleSize / 62 * 45);
    std::vector<std::string> encoded;
    for (size_t at = 0; at + 45 <= bytes.size(); at += 45) {
      Byte out[64];
      int32_t produced = sizeof out;
      UuEncodeLine(Bytes(bytes) + at, 45, out, produced);
      encoded.emplace_back(reinterpret_cast<const char*>(out), static_cast<size_t>(produced));
      encoded.back() += '\n';
    }
    return encoded;
  }();
  return lines;
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string& text = Folded64();
  std::vector<Byte> out(text.size());
  for (auto _ : state) {
    Base64State carry{};
    int32_t produced = static_cast<int32_t>(out.size());
    Base64DecodeBlock(Bytes(text), static_cast<int32_t>(text.size()), out.data(), produced, carry);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = RandomBytes(kSampleSize);
  // The division drops a remainder of one byte, whose group still encodes to four characters; the
  // eight extra bytes cover it.
  std::vector<Byte> out(kSampleSize / 3 * 4 + 8);
  for (auto _ : state) {
    int32_t produced = static_cast<int32_t>(out.size());
    Base64EncodeBlock(Bytes(bytes), static_cast<int32_t>(bytes.size()), out.data(), produced);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_QpDecode(benchmark::State& state) {
  const std::string& text = Escapes();
  // Decoding shrinks an escape from three characters to one byte and drops soft breaks, so the
  // size of the text is room enough.
  std::vector<Byte> out(text.size());
  for (auto _ : state) {
    int32_t produced = static_cast<int32_t>(out.size());
    QpDecode(Bytes(text), static_cast<int32_t>(text.size()), out.data(), produced);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_UuDecodeLines(benchmark::State& state) {
  const std::vector<std::string>& lines = UuLines();
  Byte out[4096];
  for (auto _ : state) {
    for (const std::string& line : lines) {
      int32_t produced = sizeof out;
      UuDecodeLine(Bytes(line), static_cast<int32_t>(line.size()), out, produced);
      benchmark::DoNotOptimize(out);
    }
  }
  // Relies on each line being 62 bytes long, LF included.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines.size() * 62));
}

// The same lines as one text after a "begin" line, decoded by blocks of 64 KB.
void BM_UuDecodeText(benchmark::State& state) {
  std::string text = "begin 644 x\n";
  for (const std::string& line : UuLines()) text += line;
  constexpr int32_t kBlock = 65536;
  std::vector<Byte> out(static_cast<size_t>(UuDecodedBound(kBlock)));
  for (auto _ : state) {
    UuDecodeState carry{};
    for (size_t at = 0; at < text.size();) {
      // Blocks are cut by size, so one usually ends inside a line.
      const int32_t length = static_cast<int32_t>(std::min(text.size() - at, size_t{kBlock}));
      int32_t produced = static_cast<int32_t>(out.size());
      int32_t consumed = 0;
      UuDecodeLines(Bytes(text) + at, length, out.data(), produced, consumed, carry);
      benchmark::DoNotOptimize(out.data());
      // The next block starts after the bytes the decoder consumed, so an unfinished line is read
      // again whole. If it consumed nothing, the block is skipped, which keeps the loop from
      // running forever.
      at += static_cast<size_t>(consumed > 0 ? consumed : length);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_UuEncodeLines(benchmark::State& state) {
  const std::string bytes = RandomBytes(kSampleSize / 62 * 45);
  Byte out[64];
  for (auto _ : state) {
    // Only full groups of 45 are encoded; the size is a multiple of 45, so no bytes are left over.
    for (size_t at = 0; at + 45 <= bytes.size(); at += 45) {
      int32_t produced = sizeof out;
      UuEncodeLine(Bytes(bytes) + at, 45, out, produced);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_MimeWordDecodeLines(benchmark::State& state) {
  // "漢字" and "日本" as words among plain header text.
  const std::string line =
      "Subject: =?ISO-2022-JP?B?GyRCNEE7ehsoQg==?= text =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= "
      "and =?ISO-2022-JP?B?GyRCNEE7ehsoQiB0ZXh0IBskQkZ8S1wbKEI=?=\n";
  Byte out[4096];
  const size_t lines = kSampleSize / line.size();
  for (auto _ : state) {
    // Carried from line to line within an iteration and cleared for the next.
    MimeWordState words{};
    for (size_t k = 0; k < lines; ++k) {
      int32_t produced = sizeof out;
      MimeWordDecodeLine(Bytes(line), static_cast<int32_t>(line.size()), out, produced, words);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines * line.size()));
}

BENCHMARK(BM_Base64Decode);
BENCHMARK(BM_Base64Encode);
BENCHMARK(BM_QpDecode);
BENCHMARK(BM_UuDecodeLines);
BENCHMARK(BM_UuDecodeText);
BENCHMARK(BM_UuEncodeLines);
BENCHMARK(BM_MimeWordDecodeLines);

}  // namespace
}  // namespace morvane
