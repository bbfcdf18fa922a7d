// Uuencoded text and quoted-printable escapes.
//
// Uuencode writes each 6-bit value v as the byte v + 0x20 (0x20 to 0x5F; the grave accent is
// never written) and each line as a length character (count + 0x20, "M" for 45 bytes) followed by
// four characters per three bytes. The file is a "begin 600 NAME" line, one line per 45 source
// bytes, an empty line and "end". Decoding takes (c - 0x20) AND 0x3F for every character, so a
// space and a grave accent both stand for 0; it skips the first line, whatever it holds, and stops
// at the first empty line.
//
// The escape decoder turns "=" and two hexadecimal digits into one byte and drops a "=" that ends
// a line (a soft line break); any other "=" is copied as it stands. A "=" cut off from its digits
// by the end of a block or of a read is carried over to the next one, so the result never depends
// on where the source was cut.
//
// The source is read as text (CR LF arrives as LF, 0x1A ends it), except by the encoder, which
// reads bytes; nothing written is translated.
#include "transfer/uu_qp.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr int32_t kUuLineBytes = 45;     // source bytes per uuencoded line
constexpr int32_t kPartLimit = 4095;     // bytes of one line read by the decoders
constexpr int32_t kCarryRoom = 2;        // bytes of an escape carried from one read to the next
constexpr int32_t kEscapeBlock = 65536;  // bytes read at once by the block-wise escape decoder
constexpr int32_t kUuBlockLines = 1024;  // uuencoded lines made from one read

// Hexadecimal digits: their value, or -1 for every other byte.
constexpr std::array<int8_t, 256> kHexDigits = [] {
  std::array<int8_t, 256> digits{};
  digits.fill(-1);
  for (int c = '0'; c <= '9'; ++c) digits[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c)
    digits[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c)
    digits[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  return digits;
}();
static_assert(kHexDigits['0'] == 0 && kHexDigits['f'] == 15 && kHexDigits['F'] == 15 &&
              kHexDigits['G'] == -1 && kHexDigits['='] == -1);

inline bool IsHexDigit(Byte c) {
  return kHexDigits[c] >= 0;
}

inline constexpr Byte UuChar(uint32_t v) {
  return static_cast<Byte>((v & 0x3F) + 0x20);
}
// Two uuencoded characters for every 12-bit value, first character first.
constexpr std::array<Byte, 2 * 4096> kUuPairs = [] {
  std::array<Byte, 2 * 4096> pairs{};
  for (uint32_t v = 0; v < 4096; ++v) {
    pairs[2 * v] = UuChar(v >> 6);
    pairs[2 * v + 1] = UuChar(v);
  }
  return pairs;
}();
static_assert(kUuPairs[0] == ' ' && kUuPairs[2 * 4095 + 1] == '_');
inline uint32_t UuValue(Byte c) {
  return static_cast<uint32_t>(c - 0x20) & 0x3F;
}

// Decodes escapes in `length` bytes. Unless `final`, a "=" too close to the end to tell what it
// is stays unconsumed, for the caller to put in front of the next bytes; `consumed` says how far
// decoding got. Returns 1, or 0 when the output filled while input remained.
int QpDecodeSpan(const Byte* input, int32_t length, Byte* output, int32_t& produced, bool final,
                 int32_t& consumed) {
  const int32_t capacity = produced;
  int32_t in = 0;
  int32_t out = 0;
  int result = 1;
  while (in < length) {
    if (out >= capacity) {
      result = 0;
      break;
    }
    if (input[in] != '=') {  // a run of plain bytes, copied at once
      const void* equals = std::memchr(input + in, '=', static_cast<size_t>(length - in));
      int32_t run = equals ? static_cast<int32_t>(static_cast<const Byte*>(equals) - input) - in
                           : length - in;
      if (run > capacity - out) run = capacity - out;
      std::memcpy(output + out, input + in, static_cast<size_t>(run));
      in += run;
      out += run;
      continue;
    }
    const int32_t after = length - in - 1;
    if (after >= 1 && input[in + 1] == '\n') {  // soft line break
      in += 2;
      continue;
    }
    if (after >= 2 && IsHexDigit(input[in + 1]) && IsHexDigit(input[in + 2])) {
      output[out++] = HexPairValue(input[in + 1], input[in + 2]);
      in += 3;
      continue;
    }
    if (!final && (after == 0 || (after == 1 && IsHexDigit(input[in + 1])))) break;
    output[out++] = '=';  // not an escape: kept as it stands
    ++in;
  }
  produced = out;
  consumed = in;
  return result;
}

// Reads one line as the decoders see it: at most 4095 bytes, up to and including an LF.
int32_t ReadLinePart(InStream& in, const Byte*& line) {
  return in.ReadLineUpTo(line, kPartLimit);
}

void UuEncodeFile(StreamPair& pair, const char* destination) {
  pair.out.Write(std::string_view("begin 600 "));
  if (destination != nullptr) pair.out.Write(std::string_view(destination));
  pair.out.Put('\n');
  constexpr int32_t kInput = kUuLineBytes * kUuBlockLines;
  constexpr int32_t kLineOut = 1 + 4 * (kUuLineBytes / 3) + 1;  // the line and its LF
  constexpr size_t kBlockOut = static_cast<size_t>(kLineOut) * kUuBlockLines;
  Byte* block = OutputArea(kInput, AreaInput);
  Byte* area = OutputArea(kBlockOut, AreaOutput);
  while (PairHealthy(pair)) {
    size_t got = 0;
    const Byte* input = pair.in.ReadBlockView(block, kInput, got);
    const int32_t read = static_cast<int32_t>(got);
    if (read == 0) break;
    WriteThrough(pair.out, area, kBlockOut, [&](Byte* output) {
      int32_t out = 0;
      for (int32_t at = 0; at < read; at += kUuLineBytes) {
        const int32_t count = read - at < kUuLineBytes ? read - at : kUuLineBytes;
        int32_t produced = kLineOut;
        UuEncodeLine(input + at, count, output + out, produced);
        out += produced;
        output[out++] = '\n';
      }
      return static_cast<size_t>(out);
    });
  }
  pair.out.Write(std::string_view("\nend\n"));
}

void UuDecodeFile(StreamPair& pair) {
  Byte* area = OutputArea(kPartLimit, AreaOutput);
  bool pastBegin = false;
  const Byte* line = nullptr;
  while (PairHealthy(pair)) {
    const int32_t read = ReadLinePart(pair.in, line);
    if (read == 0) break;
    if (!pastBegin) {  // the "begin" line, whatever it holds
      pastBegin = true;
      continue;
    }
    if (line[0] == '\r' || line[0] == '\n') break;  // an empty line ends the data
    WriteThrough(pair.out, area, kPartLimit, [&](Byte* output) {
      int32_t produced = kPartLimit;
      UuDecodeLine(line, read, output, produced);
      return static_cast<size_t>(produced);
    });
  }
}

// Decodes escapes piece by piece: `read(piece, ends)` fills the piece and returns its length, or
// -1 at the end of the source, and sets `ends` when nothing after the piece can complete an
// escape in it (a line cut at a NUL). Otherwise a "=" too near the piece's end is carried over.
template <class Reader>
void QpDecodeFile(StreamPair& pair, int32_t limit, Reader&& read) {
  Byte* area = OutputArea(static_cast<size_t>(kCarryRoom + limit), AreaInput);
  Byte* output = OutputArea(static_cast<size_t>(kCarryRoom + limit), AreaOutput);
  Byte* piece = area + kCarryRoom;
  int32_t carried = 0;
  auto decode = [&](const Byte* from, int32_t length, bool final) {
    int32_t produced = kCarryRoom + limit;
    int32_t consumed = 0;
    QpDecodeSpan(from, length, output, produced, final, consumed);
    pair.out.Write(output, static_cast<size_t>(produced));
    carried = length - consumed;
    std::memmove(piece - carried, from + consumed, static_cast<size_t>(carried));
  };
  while (PairHealthy(pair)) {
    bool ends = false;
    const int32_t length = read(piece, ends);
    if (length < 0) break;
    decode(piece - carried, carried + length, ends);
  }
  if (carried > 0) decode(piece - carried, carried, true);
}

}  // namespace

int HexDigitValue(Byte c) {
  return kHexDigits[c] < 0 ? 0 : kHexDigits[c];
}

Byte HexPairValue(Byte first, Byte second) {
  return static_cast<Byte>((HexDigitValue(first) & 0xF) << 4 | (HexDigitValue(second) & 0xF));
}

int UuEncodeLine(const Byte* input, int32_t count, Byte* output, int32_t& produced) {
  const int32_t capacity = produced;
  produced = 0;
  if (count <= 0 || input == nullptr || output == nullptr || capacity < 1)
    return SetResult(ResultOk);
  int32_t out = 0;
  output[out++] = static_cast<Byte>(count + 0x20);
  // A group reaching the capacity is not written; missing bytes of the last group count as 0.
  // Whole groups two at a time from one 8-byte load, each 12 bits giving two characters.
  int32_t at = 0;
  for (; at + 8 <= count && out + 8 < capacity; at += 6, out += 8) {
    uint64_t x = 0;
    for (int k = 0; k < 8; ++k) x = x << 8 | input[at + k];  // read big-endian; one load
    std::memcpy(output + out, &kUuPairs[2 * (x >> 52)], 2);
    std::memcpy(output + out + 2, &kUuPairs[2 * (x >> 40 & 0xFFF)], 2);
    std::memcpy(output + out + 4, &kUuPairs[2 * (x >> 28 & 0xFFF)], 2);
    std::memcpy(output + out + 6, &kUuPairs[2 * (x >> 16 & 0xFFF)], 2);
  }
  for (; at < count && out + 4 < capacity; at += 3) {
    const uint32_t b0 = input[at];
    const uint32_t b1 = at + 1 < count ? input[at + 1] : 0;
    const uint32_t b2 = at + 2 < count ? input[at + 2] : 0;
    output[out] = UuChar(b0 >> 2);
    output[out + 1] = UuChar((b0 & 3) << 4 | b1 >> 4);
    output[out + 2] = UuChar((b1 & 0xF) << 2 | b2 >> 6);
    output[out + 3] = UuChar(b2);
    out += 4;
  }
  produced = out;
  return SetResult(ResultOk);
}

int UuDecodeLine(const Byte* line, int32_t length, Byte* output, int32_t& produced) {
  const int32_t capacity = produced;
  produced = 0;
  if (length <= 0 || line == nullptr || output == nullptr) return SetResult(ResultOk);
  const int32_t declared = static_cast<int8_t>(line[0]) - 0x20;
  if (capacity < declared) return 0;
  if (declared <= 0) return SetResult(ResultOk);
  // The line's characters run from the byte after the length character to its first CR, LF or
  // NUL; only whole groups of four are decoded, and never more bytes than the line declares.
  // Only the characters of the declared bytes are looked at, eight at a time while no byte
  // below 0x20 (where CR, LF and NUL are) is among them.
  const int32_t needed = 1 + 4 * ((declared + 2) / 3);
  const int32_t scanEnd = length < needed ? length : needed;
  int32_t end = 1;
  for (; scanEnd - end >= 8; end += 8) {
    uint64_t word;
    std::memcpy(&word, line + end, 8);
    if ((word - kByteOnes * 0x20) & ~word & kByteHighs) break;
  }
  while (end < scanEnd && line[end] != '\r' && line[end] != '\n' && line[end] != 0) ++end;
  const int32_t groups = (end - 1) / 4;
  const int32_t count = declared < 3 * groups ? declared : 3 * groups;
  int32_t out = 0;
  const Byte* c = line + 1;
  for (; out + 3 <= count; c += 4, out += 3) {
    const uint32_t v =
        UuValue(c[0]) << 18 | UuValue(c[1]) << 12 | UuValue(c[2]) << 6 | UuValue(c[3]);
    output[out] = static_cast<Byte>(v >> 16);
    output[out + 1] = static_cast<Byte>(v >> 8);
    output[out + 2] = static_cast<Byte>(v);
  }
  if (out < count) {
    const uint32_t v =
        UuValue(c[0]) << 18 | UuValue(c[1]) << 12 | UuValue(c[2]) << 6 | UuValue(c[3]);
    const Byte bytes[3] = {static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 8),
                           static_cast<Byte>(v)};
    for (int k = 0; out < count; ++k) output[out++] = bytes[k];
  }
  produced = count;
  return SetResult(ResultOk);
}

int QpDecode(const Byte* input, int32_t length, Byte* output, int32_t& produced) {
  if (length <= 0 || input == nullptr || output == nullptr) {
    produced = 0;
    return SetResult(ResultOk);
  }
  int32_t consumed = 0;
  return QpDecodeSpan(input, length, output, produced, true, consumed) == 1 ? SetResult(ResultOk)
                                                                            : 0;
}

int Uuencode(const char* source, const char* destination, int32_t /*unused*/) {
  // The encoder reads the source as bytes, so any file survives the round trip.
  return RunConversion(source, destination, OpenKind::OpenBinary, 0,
                       [&](StreamPair& pair) { UuEncodeFile(pair, destination); });
}

int Uudecode(const char* source, const char* destination, int32_t /*unused*/) {
  return RunConversion(source, destination, OpenKind::OpenTextToBinary, 0,
                       [&](StreamPair& pair) { UuDecodeFile(pair); });
}

int DecodeQpLines(const char* source, const char* destination, int32_t /*unused*/) {
  return RunConversion(source, destination, OpenKind::OpenTextToBinary, 0, [&](StreamPair& pair) {
    // Line by line, each line up to its first NUL; an escape waits for the rest of a line that
    // was longer than one read.
    QpDecodeFile(pair, kPartLimit, [&](Byte* piece, bool& ends) {
      const Byte* line = nullptr;
      const int32_t read = ReadLinePart(pair.in, line);
      if (read == 0) return -1;
      std::memcpy(piece, line, static_cast<size_t>(read));
      const void* nul = std::memchr(piece, 0, static_cast<size_t>(read));
      const int32_t length =
          nul ? static_cast<int32_t>(static_cast<const Byte*>(nul) - piece) : read;
      ends = nul != nullptr;
      return length;
    });
  });
}

int DecodeQpBlocks(const char* source, const char* destination, int32_t /*unused*/) {
  return RunConversion(source, destination, OpenKind::OpenTextToBinary, 0, [&](StreamPair& pair) {
    QpDecodeFile(pair, kEscapeBlock, [&](Byte* piece, bool& ends) {
      const int32_t read = static_cast<int32_t>(pair.in.ReadBlock(piece, kEscapeBlock));
      ends = false;
      return read == 0 ? -1 : read;
    });
  });
}

}  // namespace morvane
