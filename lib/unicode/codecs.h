// The Shift_JIS, EUC-JP and ISO-2022-JP decoders (to UTF-8) and encoders (from UTF-8) of the
// Encoding Standard, as small streaming classes: all their state lives in the object, so a
// text may arrive in blocks of any size, cut anywhere, and several conversions run at once.
//
// Decoders write U+FFFD for every error, as the standard's "replacement" error mode does.
// Encoders read UTF-8 as the standard's UTF-8 decoder does (each maximal invalid subpart is one
// U+FFFD, a leading BOM is not dropped here) and, for a code point that has no code, either stop
// (strict) or write an HTML decimal reference "&#NNNN;" (the standard's "html" error mode).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

namespace morvane::unicode {

enum class Encoding { ShiftJis, EucJp, Iso2022Jp };

// What a decoder or encoder met. Offsets count source bytes from the start of the stream.
struct CodingErrors {
  int64_t count = 0;            // errors in all (U+FFFD written, or references written)
  int64_t firstOffset = -1;     // where the first error's bytes start; -1 while none
  int32_t firstLength = 0;      // source bytes of the first error (1 to 4)
  char32_t firstCharacter = 0;  // encoders: the code point that had no code (U+FFFD for
                                // invalid UTF-8)
  size_t firstOutput = 0;       // where, in the output of the call that met the first error,
                                // its output starts (or, strict, where output stopped)
};

// Room a Decode call needs for n source bytes, whatever state the decoder is in.
constexpr size_t MaxDecodedLength(size_t n) {
  return 3 * n + 8;
}
// Room an Encode call needs for n UTF-8 bytes (references and escapes included).
constexpr size_t MaxEncodedLength(size_t n) {
  return 12 * n + 16;
}

class ShiftJisDecoder {
 public:
  // Decodes n bytes into `out` (MaxDecodedLength(n) bytes of room); returns the bytes written.
  size_t Decode(const Byte* in, size_t n, Byte* out, CodingErrors& errors);
  // Ends the stream: a lead byte still waiting is an error. Returns the bytes written (<= 3).
  size_t Finish(Byte* out, CodingErrors& errors);

 private:
  // The standard's decoder for one byte (-1: the end); returns 0 when it put the byte back.
  int Step(int byte, int64_t at, Byte*& out, Byte* outStart, CodingErrors& errors);

  Byte lead_ = 0;
  int64_t leadOffset_ = 0;
  int64_t offset_ = 0;  // source bytes before the next call's first byte
};

class EucJpDecoder {
 public:
  size_t Decode(const Byte* in, size_t n, Byte* out, CodingErrors& errors);
  size_t Finish(Byte* out, CodingErrors& errors);

 private:
  int Step(int byte, int64_t at, Byte*& out, Byte* outStart, CodingErrors& errors);

  Byte lead_ = 0;
  bool jis0212_ = false;
  int64_t leadOffset_ = 0;  // where the sequence being read started
  int64_t offset_ = 0;
};

class Iso2022JpDecoder {
 public:
  enum class State : uint8_t { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };

  size_t Decode(const Byte* in, size_t n, Byte* out, CodingErrors& errors);
  size_t Finish(Byte* out, CodingErrors& errors);

 private:
  // One step of the state machine for `byte` (-1 at the end of the stream) at offset `at`.
  // Returns 1 when it used the byte, 0 when it put it back to be read again (at the end of the
  // stream: 1 when the decoder is finished).
  int Step(int byte, int64_t at, Byte*& out, Byte* outStart, CodingErrors& errors);

  State state_ = State::Ascii;
  State outputState_ = State::Ascii;
  Byte lead_ = 0;
  bool outputFlag_ = false;
  int64_t offset_ = 0;
  int64_t leadOffset_ = 0;    // where the lead byte of a two-byte character is
  int64_t escapeOffset_ = 0;  // where the escape sequence being read started
};

// Decodes with the decoder of `encoding`.
class Decoder {
 public:
  explicit Decoder(Encoding encoding) : encoding_(encoding) {}
  size_t Decode(const Byte* in, size_t n, Byte* out, CodingErrors& errors);
  size_t Finish(Byte* out, CodingErrors& errors);

 private:
  Encoding encoding_;
  ShiftJisDecoder sjis_;
  EucJpDecoder euc_;
  Iso2022JpDecoder jis_;
};

// Counts the decoding errors of a whole buffer (`complete`: the buffer is the whole text, so a
// sequence cut at its end is an error too; else a cut sequence at the end is not counted).
// Needs no output room of the caller's.
int64_t CountDecodeErrors(Encoding encoding, const Byte* data, size_t n, bool complete);

// Encoders. `refs` chooses the html error mode; otherwise the first code point without a code
// stops the encoder: it is recorded in `errors` (count 1), nothing of it or after it is written,
// and every later call writes nothing.
class Encoder {
 public:
  Encoder(Encoding encoding, bool refs) : encoding_(encoding), refs_(refs) {}
  // Encodes n UTF-8 bytes into `out` (MaxEncodedLength(n) bytes of room); returns the bytes
  // written. A UTF-8 sequence cut at the end of `in` waits for the next call.
  size_t Encode(const Byte* in, size_t n, Byte* out, CodingErrors& errors);
  // Ends the stream: a cut UTF-8 sequence is U+FFFD; ISO-2022-JP returns to ASCII.
  size_t Finish(Byte* out, CodingErrors& errors);
  bool stopped() const { return stopped_; }

 private:
  // Encodes from `o` on, in the output of a call that starts at `out`; returns the new end.
  Byte* EncodeRun(const Byte* in, size_t n, Byte* o, Byte* out, CodingErrors& errors);
  // Writes one code point; false when it has no code and the encoder is strict.
  bool Put(char32_t cp, Byte*& out, int64_t at, int32_t length, Byte* outStart,
           CodingErrors& errors);

  enum class JisState : uint8_t { Ascii, Roman, Jis0208 };
  Encoding encoding_;
  bool refs_;
  bool stopped_ = false;
  JisState state_ = JisState::Ascii;
  Byte pending_[4] = {};  // a UTF-8 sequence cut by the end of the last call
  int pendingCount_ = 0;
  int64_t offset_ = 0;
};

}  // namespace morvane::unicode
