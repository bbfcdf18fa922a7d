#!/usr/bin/env python3
"""Measures how often the code-set detector is right on real Japanese text, beside uchardet,
nkf --guess and the npm package encoding-japanese.

The text is Debian's Japanese documentation: the manual pages of manpages-ja (roff with its
requests and escapes taken out), the Japanese Debian Reference (debian-reference-ja) and the
Developer's Reference (developers-reference-ja), all UTF-8. Samples are cut from it at random
character boundaries; a sample of N bytes is the longest run of characters from its start that
encodes into at most N bytes of its code set (cp932 for Shift_JIS, euc_jp, iso2022_jp, utf-8,
by Python's codecs). Samples whose text is all ASCII are left out (every code set writes them
alike), and so are samples that a code set cannot encode. Every tool sees the same samples.

    bench/detect_accuracy.py                  # 2000 samples per code set and length
    bench/detect_accuracy.py --samples 20     # a quick look
    npm install --prefix bench                # once, for the encoding-japanese column

The detector runs through build/release/bench/morvane_detect_samples (built when missing).
A tool that is not installed gets an empty column.
"""
import argparse
import glob
import gzip
import html
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LENGTHS = [16, 32, 64, 256, 1024, 4096]
CODE_SETS = [("shift_jis", "cp932"), ("euc-jp", "euc_jp"), ("iso-2022-jp", "iso2022_jp"),
             ("utf-8", "utf-8")]
DRIVER = os.path.join(ROOT, "build", "release", "bench", "morvane_detect_samples")
NODE_DIR = os.path.join(ROOT, "bench", "node_modules")

# What each peer prints, to our names.
PEER_NAMES = {
    "shift_jis": "shift_jis", "sjis": "shift_jis", "cp932": "shift_jis",
    "windows-31j": "shift_jis", "euc-jp": "euc-jp", "eucjp": "euc-jp", "eucjp-ms": "euc-jp",
    "cp51932": "euc-jp", "iso-2022-jp": "iso-2022-jp", "jis": "iso-2022-jp", "utf-8": "utf-8",
    "utf8": "utf-8", "ascii": "ascii",
}


def roff_text(source):
    out = []
    for line in source.splitlines():
        if line.startswith(".\\\"") or line.startswith("'\\\""):
            continue
        if line.startswith(".") or line.startswith("'"):
            parts = line.split(None, 1)
            line = parts[1] if len(parts) > 1 else ""
        line = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", line)
        line = re.sub(r"\\\(..|\\\[[^]]*\]", "", line)
        line = line.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")
        line = line.replace("\\ ", " ").replace('"', "")
        out.append(line)
    return "\n".join(out)


def load_corpus():
    texts = []
    for path in sorted(glob.glob("/usr/share/man/ja/man*/*.gz")):
        with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
            texts.append(roff_text(f.read()))
    for path in ["/usr/share/debian-reference/debian-reference.ja.txt.gz",
                 "/usr/share/doc/developers-reference-ja/docs/developers-reference.txt.gz"]:
        if os.path.exists(path):
            with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
                texts.append(f.read())
    text = html.unescape("\n".join(texts)).replace("\ufffd", "")
    if not re.search(r"[\u3040-\u30ff]", text):
        sys.exit("no Japanese text found: install manpages-ja (and debian-reference-ja)")
    return text


def cut(text, start, codec, limit):
    """The longest text[start:start+k] that encodes into at most `limit` bytes, or None."""
    low, high = 0, min(limit, len(text) - start)
    best = None
    while low < high:
        mid = (low + high + 1) // 2
        try:
            data = text[start:start + mid].encode(codec)
        except UnicodeEncodeError:
            return None
        if len(data) <= limit:
            low, best = mid, data
        else:
            high = mid - 1
    return best


def make_samples(text, per_cell, seed):
    rng = random.Random(seed)
    samples = []  # (code set, length, bytes)
    for name, codec in CODE_SETS:
        for length in LENGTHS:
            made = tries = 0
            while made < per_cell and tries < per_cell * 50:
                tries += 1
                start = rng.randrange(len(text) - 1)
                data = cut(text, start, codec, length)
                if data is None or len(data) < length * 3 // 4:
                    continue
                if max(data) < 0x80 and b"\x1b" not in data:
                    continue
                samples.append((name, length, data))
                made += 1
    return samples


def run_ours(samples):
    if not os.path.exists(DRIVER):
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target",
                        "morvane_detect_samples"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    feed = b"".join(struct.pack("<I", len(d)) + d for _, _, d in samples)
    out = subprocess.run([DRIVER], input=feed, capture_output=True, check=True).stdout
    return [line.split()[0] for line in out.decode().splitlines()]


def run_files(command, files, parse):
    """Runs `command` over the files in batches; `parse(line)` gives (path, guess)."""
    guesses = {}
    for k in range(0, len(files), 500):
        batch = files[k:k + 500]
        out = subprocess.run(command + batch, capture_output=True).stdout.decode("utf-8", "replace")
        for line in out.splitlines():
            parsed = parse(line)
            if parsed:
                guesses[parsed[0]] = parsed[1]
    return [guesses.get(f, "?") for f in files]


def peer_name(guess):
    return PEER_NAMES.get(guess.strip().lower(), guess.strip().lower())


def run_uchardet(files):
    def parse(line):
        path, _, guess = line.rpartition(": ")
        return path, peer_name(guess)
    return run_files(["uchardet"], files, parse)


def run_nkf(files):
    def parse(line):
        path, _, guess = line.rpartition(": ")
        return path, peer_name(guess.split(" (")[0])
    return run_files(["nkf", "--guess"], files, parse)


def run_encoding_japanese(samples):
    script = """
const Encoding = require('encoding-japanese');
const fs = require('fs');
const data = fs.readFileSync(0);
const out = [];
for (let k = 0; k < data.length;) {
  const n = data.readUInt32LE(k);
  const s = data.subarray(k + 4, k + 4 + n);
  k += 4 + n;
  out.push(String(Encoding.detect(s)));
}
process.stdout.write(out.join('\\n') + '\\n');
"""
    feed = b"".join(struct.pack("<I", len(d)) + d for _, _, d in samples)
    env = dict(os.environ, NODE_PATH=NODE_DIR + os.pathsep + os.environ.get("NODE_PATH", ""))
    done = subprocess.run(["node", "-e", script], input=feed, capture_output=True, env=env)
    if done.returncode != 0:
        return None
    return [peer_name(g) for g in done.stdout.decode().splitlines()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--samples", type=int, default=2000, help="per code set and length")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--show-misses", type=int, default=0,
                        help="print this many of our wrong guesses")
    args = parser.parse_args()

    text = load_corpus()
    samples = make_samples(text, args.samples, args.seed)
    columns = {"morvane": run_ours(samples)}
    with tempfile.TemporaryDirectory() as scratch:
        files = []
        for k, (_, _, data) in enumerate(samples):
            path = os.path.join(scratch, f"s{k}")
            with open(path, "wb") as f:
                f.write(data)
            files.append(path)
        if shutil.which("uchardet"):
            columns["uchardet"] = run_uchardet(files)
        if shutil.which("nkf"):
            columns["nkf"] = run_nkf(files)
    if shutil.which("node"):
        guesses = run_encoding_japanese(samples)
        if guesses:
            columns["encoding-japanese"] = guesses

    tools = list(columns)
    print(f"{len(text)} characters of text, {len(samples)} samples; share guessed right (%)")
    print(f"{'code set':12} {'bytes':>5} {'n':>5} " + " ".join(f"{t:>17}" for t in tools))
    worst_ok = True
    for name, _ in CODE_SETS:
        for length in LENGTHS:
            picked = [k for k, s in enumerate(samples) if s[0] == name and s[1] == length]
            if not picked:
                continue
            shares = {t: 100.0 * sum(columns[t][k] == name for k in picked) / len(picked)
                      for t in tools}
            best_peer = max([shares[t] for t in tools if t != "morvane"], default=0.0)
            mark = ""
            if shares["morvane"] < best_peer or (length >= 256 and shares["morvane"] < 99.9):
                mark = "  <"
                worst_ok = False
            print(f"{name:12} {length:5} {len(picked):5} " +
                  " ".join(f"{shares[t]:17.2f}" for t in tools) + mark)
    misses = [(s, g) for s, g in zip(samples, columns["morvane"]) if g != s[0]]
    for (name, length, data), guess in misses[:args.show_misses]:
        print(f"{name} {length} guessed {guess}: {data!r}")
    print("goal met" if worst_ok else "goal missed where marked <")
    return 0


if __name__ == "__main__":
    sys.exit(main())
