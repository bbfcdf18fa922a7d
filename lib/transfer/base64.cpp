// Base64 text, the alphabet and "=" padding of mail transfer, written as one unbroken run of
// characters (no line breaks, no line end at the close).
//
// Encoding takes the source bytes unsigned, three at a time, and writes four characters of
// "A-Z a-z 0-9 + /" per group; only the last group of the file may be short and padded.
// Decoding takes "A"-"Z", "a"-"z", "0"-"9", "+" and "/" as the values 0 to 63, lets "=" drop the
// bits of an unfinished byte, and skips every other byte (line ends, spaces, bytes from 0x80 up).
// Its carry state (`Base64State`) is the known high bits of the next output byte, so a group may
// be split over any number of calls.
//
// The file converters work in large blocks through table-driven loops: the encoder looks up two
// characters per 12 bits, the decoder assembles a whole group of four characters with four table
// look-ups and falls back to one character at a time only at bytes outside the alphabet, at "="
// and at the edges of the output room.
#include "transfer/base64.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/converters.h"
#include "core/line_loop.h"
#include "core/simd.h"
#include "transfer/six_bit_groups.h"

namespace morvane {
namespace {

// Two alphabet characters for every 12-bit value, first character first.
constexpr std::array<Byte, 2 * 4096> kPairs = [] {
  std::array<Byte, 2 * 4096> pairs{};
  for (size_t v = 0; v < 4096; ++v) {
    pairs[2 * v] = static_cast<Byte>(kBase64Alphabet[v >> 6]);
    pairs[2 * v + 1] = static_cast<Byte>(kBase64Alphabet[v & 0x3F]);
  }
  return pairs;
}();
static_assert(kPairs[0] == 'A' && kPairs[2 * 4095 + 1] == '/');

// The value of each byte as a Base64 character: 0 to 63, kPad for "=", kSkip for the rest.
constexpr int8_t kPad = -2;
constexpr int8_t kSkip = -1;
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(kSkip);
  for (int v = 0; v < 64; ++v)
    values[static_cast<Byte>(kBase64Alphabet[v])] = static_cast<int8_t>(v);
  values['='] = kPad;
  return values;
}();
static_assert(kValues['A'] == 0 && kValues['/'] == 63 && kValues['='] == kPad &&
              kValues['\n'] == kSkip && kValues[0xFF] == kSkip);

// The value of a character placed at position `slot` (0 to 3) of a group, shifted to its place in
// the group's 24 bits; a byte outside the alphabet (and "=") sets bit 24 instead.
constexpr uint32_t kNotValue = 1u << 24;
using GroupTable = std::array<uint32_t, 256>;
constexpr GroupTable MakeGroupTable(int slot) {
  GroupTable table{};
  for (int c = 0; c < 256; ++c) {
    int8_t v = kValues[static_cast<size_t>(c)];
    table[static_cast<size_t>(c)] =
        v < 0 ? kNotValue : static_cast<uint32_t>(v) << (6 * (3 - slot));
  }
  return table;
}
constexpr GroupTable kSlot0 = MakeGroupTable(0);
constexpr GroupTable kSlot1 = MakeGroupTable(1);
constexpr GroupTable kSlot2 = MakeGroupTable(2);
constexpr GroupTable kSlot3 = MakeGroupTable(3);
static_assert(kSlot0['/'] == 63u << 18 && kSlot3['B'] == 1 && kSlot2[' '] == kNotValue);

inline void EncodeGroup(uint32_t v, Byte* out) {
  std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
  std::memcpy(out + 2, &kPairs[2 * (v & 0xFFF)], 2);
}

// Block sizes of the file converters: the encoder's input is a multiple of 3, so padding can only
// come from the last, short block, and the output is the encoding of the whole file. Blocks of
// this size stay in the processor's cache, and the stream reads them straight into place.
constexpr int32_t kEncodeInput = 3 * 32768;
constexpr int32_t kEncodeOutput = 4 * 32768 + 64;
constexpr int32_t kDecodeInput = 65536;
constexpr int32_t kDecodeOutput = kDecodeInput / 4 * 3 + 64;

#if MORVANE_HAVE_AVX2
// Eight whole groups at a time, 24 bytes to 32 characters, while `groups` allow; a table of 16
// offsets turns the values into characters. Returns the groups written.
MORVANE_AVX2 int32_t EncodeGroupsAvx2(const Byte* in, int32_t groups, Byte* out) {
  const __m256i offsets =
      _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                       -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  int32_t g = 0;
  for (; g + 8 <= groups; g += 8) {
    const __m256i values = SixBitValuesAvx2(in + 3 * g);
    // Offset 0 for A-Z (values 0-25), 1 for a-z, 2-11 for digits, 12 for "+", 13 for "/".
    const __m256i which = _mm256_sub_epi8(_mm256_subs_epu8(values, _mm256_set1_epi8(51)),
                                          _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * g),
                        _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, which)));
  }
  return g;
}

// Eight whole groups at a time, 32 characters to 24 bytes, while characters are left, 32 bytes
// can be read from `in` (`readable` of them from `input` on) and 32 written at `out`; the bytes
// read past the `count` characters count as outside the alphabet. A block with a byte outside the
// alphabet is taken up to it by whole groups; a byte to skip (a line end) after whole groups is
// skipped, and anything else is left to the plain steps.
MORVANE_AVX2 void DecodeGroupsAvx2(const Byte* input, int32_t count, int32_t readable, Byte* output,
                                   int32_t capacity, int32_t& in, int32_t& out) {
  while (readable - in >= 32 && count > in && capacity - out >= 32) {
    uint32_t stops;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + out),
                        Base64StepAvx2(input + in, stops));
    // The bytes read past the characters stop the step as well.
    if (count - in < 32) stops |= ~0u << (count - in);
    if (stops == 0) {
      in += 32;
      out += 24;
      continue;
    }
    const int32_t stop = std::countr_zero(stops);
    const int32_t whole = stop & ~3;
    in += whole;
    out += whole / 4 * 3;
    if (whole != stop || in >= count || kValues[input[in]] != kSkip) break;
    ++in;
  }
}
#endif

}  // namespace

int Base64EncodeBlock(const Byte* input, int32_t count, Byte* output, int32_t& produced) {
  const int32_t capacity = produced;
  produced = 0;
  if (count <= 0 || input == nullptr || output == nullptr) return SetResult(ResultOk);
  // A group is written only while its four characters stay below the capacity.
  const int32_t groups = count / 3 + (count % 3 != 0);
  const int32_t room = capacity > 0 ? (capacity - 1) / 4 : 0;
  const int32_t written = groups < room ? groups : room;
  const int32_t whole = written < count / 3 ? written : count / 3;
  const Byte* in = input;
  Byte* out = output;
  int32_t g = 0;
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) {
    g = EncodeGroupsAvx2(in, whole, out);
    in += 3 * g;
    out += 4 * g;
  }
#endif
  // Two groups at a time from one 8-byte load, while 8 bytes can be read.
  for (; g + 3 <= whole; g += 2, in += 6, out += 8) {
    uint64_t x = 0;
    for (int k = 0; k < 8; ++k) x = x << 8 | in[k];  // read big-endian; compiles to one load
    EncodeGroup(static_cast<uint32_t>(x >> 40), out);
    EncodeGroup(static_cast<uint32_t>(x >> 16) & 0xFFFFFF, out + 4);
  }
  for (; g < whole; ++g, in += 3, out += 4) {
    EncodeGroup(static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2],
                out);
  }
  if (written > whole) {  // the short last group: one or two bytes and its padding
    const int32_t left = count - 3 * whole;
    uint32_t v = static_cast<uint32_t>(in[0]) << 16;
    if (left == 2) v |= static_cast<uint32_t>(in[1]) << 8;
    EncodeGroup(v, out);
    out[3] = '=';
    if (left == 1) out[2] = '=';
    out += 4;
  }
  produced = static_cast<int32_t>(out - output);
  if (written < groups && capacity > 0) return 0;
  return SetResult(ResultOk);
}

int Base64DecodeBlock(const Byte* input, int32_t count, Byte* output, int32_t& produced,
                      Base64State& state) {
  return Base64DecodeBlock(input, count, count, output, produced, state);
}

int Base64DecodeBlock(const Byte* input, int32_t count, int32_t readable, Byte* output,
                      int32_t& produced, Base64State& state) {
  const int32_t capacity = produced;
  produced = 0;
  if (count <= 0 || input == nullptr || output == nullptr) return 0;
  if (readable < count) readable = count;
  uint32_t pending = static_cast<uint32_t>(state.pending) & 0xFF;
  int32_t bits = state.bits;
  if (bits != 6 && bits != 4 && bits != 2) bits = 0, pending = 0;
  int32_t out = 0;
  int32_t i = 0;
  while (i < count) {
    if (bits == 0) {
      // Whole groups of four alphabet characters, three bytes each: eight groups at a time
      // where the processor has AVX2, two at a time while both are whole, then one.
#if MORVANE_HAVE_AVX2
      if (readable - i >= 32 && capacity - out >= 32 && HaveAvx2()) {
        DecodeGroupsAvx2(input, count, readable, output, capacity, i, out);
      }
#endif
      while (count - i >= 8 && out + 6 <= capacity) {
        const Byte* c = input + i;
        const uint32_t v = kSlot0[c[0]] | kSlot1[c[1]] | kSlot2[c[2]] | kSlot3[c[3]];
        const uint32_t w = kSlot0[c[4]] | kSlot1[c[5]] | kSlot2[c[6]] | kSlot3[c[7]];
        if ((v | w) & kNotValue) break;
        const Byte bytes[6] = {static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 8),
                               static_cast<Byte>(v),       static_cast<Byte>(w >> 16),
                               static_cast<Byte>(w >> 8),  static_cast<Byte>(w)};
        std::memcpy(output + out, bytes, 6);
        out += 6;
        i += 8;
      }
      while (count - i >= 4 && out + 3 <= capacity) {
        const Byte* c = input + i;
        const uint32_t v = kSlot0[c[0]] | kSlot1[c[1]] | kSlot2[c[2]] | kSlot3[c[3]];
        if (v & kNotValue) {
          // A group padded as the last of a text, "xx==" or "xxx=": its one or two bytes, and the
          // "=" drops the bits left over, as the steps one character at a time below do.
          if (c[3] != '=' || ((kSlot0[c[0]] | kSlot1[c[1]]) & kNotValue)) break;
          if (c[2] == '=') {
            output[out++] = static_cast<Byte>(v >> 16);
          } else if (!(kSlot2[c[2]] & kNotValue)) {
            output[out] = static_cast<Byte>(v >> 16);
            output[out + 1] = static_cast<Byte>(v >> 8);
            out += 2;
          } else {
            break;
          }
          i += 4;
          continue;
        }
        output[out] = static_cast<Byte>(v >> 16);
        output[out + 1] = static_cast<Byte>(v >> 8);
        output[out + 2] = static_cast<Byte>(v);
        out += 3;
        i += 4;
      }
      if (i >= count) break;
    }
    if (out >= capacity) {
      state.pending = static_cast<int32_t>(pending);
      state.bits = bits;
      produced = out;
      return 0;
    }
    const int8_t value = kValues[input[i++]];
    if (value == kSkip) continue;
    if (value == kPad) {
      pending = 0;
      bits = 0;
      continue;
    }
    const uint32_t v = static_cast<uint32_t>(value);
    switch (bits) {
      case 0:
        pending = (v << 2) & 0xFF;
        bits = 6;
        break;
      case 6:
        output[out++] = static_cast<Byte>(pending | v >> 4);
        pending = (v << 4) & 0xFF;
        bits = 4;
        break;
      case 4:
        output[out++] = static_cast<Byte>(pending | v >> 2);
        pending = (v << 6) & 0xFF;
        bits = 2;
        break;
      default:
        output[out++] = static_cast<Byte>(pending | v);
        pending = 0;
        bits = 0;
        break;
    }
  }
  state.pending = static_cast<int32_t>(pending);
  state.bits = bits;
  produced = out;
  return SetResult(ResultOk);
}

int EncodeBase64(const char* source, const char* destination, int32_t /*unused*/) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    Byte* block = OutputArea(kEncodeInput, AreaInput);
    Byte* area = OutputArea(kEncodeOutput, AreaOutput);
    while (PairHealthy(pair)) {
      size_t read = 0;
      const Byte* input = pair.in.ReadBlockView(block, kEncodeInput, read);
      if (read == 0) break;
      WriteThrough(pair.out, area, kEncodeOutput, [&](Byte* output) {
        int32_t produced = kEncodeOutput;
        Base64EncodeBlock(input, static_cast<int32_t>(read), output, produced);
        return static_cast<size_t>(produced);
      });
    }
  });
}

int DecodeBase64(const char* source, const char* destination, int32_t /*unused*/) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0, [](StreamPair& pair) {
    Byte* block = OutputArea(kDecodeInput, AreaInput);
    Byte* area = OutputArea(kDecodeOutput, AreaOutput);
    Base64State state{};
    while (PairHealthy(pair)) {
      size_t read = 0;
      const Byte* input = pair.in.ReadBlockView(block, kDecodeInput, read);
      if (read == 0) break;
      WriteThrough(pair.out, area, kDecodeOutput, [&](Byte* output) {
        int32_t produced = kDecodeOutput;
        Base64DecodeBlock(input, static_cast<int32_t>(read), output, produced, state);
        return static_cast<size_t>(produced);
      });
    }
  });
}

}  // namespace morvane
