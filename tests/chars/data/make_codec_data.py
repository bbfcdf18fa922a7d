#!/usr/bin/env python3
"""Writes the reference texts of the code-set cross-checks with Python's own codecs.

jis0208.*: every character of JIS X 0208 rows 1 to 84 that the euc_jp codec decodes and the
shift_jis codec encodes, one line per row ("NN " and the row's characters, " | " after every
32 of them), in Shift_JIS, EUC-JP and ISO-2022-JP (iso2022_jp encoder).
kana.*: the 63 half-width katakana between ASCII text, in Shift_JIS, EUC-JP and
ISO-2022-JP with the half-width katakana set (iso2022_jp_ext encoder).

Run it from anywhere; it writes beside itself. With --check it only compares.
"""
import pathlib
import sys


def jis0208_text():
    lines = []
    for row in range(1, 85):
        chars = []
        for cell in range(1, 95):
            euc = bytes([0xA0 + row, 0xA0 + cell])
            try:
                ch = euc.decode("euc_jp")
                ch.encode("shift_jis")
                ch.encode("iso2022_jp")
            except UnicodeError:
                continue
            chars.append(ch)
        if not chars:
            continue
        groups = ["".join(chars[i:i + 32]) for i in range(0, len(chars), 32)]
        lines.append("%02d " % row + " | ".join(groups) + "\n")
    return "".join(lines)


def kana_text():
    kana = bytes(range(0xA1, 0xE0)).decode("shift_jis")
    return "kana " + kana[:32] + " and " + kana[32:] + ".\n" + kana + "\nend\n"


def outputs():
    text = jis0208_text()
    kana = kana_text()
    return {
        "jis0208.sjis": text.encode("shift_jis"),
        "jis0208.euc": text.encode("euc_jp"),
        "jis0208.iso2022jp": text.encode("iso2022_jp"),
        "kana.sjis": kana.encode("shift_jis"),
        "kana.euc": kana.encode("euc_jp"),
        "kana.iso2022jp": kana.encode("iso2022_jp_ext"),
    }


def main():
    here = pathlib.Path(__file__).resolve().parent
    check = "--check" in sys.argv[1:]
    stale = []
    for name, data in outputs().items():
        path = here / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(name)
        else:
            path.write_bytes(data)
    if stale:
        print("out of date:", ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
