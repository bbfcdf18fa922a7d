// Base64 blocks: the encoder and the stateful decoder that the file converters and the MIME
// header-word decoder share.
#pragma once

#include <cstdint>

#include "core/result.h"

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

}  // namespace morvane
