// What the robustness tests share: sample inputs that reach every family's
// markup, and one conversion over memory or over real files with the same path strings (the
// uuencoder writes the destination path into its header).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/mode_table.h"
#include "morvane/morvane.h"
#include "support/bytes.h"
#include "support/mode_cases.h"

namespace morvane::test {

// A text that gives every family something to do: Shift_JIS and half-width katakana, tabs and
// runs of spaces, markup, entities, links, tables, comments, hexadecimal digits, uuencoded and
// Base64 lines, escapes and MIME words, with CR LF, LF and lone CR line ends. No 0x1A (a text
// source would end there) and no empty line (the uudecoder stops at one): every mode reads it all.
inline std::string RichText(size_t lines) {
  static const char* const kLines[] = {
      "\x93\xfa\x96{\x8c\xea \xb6\xc0\xb6\xc5 \xb6\xde\xca\xdf ABC abc\t\x82\x50\x82\x51\r\n",
      "<html><!-- note --><HEAD><title>t</title></head><body>\r\n",
      "<p class=\"x\" style=\"a:b\">Hello &amp; <br>welcome &lt;&gt;&nbsp;&quot;</p>\n",
      "<a href=\"http://example.com/a.html\">a</a><img src=\"p.GIF\"> <span>s</span>\r\n",
      "<table><tr><td>a</td><td>b,\"c\"</td></tr></table><ruby>r<rt>t</rt></ruby>\r",
      "int a;  // line comment\n",
      "/* block */ x = \"s//\";  ; semicolon comment\n",
      "00 01 0a ff DEADbeef\n",
      "M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\n",
      "QUJDREVGR0g= =41=42=\n",
      "Subject: =?ISO-2022-JP?B?GyRCJCIkJBsoQg==?= x\n",
      "\x1b$B$\"\x1b(B \x07$\"\x08 \x8e\xb1 a\tb  c    d\n",
  };
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += kLines[i % std::size(kLines)];
  return text;
}

// Pseudo-random bytes from a fixed seed, none of them 0x1A, with a line end now and then.
inline std::string RandomText(uint32_t seed, size_t length) {
  std::mt19937 generate(seed);
  std::string text(length, '\0');
  for (char& c : text) {
    uint32_t r = generate();
    c = static_cast<char>(r % 13 == 0 ? '\n' : r >> 8);
    if (c == 0x1A) c = 'z';
  }
  return text;
}

struct Outcome {
  int32_t result = 0;
  int32_t code = 0;
  std::string output;
};

// The parent directory of `path`, or "" for a bare name.
inline std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// Converts `input` held in memory at `source` into `destination`, both named by any path.
inline Outcome RunInMemory(int32_t mode, const std::string& input, const std::string& source,
                           const std::string& destination) {
  MemoryIo io;
  for (const std::string* path : {&source, &destination})
    if (std::string parent = Parent(*path); !parent.empty()) io.Add(parent, "").directory = true;
  io.Add(source, input);
  ScopedIoBackend scope(io);
  Outcome o;
  o.result = Zul_TxCvt(source.c_str(), destination.c_str(), mode);
  o.code = Zul_GetError();
  if (io.Has(destination)) o.output = io.Bytes(destination);
  return o;
}

// Converts a real file holding `input` at `source` into the file `destination`.
inline Outcome RunOnDisk(int32_t mode, const std::string& input, const std::string& source,
                         const std::string& destination) {
  WriteFile(source, input);
  Outcome o;
  o.result = Zul_TxCvt(source.c_str(), destination.c_str(), mode);
  o.code = Zul_GetError();
  o.output = ReadFile(destination);
  return o;
}

}  // namespace morvane::test
