// Groups of three bytes as four 6-bit values and back, eight groups at a time with AVX2: the
// vector steps that Base64 and uuencoded text share (each maps the values to its own characters).
#pragma once

#include "core/result.h"
#include "core/simd.h"

namespace morvane {

#if MORVANE_HAVE_AVX2
// The 32 values of the eight groups in the 24 bytes at `in` (nothing past them is read), first
// value first. Each 32-bit word gets the bytes B1 B0 B2 B1 of its group; two masks and two
// multiplications move the four values into its four bytes.
MORVANE_AVX2 inline __m256i SixBitValuesAvx2(const Byte* in) {
  // The second half's groups are the last 12 of the 16 bytes read from in + 8.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 5, 4,
                                          6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
  const __m256i bytes =
      _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
  const __m256i first = _mm256_mulhi_epu16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0FC0FC00)),
                                           _mm256_set1_epi32(0x04000040));
  const __m256i second = _mm256_mullo_epi16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x003F03F0)),
                                            _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(first, second);
}

// The 24 bytes of eight groups from their 32 values (each below 64), in the first 24 bytes of
// the result: two multiply-adds gather a group's bits into one word, a shuffle and a permutation
// close up the words' three bytes.
MORVANE_AVX2 inline __m256i GroupBytesAvx2(__m256i values) {
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, gather),
                                     _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// Stores the first 24 bytes of `bytes` at `out`, and nothing past them.
MORVANE_AVX2 inline void StoreGroupBytesAvx2(Byte* out, __m256i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
}
#endif

}  // namespace morvane
