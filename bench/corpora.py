"""Deterministic corpora for the benchmark suite.

Every corpus is made from a fixed pseudo-random seed, so two runs measure the same bytes.
The Japanese text uses characters on which every peer tool agrees (ASCII, kana, common kanji,
punctuation), so outputs can be compared byte for byte.
"""
import base64
import binascii
import os
import quopri
import random

# Changes whenever the corpora change, so that stale files are not reused.
VERSION = 4

KANA = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん" \
       "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン"
KANJI = "日本語文字変換行末改行漢字仮名山川空海雨雪春夏秋冬東西南北上下左右大小中人口手足目耳" \
        "花鳥風月金銀銅鉄火水木土年月日時分秒朝昼夜今昔新古高低長短明暗"
PUNCT = "、。「」・ー！？（）　"
ASCII_WORDS = ["the", "text", "file", "line", "Morvane", "2026", "data", "=", "+", "a", "bc"]


def _japanese_lines(rng, size):
    lines, total = [], 0
    while total < size:
        parts = []
        for _ in range(rng.randint(4, 14)):
            r = rng.random()
            if r < 0.45:
                parts.append("".join(rng.choice(KANA) for _ in range(rng.randint(1, 6))))
            elif r < 0.75:
                parts.append("".join(rng.choice(KANJI) for _ in range(rng.randint(1, 3))))
            elif r < 0.85:
                parts.append(rng.choice(PUNCT))
            else:
                parts.append(" " + rng.choice(ASCII_WORDS) + " ")
        line = "".join(parts)
        lines.append(line)
        total += len(line.encode("shift_jis")) + 2
    return lines


def _ascii_source(rng, size):
    out, total = [], 0
    words = ["int", "return", "value", "x", "(y)", "{", "}", "// note", "if", "==", "0x1f", ";"]
    while total < size:
        indent = "\t" * rng.randint(0, 3) + " " * rng.choice([0, 0, 2, 4, 8])
        line = indent + " ".join(rng.choice(words) for _ in range(rng.randint(2, 10)))
        if rng.random() < 0.3:
            line += "\t" * rng.randint(1, 2) + "// " + rng.choice(words)
        r = rng.random()
        if r < 0.05:
            line = ""
        elif r < 0.08:
            line = rng.choice([" ", "\t", "\t  "])
        elif r < 0.1:
            line = "/*" + line + " */"
        out.append(line)
        total += len(line) + 1
    return "\n".join(out) + "\n"


def _html_page(rng, size):
    rows, total = [], 0
    while total < min(size, 4 << 20):
        cells = "".join(f"<td>{rng.choice(ASCII_WORDS)} {rng.randint(0, 9999)}</td>"
                        for _ in range(rng.randint(2, 6)))
        row = f"<tr>{cells}</tr>\n"
        if rng.random() < 0.2:
            row += f'<p>see <a href="page{rng.randint(0, 999)}.html">link</a> ' \
                   f'<img src="pic{rng.randint(0, 99)}.png"> <!-- note --> &amp; more<br>\n'
        rows.append(row)
        total += len(row)
    body = "".join(rows)
    return "<html>\n<body>\n<table>\n" + body * max(1, size // len(body)) + \
        "</table>\n</body>\n</html>\n"


def _uuencode(data, name):
    lines = [f"begin 644 {name}\n".encode()]
    lines += [binascii.b2a_uu(data[i:i + 45], backtick=True) for i in range(0, len(data), 45)]
    return b"".join(lines) + b"`\nend\n"


def _mime_headers(rng, lines, size):
    """Mail header lines whose Japanese words are ISO-2022-JP in Base64 encoded-words."""
    out, total = [], 0
    while total < min(size, 2 << 20):
        words = []
        for text in rng.sample(lines, rng.randint(1, 3)):
            encoded = base64.b64encode(text[:20].encode("iso2022_jp")).decode()
            words.append(f"=?ISO-2022-JP?B?{encoded}?=")
        header = rng.choice(["Subject", "From", "To", "Comments"]) + ": " + " ".join(words) + "\r\n"
        out.append(header)
        total += len(header)
    block = "".join(out)
    return (block * max(1, size // len(block))).encode("ascii")


def _separated(rng, size):
    """Rows of cells separated by commas (the tab-separated form replaces them)."""
    rows, total = [], 0
    while total < min(size, 2 << 20):
        row = ",".join(f"{rng.choice(ASCII_WORDS)} {rng.randint(0, 9999)}"
                       for _ in range(rng.randint(2, 8))) + "\n"
        rows.append(row)
        total += len(row)
    block = "".join(rows)
    return block * max(1, size // len(block))


def make_all(directory, size):
    """Writes every corpus of about `size` bytes into `directory`; returns name -> path."""
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(20261222)
    paths = {}

    def write(name, data):
        path = os.path.join(directory, name)
        if not (os.path.exists(path) and os.path.getsize(path) == len(data)):
            with open(path, "wb") as f:
                f.write(data)
        paths[name] = path

    # A few megabytes of generated text, repeated up to the size asked for.
    lines = _japanese_lines(rng, min(size, 4 << 20))
    text = "\r\n".join(lines) + "\r\n"
    text = text * max(1, size // len(text.encode("shift_jis")))
    write("sjis_crlf.txt", text.encode("shift_jis"))
    write("euc_lf.txt", text.replace("\r\n", "\n").encode("euc_jp"))
    write("jis_crlf.txt", text.encode("iso2022_jp"))
    write("utf8_crlf.txt", text.encode("utf-8"))
    binary = rng.randbytes(size)
    write("random.bin", binary)
    write("random.b64", base64.encodebytes(binary))
    source = _ascii_source(rng, min(size, 4 << 20))
    write("ascii_tabs.txt", (source * max(1, size // len(source))).encode("ascii"))
    page = _html_page(rng, size)
    write("page.html", page.encode("ascii"))
    hex_text = binary[: size // 2].hex()
    write("hex.txt", "\n".join(hex_text[i:i + 64] for i in range(0, len(hex_text), 64)).encode())
    write("random.uu", _uuencode(binary[: size * 3 // 4], "random.bin"))
    sjis = text.encode("shift_jis")
    write("qp.txt", quopri.encodestring(sjis[: size * 2 // 5]))
    write("mime.txt", _mime_headers(rng, lines[:5000], size))
    table = _separated(rng, size)
    write("table.csv", table.encode("ascii"))
    write("table.tsv", table.replace(",", "\t").encode("ascii"))
    return paths


# Pages of the densest tables, for the peak memory of the whole-page modes (331, 333): what the
# page is, its file, how it opens, the unit repeated to the size asked for, and how it closes.
DENSE_PAGES = [
    ("a text in every cell", "dense_cells.html", "<table><tr>", "<td>a", "</table>\n"),
    ("empty cells", "empty_cells.html", "<table><tr>", "<td>", "</table>\n"),
    ("a nested table in every cell", "nested_cells.html", "<table><tr>",
     "<td><table><tr><td>a</table>", "</table>\n"),
    ("many small tables", "many_tables.html", "", "<table><td>a</table>", ""),
    ("tables nested in one another", "deep_tables.html", "", "<table><td>", ""),
]


def make_dense_pages(directory, size):
    """Writes every dense page of about `size` bytes into `directory`; returns (what, path) pairs."""
    os.makedirs(directory, exist_ok=True)
    pages = []
    for what, name, head, unit, tail in DENSE_PAGES:
        path = os.path.join(directory, name)
        units = max(1, (size - len(head) - len(tail)) // len(unit))
        length = len(head) + units * len(unit) + len(tail)
        if not (os.path.exists(path) and os.path.getsize(path) == length):
            with open(path, "w", encoding="ascii") as f:
                f.write(head + unit * units + tail)
        pages.append((what, path))
    return pages
