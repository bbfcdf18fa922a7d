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
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"
#include "core/simd.h"
#include "transfer/six_bit_groups.h"

namespace morvane {
namespace {

constexpr int32_t kUuLineBytes = 45;                            // source bytes per uuencoded line
constexpr int32_t kUuLineOut = 1 + 4 * (kUuLineBytes / 3) + 1;  // a whole line and its LF
constexpr int32_t kPartLimit = 4095;     // bytes of one line read by the decoders
constexpr int32_t kCarryRoom = 2;        // bytes of an escape carried from one read to the next
constexpr int32_t kEscapeBlock = 65536;  // bytes read at once by the block-wise escape decoder
// Uuencoded lines made from one read: over 64 KB of source, which the stream then reads straight
// into place, and over half of the stream's 256 KB buffer of output, so that each block is
// written by itself (writes of about 130 KB cost the system far less than full 256 KB ones).
constexpr int32_t kUuBlockLines = 2184;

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

#if defined(__SSE2__)
// The whole lines the encoder writes that `readable` bytes can hold and whose bytes, with `junk`
// bytes more, fit `room`.
inline int32_t FullLinesWithin(int32_t readable, int32_t room, int32_t junk) {
  const int32_t lines = readable / kUuLineOut;
  const int32_t fit = room >= junk ? (room - junk) / kUuLineBytes : 0;
  return lines < fit ? lines : fit;
}

// True when the line at `line` (of at least kUuLineOut bytes) starts with the length character of
// 45 bytes and has its LF right after the characters of 15 groups.
inline bool IsFullLineFrame(const Byte* line) {
  return line[0] == kUuLineBytes + 0x20 && line[kUuLineOut - 1] == '\n';
}
#endif

#if MORVANE_HAVE_AVX2
// For each 8-bit mask, the positions of its set bits, lowest first, as the byte indices of a
// shuffle that gathers the bytes it keeps to the front.
constexpr std::array<uint64_t, 256> kKeepShuffles = [] {
  std::array<uint64_t, 256> shuffles{};
  for (uint32_t mask = 0; mask < 256; ++mask) {
    uint64_t indices = 0;
    int kept = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if (mask >> bit & 1) indices |= static_cast<uint64_t>(bit) << (8 * kept++);
    }
    shuffles[mask] = indices;
  }
  return shuffles;
}();
static_assert(kKeepShuffles[0xFF] == 0x0706050403020100ull && kKeepShuffles[0x0A] == 0x0301);

// The high bit of each byte of `c` that is a hexadecimal digit, and in `letter` each that is one
// of "A"-"F" or "a"-"f". Each range is moved to the bottom of the signed bytes, where one signed
// comparison finds it.
MORVANE_AVX2 inline __m256i HexDigits32(__m256i c, __m256i& letter) {
  const __m256i digit = _mm256_add_epi8(c, _mm256_set1_epi8(static_cast<char>(0x80 - '0')));
  const __m256i small = _mm256_add_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)),
                                        _mm256_set1_epi8(static_cast<char>(0x80 - 'a')));
  letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 6), small);
  return _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), digit), letter);
}

// The value of each hexadecimal digit of `c` (any value for other bytes).
MORVANE_AVX2 inline __m256i HexValues32(__m256i c, __m256i letter) {
  return _mm256_add_epi8(_mm256_and_si256(c, _mm256_set1_epi8(0x0F)),
                         _mm256_and_si256(letter, _mm256_set1_epi8(9)));
}

// 32 bytes at a time, while 34 can be read from `in` (an escape may reach two bytes past them)
// and 32 written at `out`. Every "=" starts an escape, a soft line break or a kept "=", since the
// bytes after the "=" of the first two are no "=": so the chunks follow one another at a fixed
// step, and masks find the escapes and soft breaks in each. Each escape's byte replaces its "=",
// and the bytes left out (the digits, the soft breaks, and the one or two at the start that an
// escape of the chunk before reached) are squeezed out eight at a time by a shuffle from a table.
MORVANE_AVX2 void QpDecodeChunksAvx2(const Byte* input, int32_t length, Byte* output,
                                     int32_t capacity, int32_t& in, int32_t& out) {
  uint64_t carried = 0;  // bytes at the start of the chunk left out, as bits 0 and 1
  // Where the chunks are, kept apart from the output, which the compiler cannot tell them from.
  const Byte* p = input + in;
  const Byte* const last = input + length - 34;
  Byte* at = output + out;
  Byte* const full = output + capacity - 32;
  for (; p <= last && at <= full; p += 32) {
    const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i equals = _mm256_cmpeq_epi8(c0, _mm256_set1_epi8('='));
    if (_mm256_movemask_epi8(equals) == 0 && carried == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), c0);
      at += 32;
      continue;
    }
    const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    __m256i letter1;
    __m256i letter2;
    const __m256i hex1 = HexDigits32(c1, letter1);
    const __m256i hex2 = HexDigits32(c2, letter2);
    const __m256i escapes = _mm256_and_si256(equals, _mm256_and_si256(hex1, hex2));
    const __m256i values =
        _mm256_or_si256(_mm256_slli_epi16(HexValues32(c1, letter1), 4), HexValues32(c2, letter2));
    const __m256i bytes = _mm256_blendv_epi8(c0, values, escapes);
    const uint64_t escape = static_cast<uint32_t>(_mm256_movemask_epi8(escapes));
    const uint64_t soft = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(equals, _mm256_cmpeq_epi8(c1, _mm256_set1_epi8('\n')))));
    const uint64_t dropped = escape << 1 | escape << 2 | soft | soft << 1 | carried;
    carried = dropped >> 32;
    const uint32_t keep = ~static_cast<uint32_t>(dropped);
    // Each lane of sixteen bytes is squeezed by its own two eighths of the table.
    const int64_t eighth = 0x0808080808080808;
    const __m256i shuffle =
        _mm256_setr_epi64x(static_cast<int64_t>(kKeepShuffles[keep & 0xFF]),
                           static_cast<int64_t>(kKeepShuffles[keep >> 8 & 0xFF]) + eighth,
                           static_cast<int64_t>(kKeepShuffles[keep >> 16 & 0xFF]),
                           static_cast<int64_t>(kKeepShuffles[keep >> 24]) + eighth);
    const __m256i kept = _mm256_shuffle_epi8(bytes, shuffle);
    const __m128i low = _mm256_castsi256_si128(kept);
    const __m128i high = _mm256_extracti128_si256(kept, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), low);
    at += std::popcount(keep & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_unpackhi_epi64(low, low));
    at += std::popcount(keep >> 8 & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), high);
    at += std::popcount(keep >> 16 & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_unpackhi_epi64(high, high));
    at += std::popcount(keep >> 24);
  }
  in = static_cast<int32_t>(p - input);
  out = static_cast<int32_t>(at - output);
  in += std::popcount(carried);  // the rest of an escape that the last chunk began
}
#endif

#if MORVANE_HAVE_AVX2
// The group from which the eight groups after those before `g` are taken, of `groups` whole ones
// (8 or more): a last eight that would pass their end ends there instead, and takes some groups
// twice.
constexpr int32_t EightGroupsFrom(int32_t g, int32_t groups) {
  return g + 8 <= groups ? g : groups - 8;
}

// The characters of `groups` whole groups of `in`, eight groups at a time; returns the groups
// written (none when fewer than eight).
MORVANE_AVX2 int32_t UuEncodeGroupsAvx2(const Byte* in, int32_t groups, Byte* out) {
  if (groups < 8) return 0;
  for (int32_t done = 0; done < groups; done += 8) {
    const int32_t g = EightGroupsFrom(done, groups);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * g),
                        _mm256_add_epi8(SixBitValuesAvx2(in + 3 * g), _mm256_set1_epi8(0x20)));
  }
  return groups;
}

// Whole lines of 45 bytes, `lines` of them: each its length character "M", the characters of its
// 15 groups (eight from the first, eight from the eighth) and an LF.
MORVANE_AVX2 void UuEncodeWholeLinesAvx2(const Byte* in, int32_t lines, Byte* out) {
  const __m256i space = _mm256_set1_epi8(0x20);
  static_assert(kUuLineOut == 62);
  for (int32_t k = 0; k < lines; ++k, in += kUuLineBytes, out += kUuLineOut) {
    out[0] = static_cast<Byte>(kUuLineBytes + 0x20);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 1),
                        _mm256_add_epi8(SixBitValuesAvx2(in), space));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 1 + 28),
                        _mm256_add_epi8(SixBitValuesAvx2(in + 21), space));
    out[kUuLineOut - 1] = '\n';
  }
}

// The bytes of `groups` whole groups of characters at `in`, eight groups at a time; returns the
// groups written (none when fewer than eight).
MORVANE_AVX2 int32_t UuDecodeGroupsAvx2(const Byte* in, int32_t groups, Byte* out) {
  if (groups < 8) return 0;
  for (int32_t done = 0; done < groups; done += 8) {
    const int32_t g = EightGroupsFrom(done, groups);
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * g));
    const __m256i values =
        _mm256_and_si256(_mm256_sub_epi8(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x3F));
    StoreGroupBytesAvx2(out + 3 * g, GroupBytesAvx2(values));
  }
  return groups;
}

// Whole lines as the encoder writes them, one after another from `text` + `in`: "M", 60
// characters, none below 0x20, and an LF. Decodes each to its 45 bytes while the line lies within
// the `length` bytes of the text and its bytes fit the capacity; stops at the first other line.
MORVANE_AVX2 void UuDecodeFullLinesAvx2(const Byte* text, int32_t length, Byte* output,
                                        int32_t capacity, int32_t& in, int32_t& out) {
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i low6 = _mm256_set1_epi8(0x3F);
  const __m256i below = _mm256_set1_epi8(0x60);  // takes every byte from 0x20 up to 0x80 and over
  const int32_t lines = FullLinesWithin(length - in, capacity - out, 0);
  const Byte* line = text + in;
  Byte* at = output + out;
  for (int32_t k = 0; k < lines; ++k) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 1));
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 29));
    // Groups 0-7, then 7-14; the first store's last eight bytes are written again by the second.
    // A line found to be another kind is decoded again from the same place by the plain steps.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                        GroupBytesAvx2(_mm256_and_si256(_mm256_sub_epi8(first, space), low6)));
    StoreGroupBytesAvx2(at + 21,
                        GroupBytesAvx2(_mm256_and_si256(_mm256_sub_epi8(last, space), low6)));
    const __m256i least = _mm256_min_epu8(first, last);
    if (!IsFullLineFrame(line) || _mm256_movemask_epi8(_mm256_adds_epu8(least, below)) != -1) break;
    line += kUuLineOut;
    at += kUuLineBytes;
  }
  in = static_cast<int32_t>(line - text);
  out = static_cast<int32_t>(at - output);
}
#endif

#if defined(__SSE2__)
// The 12 bytes of the four groups of the 16 characters `chars`, at `at`, and two bytes of junk
// after them. Pairs of values are joined by shifts and pairs of pairs by a multiply-add, each
// group's 24 bits turned to the order of the bytes by shifts and word swaps, and the three bytes
// of each group closed up within each eight bytes.
inline void UuDecodeFourGroupsSse2(__m128i chars, Byte* at) {
  const __m128i values =
      _mm_and_si128(_mm_sub_epi8(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x3F));
  const __m128i pairs = _mm_or_si128(
      _mm_and_si128(_mm_slli_epi16(values, 6), _mm_set1_epi16(0x0FC0)), _mm_srli_epi16(values, 8));
  const __m128i groups = _mm_slli_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000)), 8);
  const __m128i swapped = _mm_or_si128(_mm_slli_epi16(groups, 8), _mm_srli_epi16(groups, 8));
  const __m128i ordered = _mm_shufflehi_epi16(_mm_shufflelo_epi16(swapped, 0xB1), 0xB1);
  const __m128i closed =
      _mm_or_si128(_mm_and_si128(ordered, _mm_set1_epi64x(0xFFFFFF)),
                   _mm_and_si128(_mm_srli_epi64(ordered, 8), _mm_set1_epi64x(0xFFFFFF000000)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), closed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 6), _mm_unpackhi_epi64(closed, closed));
}

// UuDecodeFullLinesAvx2 sixteen characters at a time: groups 0-3, 4-7, 8-11 and 11-14, each
// store's junk written over by the next, the last one's two bytes within the capacity.
void UuDecodeFullLinesSse2(const Byte* text, int32_t length, Byte* output, int32_t capacity,
                           int32_t& in, int32_t& out) {
  const __m128i below = _mm_set1_epi8(0x60);
  const int32_t lines = FullLinesWithin(length - in, capacity - out, 2);
  const Byte* line = text + in;
  Byte* at = output + out;
  for (int32_t k = 0; k < lines && IsFullLineFrame(line); ++k) {
    __m128i chars[4];
    for (int i = 0; i < 4; ++i) {
      chars[i] =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 1 + (i < 3 ? 16 * i : 44)));
    }
    const __m128i least =
        _mm_min_epu8(_mm_min_epu8(chars[0], chars[1]), _mm_min_epu8(chars[2], chars[3]));
    if (_mm_movemask_epi8(_mm_adds_epu8(least, below)) != 0xFFFF) break;
    for (int i = 0; i < 4; ++i) UuDecodeFourGroupsSse2(chars[i], at + (i < 3 ? 12 * i : 33));
    line += kUuLineOut;
    at += kUuLineBytes;
  }
  in = static_cast<int32_t>(line - text);
  out = static_cast<int32_t>(at - output);
}
#endif

// The `count` bytes of the groups of characters at `c` (all of the groups' characters are read).
void UuDecodeGroups(const Byte* c, int32_t count, Byte* output) {
  int32_t out = 0;
#if MORVANE_HAVE_AVX2
  // Whole groups eight at a time where the processor has AVX2, as the encoder writes them.
  if (HaveAvx2()) {
    const int32_t g = UuDecodeGroupsAvx2(c, count / 3, output);
    c += 4 * g;
    out = 3 * g;
  }
#endif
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
}

// Decodes one line of `length` bytes that declares `declared` bytes (1 or more, room for which
// the caller has) and returns how many it wrote. The line's characters run from the byte after
// the length character to its first CR, LF or NUL; only whole groups of four are decoded, and
// never more bytes than the line declares. Only the characters of the declared bytes are looked
// at, eight at a time while no byte below 0x20 (where CR, LF and NUL are) is among them.
int32_t UuDecodePart(const Byte* line, int32_t length, int32_t declared, Byte* output) {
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
  UuDecodeGroups(line + 1, count, output);
  return count;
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
#if MORVANE_HAVE_AVX2
    if (length - in >= 34 && capacity - out >= 32 && HaveAvx2()) {
      QpDecodeChunksAvx2(input, length, output, capacity, in, out);
      if (in >= length) break;
    }
#endif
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

void UuEncodeFile(StreamPair& pair, const char* destination) {
  pair.out.Write(std::string_view("begin 600 "));
  if (destination != nullptr) pair.out.Write(std::string_view(destination));
  pair.out.Put('\n');
  constexpr int32_t kInput = kUuLineBytes * kUuBlockLines;
  constexpr int32_t kLineOut = kUuLineOut;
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
      int32_t at = 0;
#if MORVANE_HAVE_AVX2
      // The whole lines by vector steps where the processor has AVX2, as UuEncodeLine writes them.
      if (HaveAvx2()) {
        const int32_t lines = read / kUuLineBytes;
        UuEncodeWholeLinesAvx2(input, lines, output);
        at = lines * kUuLineBytes;
        out = lines * kLineOut;
      }
#endif
      for (; at < read; at += kUuLineBytes) {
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

// Decodes the blocks of whole lines that the stream holds, where they lie. A block that ends
// inside a line (too long for one block, or the last without an LF) ends after the line's last
// whole part; the rest waits in `carry` until the bytes after it complete the part.
void UuDecodeFile(StreamPair& pair) {
  constexpr int32_t kBlockOut = UuDecodedBound(kLineLimit);
  Byte* carry = OutputArea(kPartLimit, AreaInput);
  Byte* area = OutputArea(kBlockOut, AreaOutput);
  UuDecodeState state{};
  int32_t carried = 0;
  auto decode = [&](const Byte* text, int32_t length) {
    WriteThrough(pair.out, area, kBlockOut, [&](Byte* output) {
      int32_t produced = kBlockOut;
      int32_t consumed = 0;
      UuDecodeLines(text, length, output, produced, consumed, state);
      return static_cast<size_t>(produced);
    });
  };
  while (PairHealthy(pair) && state.ended == 0) {
    const Byte* block = nullptr;
    int32_t textLength = 0;
    const int32_t read = pair.in.ReadLines(block, textLength);
    if (read == 0) break;
    int32_t at = 0;
    if (carried > 0) {  // the bytes that complete the carried part, up to its LF or its limit
      const int32_t window = read < kPartLimit - carried ? read : kPartLimit - carried;
      const void* lf = std::memchr(block, '\n', static_cast<size_t>(window));
      at = lf != nullptr ? static_cast<int32_t>(static_cast<const Byte*>(lf) - block) + 1 : window;
      std::memcpy(carry + carried, block, static_cast<size_t>(at));
      carried += at;
      if (lf == nullptr && carried < kPartLimit) continue;
      decode(carry, carried);
      carried = 0;
    }
    int32_t end = read;
    if (block[read - 1] != '\n') {  // the part cut by the block's end waits for the rest
      int32_t tail = 0;
      while (tail < read - at && block[read - 1 - tail] != '\n') ++tail;
      carried = tail % kPartLimit;
      end = read - carried;
      std::memcpy(carry, block + end, static_cast<size_t>(carried));
    }
    if (end > at && state.ended == 0) decode(block + at, end - at);
  }
  if (carried > 0 && state.ended == 0 && PairHealthy(pair)) decode(carry, carried);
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
    int32_t consumed = 0;
    WriteThrough(pair.out, output, static_cast<size_t>(kCarryRoom + limit), [&](Byte* area) {
      int32_t produced = kCarryRoom + limit;
      QpDecodeSpan(from, length, area, produced, final, consumed);
      return static_cast<size_t>(produced);
    });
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
  // Whole groups eight at a time where the processor has AVX2 (a last eight that would pass the
  // whole groups ends at them instead, writing some groups twice), then two at a time from one
  // 8-byte load, each 12 bits giving two characters.
  int32_t at = 0;
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) {
    const int32_t room = (capacity - 2) / 4;  // groups that stay below the capacity
    const int32_t groups = count / 3 < room ? count / 3 : room;
    const int32_t g = UuEncodeGroupsAvx2(input, groups, output + 1);
    at = 3 * g;
    out += 4 * g;
  }
#endif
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
  if (declared > 0) produced = UuDecodePart(line, length, declared, output);
  return SetResult(ResultOk);
}

int UuDecodeLines(const Byte* text, int32_t length, Byte* output, int32_t& produced,
                  int32_t& consumed, UuDecodeState& state) {
  const int32_t capacity = produced;
  produced = 0;
  consumed = 0;
  if (length <= 0 || text == nullptr || output == nullptr) return SetResult(ResultOk);
  int32_t in = 0;
  int32_t out = 0;
  int result = 1;
  while (in < length && state.ended == 0) {
    if (state.begun != 0) {
      // The lines the encoder writes for 45 bytes, many at a time, before each other line.
#if MORVANE_HAVE_AVX2
      if (HaveAvx2()) {
        UuDecodeFullLinesAvx2(text, length, output, capacity, in, out);
      } else {
        UuDecodeFullLinesSse2(text, length, output, capacity, in, out);
      }
#elif defined(__SSE2__)
      UuDecodeFullLinesSse2(text, length, output, capacity, in, out);
#endif
      if (in >= length) break;
    }
    // One part as the line reader gives it: up to and including an LF, at most 4095 bytes.
    const Byte* line = text + in;
    const int32_t window = length - in < kPartLimit ? length - in : kPartLimit;
    const void* lf = std::memchr(line, '\n', static_cast<size_t>(window));
    const int32_t part =
        lf != nullptr ? static_cast<int32_t>(static_cast<const Byte*>(lf) - line) + 1 : window;
    if (state.begun == 0) {  // the "begin" line, whatever it holds
      state.begun = 1;
      in += part;
      continue;
    }
    if (line[0] == '\r' || line[0] == '\n') {  // an empty line ends the data
      state.ended = 1;
      break;
    }
    const int32_t declared = static_cast<int8_t>(line[0]) - 0x20;
    if (declared > capacity - out) {
      result = 0;
      break;
    }
    if (declared > 0) out += UuDecodePart(line, part, declared, output + out);
    in += part;
  }
  produced = out;
  consumed = in;
  return result == 1 ? SetResult(ResultOk) : 0;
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
    // As if line by line: each line is read in parts of at most 4095 bytes, a part up to its
    // first NUL, and an escape waits for the rest of a line that was longer than one part. So
    // the bytes are decoded a block at a time, and only a NUL needs the line parts: the piece
    // before it ends the escapes, and the rest of its part is dropped. `column` is where the
    // next byte lies in its line, counted from the line's start.
    // Bytes after a NUL wait in `stash` from `at` to `have`; otherwise a block is read straight
    // into the piece.
    Byte* stash = OutputArea(kEscapeBlock, AreaStage);
    size_t have = 0;
    size_t at = 0;
    uint64_t column = 0;
    bool dropping = false;  // the rest of a part after its NUL
    auto advance = [&column](const Byte* bytes, size_t n) {
      size_t after = 0;  // bytes after the last LF of the n
      while (after < n && bytes[n - 1 - after] != '\n') ++after;
      column = after < n ? after : column + n;
    };
    QpDecodeFile(pair, kEscapeBlock, [&](Byte* piece, bool& ends) {
      for (;;) {
        const Byte* from = stash + at;
        size_t left = have - at;
        if (left == 0) {
          if (!dropping) {
            const size_t n = pair.in.ReadBlock(piece, kEscapeBlock);
            if (n == 0) return -1;
            const void* nul = std::memchr(piece, 0, n);
            const size_t k = nul ? static_cast<size_t>(static_cast<const Byte*>(nul) - piece) : n;
            advance(piece, k);
            std::memcpy(stash, piece + k, n - k);
            at = 0;
            have = n - k;
            ends = dropping = nul != nullptr;
            return static_cast<int32_t>(k);
          }
          at = 0;
          have = pair.in.ReadBlock(stash, kEscapeBlock);
          if (have == 0) return -1;
          continue;
        }
        if (dropping) {
          const uint64_t partLeft = kPartLimit - column % kPartLimit;
          const size_t window = partLeft < left ? static_cast<size_t>(partLeft) : left;
          const void* lf = std::memchr(from, '\n', window);
          const size_t n =
              lf ? static_cast<size_t>(static_cast<const Byte*>(lf) - from) + 1 : window;
          dropping = lf == nullptr && n < partLeft;
          advance(from, n);
          at += n;
          continue;
        }
        const void* nul = std::memchr(from, 0, left);
        const size_t n = nul ? static_cast<size_t>(static_cast<const Byte*>(nul) - from) : left;
        std::memcpy(piece, from, n);
        advance(from, n);
        at += n;
        ends = dropping = nul != nullptr;
        return static_cast<int32_t>(n);
      }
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
