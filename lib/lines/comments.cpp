// Comment conversions: both read the source a block at a time, copy the runs between the bytes
// that matter in bulk and carry where the reader stands from one block to the next. The bytes that
// drive them are backslash 0x5C, double quote 0x22, slash 0x2F, asterisk 0x2A, CR 0x0D and LF 0x0A;
// single quotes mean nothing, so a double quote in a character literal starts a string literal,
// except as backslash and double quote. Shift_JIS boundaries are not looked at: a two-byte
// character whose second byte is 0x5C counts as a backslash. The only state is where the reader
// stands: in plain text, in a string literal or in a comment, or just after a byte whose meaning
// depends on the next one.
//
// Rules shared by both conversions, tried in this order before each one's comment rule:
//   - backslash: if a double quote follows, both are written and no literal begins; otherwise
//     the backslash is written and the next byte is handled afresh;
//   - double quote: a string literal, copied through its closing quote; a backslash in it is
//     written with the byte after it, unexamined, so escaped quotes do not end the literal.
// The end of the input, wherever it comes, ends the work.
#include "lines/comments.h"

#include "core/byte_runs.h"
#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

// Where the reader stands between two bytes.
enum class At : uint8_t {
  kPlain,
  kBackslash,     // after a backslash in plain text, which is written
  kSlash,         // after a slash in plain text, not yet written
  kString,        // in a string literal, its opening quote written
  kStringEscape,  // after a backslash in a string literal, which is written
  kBlock,         // in a block comment being removed
  kBlockStar,     // after an asterisk in a block comment being removed
  kLineSkip,      // in a line comment being removed
  kLineCopy,      // in a line comment being copied as a block comment, "/*" written
};

// Copies or skips the source, `input` to `end`, from where the reader stands, into `output`,
// and returns the end of what it wrote. kToBlock picks the line-comments-to-block conversion,
// else comments are removed. The output needs room for kOutputRoom (below) for a whole block.
template <bool kToBlock>
Byte* ConvertComments(const Byte* input, const Byte* end, Byte* output, At& at) {
  At state = at;
  while (input < end) {
    switch (state) {
      case At::kPlain: {
        const Byte* stop = CopyUntilAny<'\\', '"', '/'>(input, end, output);
        output += stop - input;
        input = stop;
        if (input == end) break;
        const Byte c = *input++;
        if (c == '/') {
          state = At::kSlash;
        } else {
          *output++ = c;
          state = c == '"' ? At::kString : At::kBackslash;
        }
        break;
      }
      case At::kBackslash:
        // A double quote after a backslash is written with it and begins no literal; any other
        // byte is handled afresh.
        if (*input == '"') *output++ = *input++;
        state = At::kPlain;
        break;
      case At::kSlash: {
        const Byte c = *input;
        if (c == '/') {
          ++input;
          if constexpr (kToBlock) {
            output[0] = '/';
            output[1] = '*';
            output += 2;
            state = At::kLineCopy;
          } else {
            state = At::kLineSkip;
          }
        } else if (!kToBlock && c == '*') {
          ++input;
          state = At::kBlock;
        } else {
          *output++ = '/';
          state = At::kPlain;
        }
        break;
      }
      case At::kString: {
        const Byte* stop = CopyUntilAny<'"', '\\'>(input, end, output);
        output += stop - input;
        input = stop;
        if (input == end) break;
        const Byte c = *input++;
        *output++ = c;
        state = c == '"' ? At::kPlain : At::kStringEscape;
        break;
      }
      case At::kStringEscape:
        *output++ = *input++;  // written unexamined
        state = At::kString;
        break;
      case At::kBlock:
        // Only the LF bytes of a block comment stay.
        input = FindAny<'*', '\n'>(input, end);
        if (input == end) break;
        if (*input++ == '\n') {
          *output++ = '\n';
        } else {
          state = At::kBlockStar;
        }
        break;
      case At::kBlockStar:
        // A byte after an asterisk is handled afresh, so a run of asterisks before the slash
        // still closes the comment.
        if (*input == '/') {
          ++input;
          state = At::kPlain;
        } else {
          state = At::kBlock;
        }
        break;
      case At::kLineSkip:
        // Dropped up to its LF, which is written; a CR before it goes too.
        input = FindAny<'\n'>(input, end);
        if (input == end) break;
        *output++ = *input++;
        state = At::kPlain;
        break;
      case At::kLineCopy: {
        // Closed before the CR or LF that ends it.
        const Byte* stop = CopyUntilAny<'\r', '\n'>(input, end, output);
        output += stop - input;
        input = stop;
        if (input == end) break;
        output[0] = '*';
        output[1] = '/';
        output[2] = *input++;
        output += 3;
        state = At::kPlain;
        break;
      }
    }
  }
  at = state;
  return output;
}

// What the end of the source writes where the reader stands: a slash held back, or the close of
// a line comment copied as a block comment, so that the output never ends in an open comment.
Byte* FinishComments(Byte* output, At at) {
  if (at == At::kSlash) {
    *output++ = '/';
  } else if (at == At::kLineCopy) {
    output[0] = '*';
    output[1] = '/';
    output += 2;
  }
  return output;
}

constexpr size_t kBlockBytes = 64 * 1024;
// Every input byte gives at most three (an LF ending a copied comment gives "*/" and itself), a
// slash held back from the block before gives one more, the end of the source two.
constexpr size_t kOutputRoom = 3 * kBlockBytes + 2 + 16;

template <bool kToBlock>
void CopySource(InStream& in, OutStream& out) {
  Byte* block = OutputArea(kBlockBytes, AreaInput);
  Byte* area = OutputArea(kOutputRoom, AreaOutput);
  At at = At::kPlain;
  for (;;) {
    if (in.failed() || out.failed()) return;
    size_t got = 0;
    const Byte* input = in.ReadBlockView(block, kBlockBytes, got);
    if (in.failed()) return;
    WriteThrough(out, area, kOutputRoom, [&](Byte* output) {
      Byte* stop = ConvertComments<kToBlock>(input, input + got, output, at);
      if (got == 0) stop = FinishComments(stop, at);
      return static_cast<size_t>(stop - output);
    });
    if (got == 0) return;
  }
}

}  // namespace

void RemoveCCommentsText(InStream& in, OutStream& out) {
  CopySource<false>(in, out);
}

void LineCommentsToBlockText(InStream& in, OutStream& out) {
  CopySource<true>(in, out);
}

int RemoveCComments(const char* source, const char* destination, int32_t /*unused*/) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0,
                       [](StreamPair& pair) { RemoveCCommentsText(pair.in, pair.out); });
}

int ConvertLineCommentsToBlock(const char* source, const char* destination, int32_t /*unused*/) {
  return RunConversion(source, destination, OpenKind::OpenBinary, 0,
                       [](StreamPair& pair) { LineCommentsToBlockText(pair.in, pair.out); });
}

}  // namespace morvane
