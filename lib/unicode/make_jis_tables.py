#!/usr/bin/env python3
"""Writes jis_tables.cpp, the index tables of the Shift_JIS, EUC-JP and ISO-2022-JP codecs.

The data is the Encoding Standard's own, as Debian ships it:
  - index jis0208 and index jis0212 from libjs-text-encoding's encoding-indexes.js
    (/usr/share/javascript/text-encoding/encoding-indexes.js, also reached through
    node-text-encoding);
  - index iso-2022-jp-katakana from the standard's ISO-2022-JP encoder test pairs that
    librust-encoding-rs-dev ships (encoding_rs-*/src/test_data/iso_2022_jp_out.txt and
    _out_ref.txt): each
    half-width katakana there is written as one JIS X 0208 character, which index jis0208
    names.

Tables written:
  kJis0208Decode[pointer]   code point of index jis0208, 0 where the index has none
  kJis0212Decode[pointer]   code point of index jis0212, 0 where the index has none
  kJis0208Utf8[pointer]     the same code point as UTF-8, for the decoders' fast paths: its
                            bytes from the low byte up, the count in the top byte, 0 for none;
                            pointers 8836 to 10715, which the Shift_JIS decoder maps to U+E000
                            to U+E757, hold those
  kKatakanaFullWidth[i]     index iso-2022-jp-katakana: U+FF61 + i as a full-width code point
  kEncodePage[cp >> 8]      the page of the encoder tables that holds cp, 0 for an empty page
  kSjisEncode[page][cp & 0xFF]  Shift_JIS bytes (lead << 8 | trail) of the index Shift_JIS
                            pointer (the first jis0208 pointer outside 8272-8835), 0 for none
  kEucEncode[page][cp & 0xFF]   EUC-JP bytes of the first jis0208 pointer (ISO-2022-JP bytes
                            are these with the high bits cleared), 0 for none

Run it from anywhere; it writes beside itself. With --check it only compares.
"""
import json
import pathlib
import re
import sys

INDEXES = pathlib.Path("/usr/share/javascript/text-encoding/encoding-indexes.js")
REGISTRY = pathlib.Path("/usr/share/cargo/registry")


def rust_data():
    found = sorted(REGISTRY.glob("encoding_rs-*/src/test_data/iso_2022_jp_out.txt"))
    if not found:
        raise SystemExit("librust-encoding-rs-dev is not installed")
    return found[-1].parent


def load_indexes():
    text = INDEXES.read_text(encoding="utf-8")
    start = text.index("{", text.index('global["encoding-indexes"]'))
    end = text.index("};", start) + 1
    data = json.loads(text[start:end])
    return data["jis0208"], data["jis0212"]


def load_katakana(jis0208):
    data = rust_data()
    chars = (data / "iso_2022_jp_out.txt").read_bytes().split(b"\n")
    refs = (data / "iso_2022_jp_out_ref.txt").read_bytes().split(b"\n")
    katakana = {}
    for char, ref in zip(chars, refs):
        text = char.decode("utf-8")
        if len(text) != 1 or not 0xFF61 <= ord(text) <= 0xFF9F:
            continue
        m = re.fullmatch(rb"\x1b\$B([\x21-\x7e])([\x21-\x7e])\x1b\(B", ref)
        if not m:
            raise SystemExit("unexpected test pair for U+%04X" % ord(text))
        pointer = (m.group(1)[0] - 0x21) * 94 + m.group(2)[0] - 0x21
        katakana[ord(text) - 0xFF61] = jis0208[pointer]
    if sorted(katakana) != list(range(63)):
        raise SystemExit("the test pairs do not name all 63 half-width katakana")
    return [katakana[i] for i in range(63)]


def encoder_maps(jis0208):
    first, sjis = {}, {}
    for pointer, cp in enumerate(jis0208):
        if cp is None:
            continue
        first.setdefault(cp, pointer)
        if not 8272 <= pointer <= 8835:
            sjis.setdefault(cp, pointer)
    euc = {}
    for cp, pointer in first.items():
        if pointer >= 94 * 94:
            raise SystemExit("U+%04X has no EUC-JP form" % cp)
        euc[cp] = (pointer // 94 + 0xA1) << 8 | (pointer % 94 + 0xA1)
    sjis_bytes = {}
    for cp, pointer in sjis.items():
        lead, trail = divmod(pointer, 188)
        sjis_bytes[cp] = (lead + (0x81 if lead < 0x1F else 0xC1)) << 8 | (
            trail + (0x40 if trail < 0x3F else 0x41))
    return sjis_bytes, euc


def utf8_entry(cp):
    if cp is None:
        return 0
    data = chr(cp).encode("utf-8")
    return len(data) << 24 | int.from_bytes(data, "little")


def array(name, ctype, values, per_line=12, digits=4):
    lines = ["extern const %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join("0x%0*X" % (digits, v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def render():
    jis0208, jis0212 = load_indexes()
    katakana = load_katakana(jis0208)
    sjis, euc = encoder_maps(jis0208)
    if any(cp > 0xFFFF for cp in list(sjis) + [c for c in jis0212 if c]):
        raise SystemExit("a code point outside the BMP")
    pages = sorted({cp >> 8 for cp in sjis} | {cp >> 8 for cp in euc})
    page_of = [0] * 256
    for n, page in enumerate(pages, start=1):
        page_of[page] = n
    sjis_rows = [0] * 256
    euc_rows = [0] * 256
    for page in pages:
        sjis_rows += [sjis.get(page << 8 | low, 0) for low in range(256)]
        euc_rows += [euc.get(page << 8 | low, 0) for low in range(256)]
    body = [
        "// Generated by make_jis_tables.py from the Encoding Standard's indexes; do not edit.",
        "// clang-format off",
        '#include "unicode/jis_tables.h"',
        "",
        "namespace morvane::jis {",
        "",
        array("kJis0208Decode", "uint16_t", [c or 0 for c in jis0208]),
        "",
        array("kJis0212Decode", "uint16_t", [c or 0 for c in jis0212]),
        "",
        array("kJis0208Utf8", "uint32_t",
              [utf8_entry(0xE000 - 8836 + p if 8836 <= p <= 10715 else c)
               for p, c in enumerate(jis0208)], 8, 8),
        "",
        array("kKatakanaFullWidth", "uint16_t", katakana),
        "",
        array("kEncodePage", "uint8_t", page_of, 16),
        "",
        "// Page 0 of each encoder table is empty.",
        array("kSjisEncode", "uint16_t", sjis_rows, 16),
        "",
        array("kEucEncode", "uint16_t", euc_rows, 16),
        "",
        "}  // namespace morvane::jis",
        "",
    ]
    header = [
        "// Generated by make_jis_tables.py from the Encoding Standard's indexes; do not edit.",
        "// What each table holds is written in the generator.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace morvane::jis {",
        "",
        "inline constexpr int kJis0208Size = %d;" % len(jis0208),
        "inline constexpr int kJis0212Size = %d;" % len(jis0212),
        "inline constexpr int kEncodePages = %d;  // with the empty page 0" % (len(pages) + 1),
        "",
        "extern const uint16_t kJis0208Decode[kJis0208Size];",
        "extern const uint16_t kJis0212Decode[kJis0212Size];",
        "extern const uint32_t kJis0208Utf8[kJis0208Size];",
        "extern const uint16_t kKatakanaFullWidth[63];",
        "extern const uint8_t kEncodePage[256];",
        "extern const uint16_t kSjisEncode[kEncodePages * 256];",
        "extern const uint16_t kEucEncode[kEncodePages * 256];",
        "",
        "}  // namespace morvane::jis",
        "",
    ]
    return {"jis_tables.cpp": "\n".join(body), "jis_tables.h": "\n".join(header)}


def main():
    here = pathlib.Path(__file__).resolve().parent
    check = "--check" in sys.argv[1:]
    stale = []
    for name, text in render().items():
        path = here / name
        if check:
            if not path.exists() or path.read_text(encoding="utf-8") != text:
                stale.append(name)
        else:
            path.write_text(text, encoding="utf-8")
    if stale:
        print("out of date:", ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
