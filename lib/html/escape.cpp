// Markup characters as entities. All five bytes replaced ("<", ">", "&", '"' and the space) lie
// below 0x40, so none can be the second byte of a two-byte Shift_JIS character: the worker goes
// byte by byte, and copies the runs between escaped bytes whole, or, on a processor with AVX2,
// writes sixteen bytes at a time by byte shuffles.
#include "html/escape.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "core/byte_blocks.h"
#include "core/byte_runs.h"
#include "core/output_cursor.h"
#include "core/simd.h"

namespace morvane {
namespace {

constexpr std::string_view kEntities[] = {"", "&lt;", "&gt;", "&amp;", "&quot;", "&nbsp;"};

// For each flag set, the entity number (index into kEntities) of each byte, 0 when it is copied.
constexpr auto kEscapeClass = [] {
  std::array<std::array<uint8_t, 256>, 32> table{};
  for (uint32_t flags = 0; flags < 32; ++flags) {
    if (flags & EscapeLt) table[flags]['<'] = 1;
    if (flags & EscapeGt) table[flags]['>'] = 2;
    if (flags & EscapeAmp) table[flags]['&'] = 3;
    if (flags & EscapeQuot) table[flags]['"'] = 4;
    if (flags & EscapeSpace) table[flags][' '] = 5;
  }
  return table;
}();

// The high bit of each byte of `word` that EscapeHtml replaces under `flags` (exact up to the
// lowest).
uint64_t EscapedBytes(uint64_t word, uint32_t flags) {
  uint64_t marked = 0;
  if (flags & EscapeLt) marked |= BytesEqual(word, '<');
  if (flags & EscapeGt) marked |= BytesEqual(word, '>');
  if (flags & EscapeAmp) marked |= BytesEqual(word, '&');
  if (flags & EscapeQuot) marked |= BytesEqual(word, '"');
  if (flags & EscapeSpace) marked |= BytesEqual(word, ' ');
  return marked;
}

// The bytes of a block that EscapeHtml replaces under `flags`.
uint32_t EscapedBytes(const ByteBlock& block, uint32_t flags) {
  uint32_t marked = 0;
  if (flags & EscapeLt) marked |= block.Equal('<');
  if (flags & EscapeGt) marked |= block.Equal('>');
  if (flags & EscapeAmp) marked |= block.Equal('&');
  if (flags & EscapeQuot) marked |= block.Equal('"');
  if (flags & EscapeSpace) marked |= block.Equal(' ');
  return marked;
}

// Each entity padded to eight bytes, for one store.
constexpr char kEntityWords[][8] = {"", "&lt;", "&gt;", "&amp;", "&quot;", "&nbsp;"};

// The block step of the processors without byte shuffles: escapes the first `count` (up to
// sixteen) of the sixteen bytes at `p` into `out` and returns the end of what it wrote. The runs
// between escaped bytes go as stores of sixteen bytes and the entities as stores of eight, so it
// writes up to sixteen bytes past its end; it reads the whole block and, where a byte is escaped,
// up to sixteen bytes past it.
class RunBlockStep {
 public:
  static constexpr int32_t kSize = kBlockSize;

  explicit RunBlockStep(uint32_t flags) : cls_(kEscapeClass[flags & 31]), flags_(flags) {}

  Byte* operator()(const Byte* p, int32_t count, Byte* out) const {
    const ByteBlock block = ByteBlock::Load(p);
    uint32_t marked = EscapedBytes(block, flags_) & ((uint32_t{1} << count) - 1);
    if (marked == 0) {
      block.Store(out);
      return out + count;
    }
    const Byte* from = p;
    while (marked != 0) {
      const Byte* const at = p + std::countr_zero(marked);
      marked &= marked - 1;
      CopyBlock(out, from);
      out += at - from;
      const uint8_t entity = cls_[*at];
      std::memcpy(out, kEntityWords[entity], 8);
      out += kEntities[entity].size();
      from = at + 1;
    }
    CopyBlock(out, from);
    return out + (p + count - from);
  }

 private:
  const std::array<uint8_t, 256>& cls_;
  uint32_t flags_;
};

#if MORVANE_HAVE_AVX2
// The tables of the shuffle step, from kEntities. A pair of input bytes is escaped by one byte
// shuffle of a register that holds the pair in its first two bytes and every letter of the
// entities in the other fourteen (the dictionary); the shuffle control of the pair comes from
// the entity numbers of its two bytes.
struct ShuffleTables {
  Byte dictionary[16];
  // The control of the pair whose bytes have the entity numbers a and b, at a + 6 * b: the
  // output of the pair from its first byte on, 0x80 (a zero) past its end.
  Byte control[36][16];
  // The length of each entity number's output (1 for a byte copied).
  Byte length[16];
  // For each low half of a byte: the one byte escaped that has it (all five differ there), and
  // for each set of flags, its entity number when its flag is set, else 0.
  Byte byteOfLowHalf[16];
  Byte entityOfLowHalf[32][16];
  // 32 times 0xFF and 32 times 0: the 32 bytes from 32 - n on mark the first n of a block.
  Byte firstBytes[64];
};

constexpr ShuffleTables kShuffle = [] {
  ShuffleTables t{};
  for (int32_t k = 0; k < 32; ++k) t.firstBytes[k] = 0xFF;
  // A letter past the sixteenth would be written out of bounds, which does not compile.
  int32_t letters = 2;
  auto indexOf = [&](char c) {
    for (int32_t k = 2; k < letters; ++k)
      if (t.dictionary[k] == static_cast<Byte>(c)) return k;
    t.dictionary[letters] = static_cast<Byte>(c);
    return letters++;
  };
  Byte pieces[6][8]{};
  for (int32_t entity = 0; entity < 6; ++entity) {
    t.length[entity] = entity == 0 ? 1 : static_cast<Byte>(kEntities[entity].size());
    for (size_t k = 0; k < kEntities[entity].size(); ++k)
      pieces[entity][k] = static_cast<Byte>(indexOf(kEntities[entity][k]));
  }
  for (int32_t b = 0; b < 6; ++b) {
    for (int32_t a = 0; a < 6; ++a) {
      Byte* const control = t.control[a + 6 * b];
      for (int32_t k = 0; k < 16; ++k) control[k] = 0x80;
      int32_t at = 0;
      for (int32_t k = 0; k < t.length[a]; ++k) control[at++] = a == 0 ? 0 : pieces[a][k];
      for (int32_t k = 0; k < t.length[b]; ++k) control[at++] = b == 0 ? 1 : pieces[b][k];
    }
  }
  for (int32_t c = 0; c < 256; ++c) {
    if (const uint8_t entity = kEscapeClass[31][c]) {
      t.byteOfLowHalf[c & 15] = static_cast<Byte>(c);
      for (uint32_t flags = 0; flags < 32; ++flags)
        t.entityOfLowHalf[flags][c & 15] = kEscapeClass[flags][c];
    }
  }
  return t;
}();

// The block step of the processors with AVX2: escapes the first `count` (up to 32) of the 32
// bytes at `p` into `out` without a branch on where the escaped bytes stand. Each pair of bytes
// is written by one shuffle and one store of sixteen bytes at its place, told by a sum over the
// lengths of the bytes before it, and a block with no byte escaped by one store of 32; so it
// writes up to 31 bytes past its end, and reads the sixteen bytes from the last pair on, up to
// 46 bytes past `p`.
class ShuffleBlockStep {
 public:
  static constexpr int32_t kSize = 32;

  explicit ShuffleBlockStep(uint32_t flags)
      : entities_(Load(kShuffle.entityOfLowHalf[flags & 31])) {}

  MORVANE_AVX2 Byte* operator()(const Byte* p, int32_t count, Byte* out) const {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // The entity number of each byte (a shuffle of a byte from 0x80 up gives 0).
    const __m256i escaped =
        _mm256_cmpeq_epi8(block, _mm256_shuffle_epi8(Both(Load(kShuffle.byteOfLowHalf)), block));
    const __m256i first =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kShuffle.firstBytes + 32 - count));
    const __m256i entities = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(Both(entities_), block), escaped), first);
    if (_mm256_testz_si256(entities, entities)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
      return out + count;
    }
    const __m256i lengths =
        _mm256_and_si256(_mm256_shuffle_epi8(Both(Load(kShuffle.length)), entities), first);
    // For each pair: the control's offset in eights (2 a + 12 b), and where its output ends,
    // summed in each half and then the first half's sum added to the second.
    const __m256i controls = _mm256_maddubs_epi16(entities, _mm256_set1_epi16(12 << 8 | 2));
    const __m256i sizes = _mm256_maddubs_epi16(lengths, _mm256_set1_epi16(1 << 8 | 1));
    __m256i ends = _mm256_add_epi16(sizes, _mm256_slli_si256(sizes, 2));
    ends = _mm256_add_epi16(ends, _mm256_slli_si256(ends, 4));
    ends = _mm256_add_epi16(ends, _mm256_slli_si256(ends, 8));
    const __m256i lastOfHalf = _mm256_unpackhi_epi64(_mm256_shufflehi_epi16(ends, 0xFF),
                                                     _mm256_shufflehi_epi16(ends, 0xFF));
    ends = _mm256_add_epi16(ends, _mm256_permute2x128_si256(lastOfHalf, lastOfHalf, 0x08));
    // Each half: the places of its eight pairs' outputs, then their controls, taken out as four
    // words (bytes loaded back from a store of the register would wait for the store).
    const __m256i lanes = _mm256_packus_epi16(_mm256_sub_epi16(ends, sizes), controls);
    const __m128i low = _mm256_castsi256_si128(lanes);
    const __m128i high = _mm256_extracti128_si256(lanes, 1);
    const uint64_t words[4] = {static_cast<uint64_t>(_mm_cvtsi128_si64(low)),
                               static_cast<uint64_t>(_mm_extract_epi64(low, 1)),
                               static_cast<uint64_t>(_mm_cvtsi128_si64(high)),
                               static_cast<uint64_t>(_mm_extract_epi64(high, 1))};
    const __m128i dictionary = Load(kShuffle.dictionary);
    for (int32_t pair = 0; pair < 16; ++pair) {
      const int32_t half = pair / 8 * 2;
      const size_t place = (words[half] >> (pair % 8 * 8)) & 0xFF;
      const size_t control = (words[half + 1] >> (pair % 8 * 8)) & 0xFF;
      const __m128i bytes = _mm_blend_epi16(dictionary, Load(p + 2 * pair), 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + place),
                       _mm_shuffle_epi8(bytes, Load(&kShuffle.control[0][0] + 8 * control)));
    }
    return out + _mm256_extract_epi16(ends, 15);
  }

 private:
  static __m128i Load(const Byte* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  MORVANE_AVX2 static __m256i Both(__m128i half) { return _mm256_broadcastsi128_si256(half); }
  __m128i entities_;  // the entity numbers by low half, for the flags
};
#endif

// Writes entity number `entity` (1 to 5) at `out`; returns the end. Every entity has at least
// four bytes, so those go as one store.
inline Byte* PutEntity(Byte* out, uint8_t entity) {
  const std::string_view text = kEntities[entity];
  std::memcpy(out, text.data(), 4);
  for (size_t k = 4; k < text.size(); ++k) out[k] = static_cast<Byte>(text[k]);
  return out + text.size();
}

// The escaper's one loop, from `p` to `end` into `out`. Checked, it stops where the next byte,
// or the next entity whole, does not fit; unchecked (the output has room for every byte escaped)
// it makes no room tests. The runs between escaped bytes are often short in markup, so the first
// bytes of a run are copied one at a time and only a longer run a word at a time. `Step` is
// the block step (RunBlockStep or ShuffleBlockStep), which takes Step::kSize bytes at a time.
template <class Step, bool kChecked>
void EscapeRuns(const Byte* p, const Byte* end, OutputCursor<kChecked>& out, uint32_t flags) {
  const auto& cls = kEscapeClass[flags & 31];
  const Step escapeBlock(flags);
  while (p < end) {
    // Whole blocks where the room holds their output and what the block step writes past it
    // (less than a block); the last bytes of the line through a copy with room to read past them.
    const int32_t left = static_cast<int32_t>(end - p);
    if (left >= 2 * Step::kSize) {
      if (out.Room() >= 7 * Step::kSize) {
        out.MoveTo(escapeBlock(p, Step::kSize, out.At()));
        p += Step::kSize;
        continue;
      }
    } else if (out.Room() >= EscapedSizeLimit(left) + Step::kSize) {
      Byte last[3 * Step::kSize];
      std::memcpy(last, p, static_cast<size_t>(left));
      Byte* at = escapeBlock(last, std::min(left, Step::kSize), out.At());
      if (left > Step::kSize) at = escapeBlock(last + Step::kSize, left - Step::kSize, at);
      out.MoveTo(at);
      break;
    }
    if (const uint8_t entity = cls[*p]) {
      if (!out.Fits(static_cast<int32_t>(kEntities[entity].size()))) break;
      out.MoveTo(PutEntity(out.At(), entity));
      ++p;
      continue;
    }
    const Byte* const runEnd = p + out.Take(static_cast<int32_t>(end - p));
    if (p == runEnd) break;
    const Byte* stop = CopyShortRun(
        p, runEnd, out.At(), [flags](uint64_t word) { return EscapedBytes(word, flags); },
        [&cls](const Byte* q) { return cls[*q] != 0; });
    out.MoveTo(out.At() + (stop - p));
    p = stop;
  }
}

// The escaper with the room checks that the size of its output area asks for.
template <class Step>
void EscapeAll(const Byte* input, int32_t length, Byte* output, int32_t& produced, uint32_t flags) {
  const int32_t capacity = produced;
  // Room for every byte escaped (written so that a long input cannot overflow the product).
  if (length <= capacity / EscapedSizeLimit(1)) {
    OutputCursor<false> out(output, capacity);
    EscapeRuns<Step>(input, input + length, out, flags);
    produced = out.Used();
  } else {
    OutputCursor<true> out(output, capacity);
    EscapeRuns<Step>(input, input + length, out, flags);
    produced = out.Used();
  }
}

#if MORVANE_HAVE_AVX2
MORVANE_AVX2 [[gnu::flatten]] void EscapeAllAvx2(const Byte* input, int32_t length, Byte* output,
                                                 int32_t& produced, uint32_t flags) {
  EscapeAll<ShuffleBlockStep>(input, length, output, produced, flags);
}
#endif

}  // namespace

int EscapeHtml(const Byte* input, int32_t length, Byte* output, int32_t& produced, uint32_t flags) {
  if (input == nullptr || output == nullptr || length <= 0 || produced <= 0) {
    produced = 0;
    return SetResult(ResultOk);
  }
#if MORVANE_HAVE_AVX2
  if (HaveAvx2()) {
    EscapeAllAvx2(input, length, output, produced, flags);
    return SetResult(ResultOk);
  }
#endif
  EscapeAll<RunBlockStep>(input, length, output, produced, flags);
  return SetResult(ResultOk);
}

}  // namespace morvane
