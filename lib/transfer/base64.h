// Base64 blocks: the encoder and the stateful decoder that the file converters and the MIME
// header-word decoder share.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/simd.h"
#include "transfer/six_bit_groups.h"

namespace morvane {

// The 64 characters of the Base64 alphabet, index = 6-bit value.
inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof(kBase64Alphabet) == 64 + 1);

// What a decoder knows of the next output byte between calls: `pending` holds its high `bits`
// bits (0, 6, 4 or 2 of them), left-aligned in 8 bits.
struct Base64State {
  int32_t pending = 0;
  int32_t bits = 0;
};

// Encodes `count` bytes as Base64 characters with "=" padding for a last group of one or two
// bytes. A group of four characters is written only while it stays below the capacity; returns 1,
// or 0 when a group did not fit. A count of 0 produces nothing and returns 1.
int Base64EncodeBlock(const Byte* input, int32_t count, Byte* output, int32_t& produced);

// Decodes `count` Base64 characters, carrying `state` from call to call, so block boundaries do
// not matter. Bytes outside the alphabet are skipped and "=" drops the pending bits. Returns 1
// when every character was consumed; 0 when the output filled while characters remained (the
// state is stored), or, producing nothing and leaving the state alone, for a count of 0 or less
// or a missing input or output.
int Base64DecodeBlock(const Byte* input, int32_t count, Byte* output, int32_t& produced,
                      Base64State& state);
// The same where `readable` bytes from `input` on (at least `count`) may be read: the vector steps
// then look at bytes past the characters, so a short text takes them too.
int Base64DecodeBlock(const Byte* input, int32_t count, int32_t readable, Byte* output,
                      int32_t& produced, Base64State& state);

#if MORVANE_HAVE_AVX2
// The 24 bytes of the eight groups of the 32 characters at `in`, with a bit in `outside` for each
// of them outside the alphabet (and "="). Two tables indexed by the high and the low four bits of
// each byte have a bit in common for exactly those bytes; a third, by the high four bits ("/" set
// apart), gives the offset from character to value. A byte outside the alphabet has the value 0,
// so the bytes of a group that it cuts are those of the characters before it.
MORVANE_AVX2 inline __m256i Base64StepAvx2(const Byte* in, uint32_t& outside) {
  const __m256i lowTable =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highTable =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i offsets =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
  const __m256i low = _mm256_and_si256(c, nibble);
  const __m256i inside = _mm256_cmpeq_epi8(
      _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high)),
      _mm256_setzero_si256());
  const __m256i offset = _mm256_shuffle_epi8(
      offsets, _mm256_add_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')), high));
  outside = ~static_cast<uint32_t>(_mm256_movemask_epi8(inside));
  return GroupBytesAvx2(_mm256_and_si256(inside, _mm256_add_epi8(c, offset)));
}
#endif

}  // namespace morvane
