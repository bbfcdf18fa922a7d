// Comment conversions: both read the source one byte at a time with one byte of push-back and
// write byte by byte. The bytes that drive them are backslash 0x5C, double quote 0x22, slash
// 0x2F, asterisk 0x2A, CR 0x0D and LF 0x0A; single quotes mean nothing, so a double quote in a
// character literal starts a string literal, except as backslash and double quote. Shift_JIS
// boundaries are not looked at: a two-byte character whose second byte is 0x5C counts as a
// backslash. The only state is where the reader stands: in plain text, in a string literal or in
// a comment, and it is held by the position in the code below.
//
// Rules shared by both conversions, tried in this order before each one's comment rule:
//   - backslash: if a double quote follows, both are written and no literal begins; otherwise
//     the backslash is written and the next byte is handled afresh;
//   - double quote: a string literal, copied through its closing quote; a backslash in it is
//     written with the byte after it, unexamined, so escaped quotes do not end the literal.
// The end of the input, wherever it comes, ends the work.
#include "lines/comments.h"

#include "core/converters.h"
#include "core/line_loop.h"

namespace morvane {
namespace {

constexpr int kEndOfInput = -1;

void PutBackslash(InStream& in, OutStream& out) {
  int next = in.GetByte();
  out.Put('\\');
  if (next == '"') {
    out.Put('"');
  } else if (next != kEndOfInput) {
    in.UngetByte(next);
  }
}

// Copies a string literal after its opening quote, through the closing one.
void CopyStringLiteral(InStream& in, OutStream& out) {
  for (int c; (c = in.GetByte()) != kEndOfInput;) {
    out.Put(static_cast<Byte>(c));
    if (c == '"') return;
    if (c == '\\') {
      int escaped = in.GetByte();
      if (escaped == kEndOfInput) return;
      out.Put(static_cast<Byte>(escaped));
    }
  }
}

// Skips a block comment after its "/*", through the closing "*/", keeping its LF bytes. A byte
// after an asterisk is pushed back, so a run of asterisks before the slash still closes it.
void SkipBlockComment(InStream& in, OutStream& out) {
  for (int c; (c = in.GetByte()) != kEndOfInput;) {
    if (c == '*') {
      int next = in.GetByte();
      if (next == '/' || next == kEndOfInput) return;
      in.UngetByte(next);
    } else if (c == '\n') {
      out.Put('\n');
    }
  }
}

// Skips a line comment after its "//" up to its LF, which is written; a CR before it is dropped.
void SkipLineComment(InStream& in, OutStream& out) {
  for (int c; (c = in.GetByte()) != kEndOfInput;) {
    if (c == '\n') {
      out.Put('\n');
      return;
    }
  }
}

// Copies a line comment after its "//" as a block comment: "/*", the comment text unchanged, and
// "*/" before the CR or LF that ends it, or at the end of the input so that the output never
// ends in an open comment.
void CopyLineCommentAsBlock(InStream& in, OutStream& out) {
  out.Write("/*");
  int c;
  while ((c = in.GetByte()) != kEndOfInput && c != '\r' && c != '\n') out.Put(static_cast<Byte>(c));
  out.Write("*/");
  if (c != kEndOfInput) out.Put(static_cast<Byte>(c));
}

// The loop both conversions share; `onSlash(next)` handles a slash and the byte after it and
// returns false when that byte is not its concern (it is then pushed back and the slash written).
template <class OnSlash>
void CopySource(InStream& in, OutStream& out, OnSlash&& onSlash) {
  for (int c; !in.failed() && !out.failed() && (c = in.GetByte()) != kEndOfInput;) {
    switch (c) {
      case '\\':
        PutBackslash(in, out);
        break;
      case '"':
        out.Put('"');
        CopyStringLiteral(in, out);
        break;
      case '/': {
        int next = in.GetByte();
        if (onSlash(next)) break;
        if (next != kEndOfInput) in.UngetByte(next);
        out.Put('/');
        break;
      }
      default:
        out.Put(static_cast<Byte>(c));
        break;
    }
  }
}

}  // namespace

void RemoveCCommentsText(InStream& in, OutStream& out) {
  CopySource(in, out, [&](int next) {
    if (next == '*') {
      SkipBlockComment(in, out);
    } else if (next == '/') {
      SkipLineComment(in, out);
    } else {
      return false;
    }
    return true;
  });
}

void LineCommentsToBlockText(InStream& in, OutStream& out) {
  CopySource(in, out, [&](int next) {
    if (next != '/') return false;
    CopyLineCommentAsBlock(in, out);
    return true;
  });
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
