"""Times every mode family of the morvane tool against cat and against the peer tools that do
the same job, file to file with a warm page cache, and prints one table of MB/s and ratios.

Each job: a mode, a corpus, and peers. A peer marked `same` must write exactly our bytes; the
run checks that before timing. Timings are medians of hyperfine runs (or of our own repeated
runs when hyperfine is missing), all taken in one run side by side, since these machines are
shared and noisy.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import corpora  # noqa: E402

# (job, mode, corpus, [(peer name, shell command with {in} and {out}, same output?)])
JOBS = [
    ("CR LF to LF", 111, "sjis_crlf.txt",
     [("tr", "tr -d '\\r' < {in} > {out}", True), ("dos2unix", "dos2unix -q -n {in} {out}", True)]),
    ("LF to CR LF", 113, "euc_lf.txt", [("unix2dos", "unix2dos -q -n {in} {out}", True)]),
    ("Shift_JIS to EUC-JP", 121, "sjis_crlf.txt",
     [("iconv", "iconv -f SHIFT_JIS -t EUC-JP {in} > {out}", True),
      ("uconv", "uconv -f shift_jis -t euc-jp {in} > {out}", True),
      ("nkf", "nkf -S -e {in} > {out}", True)]),
    ("Shift_JIS to ISO-2022-JP", 122, "sjis_crlf.txt",
     [("iconv", "iconv -f SHIFT_JIS -t ISO-2022-JP {in} > {out}", False),
      ("nkf", "nkf -S -j {in} > {out}", False)]),
    ("EUC-JP to Shift_JIS", 124, "euc_lf.txt",
     [("iconv", "iconv -f EUC-JP -t SHIFT_JIS {in} > {out}", True),
      ("nkf", "nkf -E -s {in} > {out}", True)]),
    ("ISO-2022-JP to Shift_JIS", 127, "jis_crlf.txt",
     [("iconv", "iconv -f ISO-2022-JP -t SHIFT_JIS {in} > {out}", True),
      ("nkf", "nkf -J -s {in} > {out}", True)]),
    ("Shift_JIS CR LF to EUC-JP LF", 161, "sjis_crlf.txt",
     [("nkf", "nkf -S -e -Lu {in} > {out}", True)]),
    ("EUC-JP LF to Shift_JIS CR LF", 163, "euc_lf.txt",
     [("nkf", "nkf -E -s -Lw {in} > {out}", True)]),
    ("ASCII to capitals", 142, "ascii_tabs.txt",
     [("tr", "tr a-z A-Z < {in} > {out}", True)]),
    ("to full width", 151, "sjis_crlf.txt", []),
    ("katakana to hiragana", 156, "sjis_crlf.txt", []),
    ("tabs to spaces (8)", 176, "ascii_tabs.txt", [("expand", "expand -t 8 {in} > {out}", True)]),
    ("spaces to tabs (8)", 173, "ascii_tabs.txt",
     [("unexpand", "unexpand -t 8 {in} > {out}", False)]),
    ("drop blank lines", 211, "ascii_tabs.txt",
     [("sed", "sed '/^[[:space:]]*$/d' {in} > {out}", False)]),
    ("hex text to bytes", 212, "hex.txt", [("xxd -r -p", "xxd -r -p {in} > {out}", True)]),
    ("hex dump", 213, "random.bin",
     [("xxd", "xxd {in} > {out}", False), ("hexdump -C", "hexdump -C {in} > {out}", False)]),
    ("remove C comments", 231, "ascii_tabs.txt", []),
    ("HTML to text", 321, "page.html", []),
    ("text to table page", 326, "sjis_crlf.txt", []),
    ("escape markup", 313, "page.html", []),
    ("strip comments", 341, "page.html", []),
    ("list links", 353, "page.html", []),
    ("HTML table to CSV", 331, "page.html", []),
    ("Base64 encode", 416, "random.bin", [("base64", "base64 -w0 {in} > {out}", True)]),
    ("Base64 decode", 414, "random.b64", [("base64 -d", "base64 -d {in} > {out}", True)]),
    ("uuencode", 421, "random.bin",
     [("uuencode", "uuencode {in} x > {out}", False)]),
]


def have(command):
    return shutil.which(command.split()[0]) is not None


def median_seconds(command, runs, use_hyperfine):
    if use_hyperfine:
        with tempfile.NamedTemporaryFile(suffix=".json") as export:
            subprocess.run(["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
                            "--export-json", export.name, command],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return json.load(open(export.name))["results"][0]["median"]
    subprocess.run(command, shell=True, check=True)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def available_modes(tool):
    listing = subprocess.run([tool, "--list"], capture_output=True, text=True, check=True).stdout
    modes = set()
    for line in listing.splitlines():
        fields = line.split()
        if fields and fields[0].isdigit() and "(not available)" not in line and "=" not in fields[1]:
            modes.add(int(fields[0]))
    return modes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="20 MB corpora, fewer runs")
    parser.add_argument("--size", type=int, help="corpus size in MB (default 200, quick 20)")
    parser.add_argument("--runs", type=int, help="timed runs per command (default 5, quick 3)")
    parser.add_argument("--tool", default="build/release/cli/morvane")
    parser.add_argument("--work", default="build/bench")
    parser.add_argument("--only", help="comma-separated modes to run")
    args = parser.parse_args()
    size_mb = args.size or (20 if args.quick else 200)
    runs = args.runs or (3 if args.quick else 5)
    use_hyperfine = have("hyperfine")

    corpus_dir = os.path.join(args.work, f"corpora-{size_mb}")
    print(f"corpora of {size_mb} MB in {corpus_dir} ...", file=sys.stderr)
    paths = corpora.make_all(corpus_dir, size_mb * 1000 * 1000)
    out_dir = os.path.join(args.work, "out")
    os.makedirs(out_dir, exist_ok=True)
    modes = available_modes(args.tool)
    only = {int(m) for m in args.only.split(",")} if args.only else None

    rows, failures = [], []
    for job, mode, corpus, peers in JOBS:
        if mode not in modes or (only and mode not in only):
            continue
        source = paths[corpus]
        megabytes = os.path.getsize(source) / 1e6
        ours_out = os.path.join(out_dir, f"{mode}.ours")
        ours_cmd = f"{args.tool} {mode} {source} {ours_out}"
        cat_cmd = f"cat {source} > {os.path.join(out_dir, 'cat.out')}"
        print(f"{job} ...", file=sys.stderr)
        ours = megabytes / median_seconds(ours_cmd, runs, use_hyperfine)
        cat = megabytes / median_seconds(cat_cmd, runs, use_hyperfine)
        peer_speeds = []
        for name, template, same in peers:
            if not have(template):
                continue
            peer_out = os.path.join(out_dir, f"{mode}.{name.split()[0]}")
            command = template.format(**{"in": source, "out": peer_out})
            speed = megabytes / median_seconds(command, runs, use_hyperfine)
            note = ""
            if same:
                equal = open(peer_out, "rb").read() == open(ours_out, "rb").read()
                note = "=" if equal else "DIFFERENT"
                if not equal:
                    failures.append(f"{job}: {name} output differs from ours")
            peer_speeds.append((name, speed, note))
        rows.append((job, mode, ours, cat, peer_speeds))

    print(f"\n| job | mode | ours MB/s | cat MB/s | peers MB/s | ours/cat | ours/best peer |")
    print("|---|---|---|---|---|---|---|")
    for job, mode, ours, cat, peer_speeds in rows:
        peers_text = ", ".join(f"{n} {s:.0f}{' ' + note if note else ''}" for n, s, note in peer_speeds)
        best = max((s for _, s, _ in peer_speeds), default=None)
        ratio = f"{ours / best:.1f}" if best else "-"
        print(f"| {job} | {mode} | {ours:.0f} | {cat:.0f} | {peers_text or '-'} | "
              f"{ours / cat:.2f} | {ratio} |")
    for failure in failures:
        print("MISMATCH:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
