#!/usr/bin/env python3
"""Writes the interoperability fixtures of the transfer-encoding tests with standard tools.

sample.bin: 1200 bytes holding every byte value, CR LF pairs and 0x1A among pseudo-random ones.
sample.b64: `base64 -w0 sample.bin`; sample.b64-76: `base64 sample.bin` (folded at 76).
sample.uu: `uuencode sample.bin sample.bin` (grave accent for zero, a "`" line and "end").
header.eml: mail header lines with ISO-2022-JP B words written by Python's email.header, with
CR LF line ends; header.sjis: the same lines with every word replaced by its text in Shift_JIS,
decoded word by word with Python's codecs.

Run it from anywhere; it writes beside itself. With --check it only compares.
"""
import base64
import pathlib
import random
import re
import subprocess
import sys
from email.header import Header


def sample_bytes():
    rng = random.Random(411)
    data = bytearray(range(256))
    data += b"line one\r\nline two\r\n\x1a after the end of text\r\n"
    data += bytes(rng.randrange(256) for _ in range(1200 - len(data)))
    return bytes(data)


def tool(args, data):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def uuencoded(data, directory):
    path = directory / "sample.bin"
    return subprocess.run(["uuencode", str(path), "sample.bin"], stdout=subprocess.PIPE,
                          check=True).stdout


def header_lines():
    fields = [
        ("Subject", "会議の議事録について（第三回）日本語の件名がとても長い場合の折り返し"),
        ("From", "山田太郎"),
        ("To", "鈴木花子"),
    ]
    lines = []
    for name, text in fields:
        words = Header(text, "iso-2022-jp", header_name=name).encode(linesep="\r\n")
        if name == "From":
            words += " <taro@example.jp>"
        lines.append("%s: %s\r\n" % (name, words))
    lines.append("Date: Mon, 1 Apr 2024 09:00:00 +0900\r\n")
    return "".join(lines).encode("ascii")


WORD = re.compile(rb"=\?iso-2022-jp\?b\?([A-Za-z0-9+/=]*)\?=", re.IGNORECASE)


def header_sjis(header):
    def decode(match):
        return base64.b64decode(match.group(1)).decode("iso2022_jp").encode("shift_jis")
    return WORD.sub(decode, header)


def main():
    here = pathlib.Path(__file__).resolve().parent
    data = sample_bytes()
    header = header_lines()
    files = {
        "sample.bin": data,
        "sample.b64": tool(["base64", "-w0"], data),
        "sample.b64-76": tool(["base64"], data),
        "header.eml": header,
        "header.sjis": header_sjis(header),
    }
    check = "--check" in sys.argv[1:]
    if not check:
        (here / "sample.bin").write_bytes(data)
    files["sample.uu"] = uuencoded(data, here)
    bad = 0
    for name, content in files.items():
        path = here / name
        if check:
            if not path.exists() or path.read_bytes() != content:
                print("differs:", name)
                bad += 1
        else:
            path.write_bytes(content)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
