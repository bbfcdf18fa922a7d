"""Times every mode family of the morvane tool against cat and against the peer tools that do
the same job, file to file with a warm page cache, and prints one table of MB/s and ratios.

Each job: a mode, a corpus, and peers. A peer marked `same` must write exactly our bytes; the
run checks that and reports a mismatch. The commands of one job are run in turns (ours, cat,
dd, each peer, then again), so that the load of a shared machine falls on all of them alike;
each figure is the median of its timed runs. Our peak memory is taken with GNU time on the
corpus and on one a quarter of its size: a streaming mode must not grow with the file, and the
whole-page modes (331, 333) are timed at both sizes to show their time in proportion to the page,
and on pages of the densest tables to show their peak memory in proportion to the page.

cat copies with copy_file_range, inside the kernel; dd with bs=256K reads and writes through a
user-space buffer as the tool does. Both are shown.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import corpora  # noqa: E402
import many_files  # noqa: E402

# The encoding_rs peer of the UTF-8 jobs, built by bench/build_encoding_rs_peer.sh (bench/run).
ENCRS = os.environ.get("MORVANE_ENCRS", "")


def python_codec(source, target):
    """A peer that converts with Python's codecs, the whole file at once."""
    return (f"python3 -c \"import sys; open(sys.argv[2], 'wb').write(open(sys.argv[1], 'rb')"
            f".read().decode('{source}').encode('{target}'))\" {{in}} {{out}}")


def utf8_peers(iconv, uconv, python, whatwg, decode):
    """The peers of a UTF-8 job: iconv, uconv, Python and encoding_rs, from or to UTF-8."""
    if decode:
        peers = [("iconv", f"iconv -f {iconv} -t UTF-8 {{in}} > {{out}}", True),
                 ("uconv", f"uconv -f {uconv} -t utf-8 {{in}} > {{out}}", True),
                 ("python", python_codec(python, "utf-8"), True)]
    else:
        peers = [("iconv", f"iconv -f UTF-8 -t {iconv} {{in}} > {{out}}", True),
                 ("uconv", f"uconv -f utf-8 -t {uconv} {{in}} > {{out}}", True),
                 ("python", python_codec("utf-8", python), True)]
    if ENCRS:
        verb = "decode" if decode else "encode"
        peers.append(("encoding_rs", f"{ENCRS} {verb} {whatwg} {{in}} {{out}}", True))
    return peers


# (job, mode, corpus, [(peer name, shell command with {in} and {out}, same output?)])
JOBS = [
    ("CR LF to LF", 111, "sjis_crlf.txt",
     [("tr", "tr -d '\\r' < {in} > {out}", True), ("dos2unix", "dos2unix -q -n {in} {out}", True)]),
    ("LF to CR LF", 113, "euc_lf.txt", [("unix2dos", "unix2dos -q -n {in} {out}", True)]),
    ("CR to LF", 116, "sjis_crlf.txt", [("tr", "tr '\\r' '\\n' < {in} > {out}", True)]),
    ("Shift_JIS to EUC-JP", 121, "sjis_crlf.txt",
     [("iconv", "iconv -f SHIFT_JIS -t EUC-JP {in} > {out}", True),
      ("uconv", "uconv -f shift_jis -t euc-jp {in} > {out}", True),
      ("nkf", "nkf -S -e {in} > {out}", True)]),
    ("Shift_JIS to ISO-2022-JP", 122, "sjis_crlf.txt",
     [("iconv", "iconv -f SHIFT_JIS -t ISO-2022-JP {in} > {out}", True),
      ("nkf", "nkf -S -j {in} > {out}", True)]),
    ("Shift_JIS to JIS, shift bytes", 123, "sjis_crlf.txt", []),
    ("EUC-JP to Shift_JIS", 124, "euc_lf.txt",
     [("iconv", "iconv -f EUC-JP -t SHIFT_JIS {in} > {out}", True),
      ("uconv", "uconv -f euc-jp -t shift_jis {in} > {out}", True),
      ("nkf", "nkf -E -s {in} > {out}", True)]),
    ("EUC-JP to ISO-2022-JP", 125, "euc_lf.txt",
     [("iconv", "iconv -f EUC-JP -t ISO-2022-JP {in} > {out}", True),
      ("nkf", "nkf -E -j {in} > {out}", True)]),
    ("ISO-2022-JP to Shift_JIS", 127, "jis_crlf.txt",
     [("iconv", "iconv -f ISO-2022-JP -t SHIFT_JIS {in} > {out}", True),
      ("uconv", "uconv -f iso-2022-jp -t shift_jis {in} > {out}", True),
      ("nkf", "nkf -J -s {in} > {out}", True)]),
    ("ISO-2022-JP to EUC-JP", 128, "jis_crlf.txt",
     [("iconv", "iconv -f ISO-2022-JP -t EUC-JP {in} > {out}", True),
      ("nkf", "nkf -J -e {in} > {out}", True)]),
    ("ASCII to small letters", 141, "ascii_tabs.txt", [("tr", "tr A-Z a-z < {in} > {out}", True)]),
    ("ASCII to capitals", 142, "ascii_tabs.txt", [("tr", "tr a-z A-Z < {in} > {out}", True)]),
    ("to full width", 151, "sjis_crlf.txt", []),
    ("to half width", 152, "sjis_crlf.txt", []),
    ("hiragana to katakana", 155, "sjis_crlf.txt",
     [("nkf", "nkf -S -s --katakana {in} > {out}", True)]),
    ("katakana to hiragana", 156, "sjis_crlf.txt",
     [("nkf", "nkf -S -s --hiragana {in} > {out}", True)]),
    ("Shift_JIS CR LF to EUC-JP LF", 161, "sjis_crlf.txt",
     [("nkf", "nkf -S -e -Lu {in} > {out}", True)]),
    ("EUC-JP LF to Shift_JIS CR LF", 163, "euc_lf.txt",
     [("nkf", "nkf -E -s -Lw {in} > {out}", True)]),
    ("spaces to tabs (8)", 173, "ascii_tabs.txt",
     [("unexpand", "unexpand -a -t 8 {in} > {out}", True)]),
    ("tabs to spaces (8)", 176, "ascii_tabs.txt", [("expand", "expand -t 8 {in} > {out}", True)]),
    ("drop blank lines", 211, "ascii_tabs.txt",
     [("sed", "sed '/^[[:space:]]*$/d' {in} > {out}", True)]),
    ("hex text to bytes", 212, "hex.txt", [("xxd -r -p", "xxd -r -p {in} > {out}", True)]),
    ("hex dump", 213, "random.bin",
     [("xxd", "xxd {in} > {out}", False), ("hexdump -C", "hexdump -C {in} > {out}", False)]),
    ("cut semicolon comments", 221, "ascii_tabs.txt", []),
    ("remove C comments", 231, "ascii_tabs.txt", []),
    ("line to block comments", 232, "ascii_tabs.txt", []),
    ("tag names to capitals", 311, "page.html", []),
    ("escape markup", 313, "page.html",
     [("sed", "sed 's/&/\\&amp;/g; s/</\\&lt;/g; s/>/\\&gt;/g' {in} > {out}", True)]),
    ("HTML to text", 321, "page.html", []),
    ("text to pre page", 325, "sjis_crlf.txt", []),
    ("text to table page", 326, "sjis_crlf.txt", []),
    ("HTML table to CSV", 331, "page.html", []),
    ("CSV to table page", 332, "table.csv", []),
    ("HTML table to TSV", 333, "page.html", []),
    ("TSV to table page", 334, "table.tsv", []),
    ("strip comments", 341, "page.html", []),
    ("strip ruby and style", 342, "page.html", []),
    ("list links", 353, "page.html", []),
    ("list links and images", 355, "page.html", []),
    ("uudecode", 411, "random.uu", [("uudecode", "uudecode -o {out} {in}", True)]),
    ("quoted-printable decode", 412, "qp.txt", []),
    ("MIME header decode", 413, "mime.txt", []),
    ("Base64 decode", 414, "random.b64", [("base64 -d", "base64 -d {in} > {out}", True)]),
    ("Shift_JIS to JIS lines", 415, "sjis_crlf.txt",
     [("iconv", "iconv -f SHIFT_JIS -t ISO-2022-JP {in} > {out}", True)]),
    ("Base64 encode", 416, "random.bin", [("base64", "base64 -w0 {in} > {out}", True)]),
    ("uuencode", 421, "random.bin", [("uuencode", "uuencode {in} x > {out}", False)]),
    ("Shift_JIS to UTF-8", 511, "sjis_crlf.txt",
     utf8_peers("CP932", "shift_jis", "cp932", "shift_jis", True)),
    ("EUC-JP to UTF-8", 512, "euc_lf.txt",
     utf8_peers("EUC-JP", "euc-jp", "euc_jp", "euc-jp", True)),
    ("ISO-2022-JP to UTF-8", 513, "jis_crlf.txt",
     utf8_peers("ISO-2022-JP", "iso-2022-jp", "iso2022_jp", "iso-2022-jp", True)),
    ("UTF-8 to Shift_JIS", 521, "utf8_crlf.txt",
     utf8_peers("CP932", "shift_jis", "cp932", "shift_jis", False)),
    ("UTF-8 to EUC-JP", 523, "utf8_crlf.txt",
     utf8_peers("EUC-JP", "euc-jp", "euc_jp", "euc-jp", False)),
    ("UTF-8 to ISO-2022-JP", 525, "utf8_crlf.txt",
     utf8_peers("ISO-2022-JP", "iso-2022-jp", "iso2022_jp", "iso-2022-jp", False)),
]

# Modes that hold the whole page in memory: linear in the page size, not fixed in memory.
WHOLE_PAGE_MODES = {331, 333}


def have(command):
    from shutil import which
    return which(shlex.split(command)[0]) is not None


def run_once(argv, shell):
    """Runs one command to its end; returns its wall-clock seconds."""
    start = time.perf_counter()
    status = subprocess.call(argv, shell=shell, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"exit status {status}: {argv}")
    return elapsed


def peak_memory_kb(argv):
    """Runs a command under GNU time; returns its peak resident set in KB (0 without time).
    The figure must come from a small parent: a child forked from this Python process would
    start from Python's own resident set."""
    if not os.path.exists("/usr/bin/time"):
        run_once(argv, False)
        return 0
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as report:
        run_once(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, False)
        return int(report.read().split()[-1])


class Command:
    """One command of a job with its timings; `argv` runs directly, a string through sh."""

    def __init__(self, name, argv, output=None, same=False):
        self.name, self.argv, self.output, self.same = name, argv, output, same
        self.shell = isinstance(argv, str)
        self.times, self.note = [], ""

    def run(self):
        seconds = run_once(self.argv, self.shell)
        self.times.append(seconds)
        return seconds

    def median(self):
        return statistics.median(self.times)


def time_in_turns(commands, runs, budget, settle=False):
    """A first run of each command, then `runs` timed runs each, taken in turns. A command whose
    first run took more than `budget` seconds is not run again: that run is its figure. With
    `settle` the page cache is written back before each timed run (outside its time), so that
    the write-back of the command before does not fall on it, as it does on one processor."""
    slow = set()
    for command in commands:
        if command.run() > budget:
            slow.add(command)
        else:
            command.times.clear()  # a warm-up
    for _ in range(runs):
        for command in commands:
            if command not in slow:
                if settle:
                    os.sync()
                command.run()


def available_modes(tool):
    listing = subprocess.run([tool, "--list"], capture_output=True, text=True, check=True).stdout
    modes = set()
    for line in listing.splitlines():
        fields = line.split()
        if fields and fields[0].isdigit() and "(not available)" not in line and "=" not in fields[1]:
            modes.add(int(fields[0]))
    return modes


def same_bytes(first, second):
    with open(first, "rb") as a, open(second, "rb") as b:
        while True:
            x, y = a.read(1 << 20), b.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def measure_job(tool, mode, source, peers, out_dir, runs, budget, pin=None):
    """`pin`, when given, is the processor every command of the job runs on (taskset -c)."""
    prefix = ["taskset", "-c", pin] if pin else []
    shell_prefix = f"taskset -c {shlex.quote(pin)} " if pin else ""
    ours_out = os.path.join(out_dir, f"{mode}.ours")
    ours = Command("ours", prefix + [tool, str(mode), source, ours_out], ours_out)
    cat = Command("cat", f"{shell_prefix}cat {shlex.quote(source)} > "
                         f"{os.path.join(out_dir, 'cat.out')}")
    dd = Command("dd", f"{shell_prefix}dd if={shlex.quote(source)} "
                       f"of={os.path.join(out_dir, 'dd.out')} bs=256K status=none")
    commands = [ours, cat, dd]
    for name, template, same in peers:
        if not have(template):
            continue
        peer_out = os.path.join(out_dir, f"{mode}.{name.split()[0]}")
        command = shell_prefix + template.format(**{"in": shlex.quote(source), "out": peer_out})
        commands.append(Command(name, command, peer_out, same))
    time_in_turns(commands, runs, budget, settle=pin is not None)
    rss = peak_memory_kb(ours.argv)
    for peer in commands[3:]:
        if peer.same:
            peer.note = "=" if same_bytes(peer.output, ours_out) else "DIFFERENT"
    return ours, cat, dd, commands[3:], rss


def dense_pages(args, megabytes, dense_modes, out_dir, runs, budget):
    """The whole-page modes on pages of the densest tables: their speed and their peak memory
    in proportion to the page (the target is at most 4 x)."""
    directory = os.path.join(args.work, f"dense-{megabytes:g}")
    print(f"dense pages of {megabytes:g} MB in {directory} ...", file=sys.stderr)
    pages = corpora.make_dense_pages(directory, int(megabytes * 1000 * 1000))
    print(f"\nDense pages of {megabytes:g} MB, medians of {runs} runs; peak memory by GNU time.\n")
    print("| page | mode | ours MB/s | peak RSS MB | peak / page |")
    print("|---|---|---|---|---|")
    prefix = ["taskset", "-c", args.pin] if args.pin else []
    for what, path in pages:
        size = os.path.getsize(path)
        for mode in dense_modes:
            command = Command("ours", prefix + [args.tool, str(mode), path,
                                                os.path.join(out_dir, f"{mode}.dense")])
            time_in_turns([command], runs, budget)
            ratio = peak_memory_kb(command.argv) * 1024 / size
            over = " (over 4 x)" if ratio > 4 else ""
            print(f"| {what} | {mode} | {size / 1e6 / command.median():.0f} | "
                  f"{ratio * size / 1024 / 1024:.1f} | {ratio:.2f} x{over} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="20 MB corpora, fewer runs")
    parser.add_argument("--size", type=int, help="corpus size in MB (default 200, quick 20)")
    parser.add_argument("--runs", type=int, help="timed runs per command (default 5, quick 3)")
    parser.add_argument("--tool", default="build/release/cli/morvane")
    parser.add_argument("--work", default="build/bench")
    parser.add_argument("--only", help="comma-separated modes to run")
    parser.add_argument("--pin", metavar="CPU",
                        help="run every command on this processor (taskset -c), as on a "
                             "one-core machine")
    args = parser.parse_args()
    size_mb = args.size or (20 if args.quick else 200)
    runs = args.runs or (3 if args.quick else 5)
    budget = 0.4 if args.quick else 10.0  # a slower command is timed once

    sizes = {}
    for label, megabytes in (("full", size_mb), ("quarter", size_mb / 4)):
        corpus_dir = os.path.join(args.work, f"corpora-{corpora.VERSION}-{megabytes:g}")
        print(f"corpora of {megabytes:g} MB in {corpus_dir} ...", file=sys.stderr)
        sizes[label] = corpora.make_all(corpus_dir, int(megabytes * 1000 * 1000))
    os.sync()  # new corpora written back now, not during the first timings
    out_dir = os.path.join(args.work, "out")
    os.makedirs(out_dir, exist_ok=True)
    modes = available_modes(args.tool)
    only = {int(m) for m in args.only.split(",")} if args.only else None

    rows, failures, notes = [], [], []
    for job, mode, corpus, peers in JOBS:
        if mode not in modes or (only and mode not in only):
            continue
        source = sizes["full"][corpus]
        megabytes = os.path.getsize(source) / 1e6
        print(f"{mode} {job} ...", file=sys.stderr)
        ours, cat, dd, peer_commands, rss = measure_job(args.tool, mode, source, peers, out_dir, runs,
                                                        budget, args.pin)
        # The same mode on a quarter of the corpus: its memory, and for whole pages its time.
        small_source = sizes["quarter"][corpus]
        small_out = os.path.join(out_dir, f"{mode}.small")
        small = Command("ours", (["taskset", "-c", args.pin] if args.pin else []) +
                        [args.tool, str(mode), small_source, small_out])
        small_rss = peak_memory_kb(small.argv)
        if mode in WHOLE_PAGE_MODES:
            time_in_turns([small], runs, budget)
        for peer in peer_commands:
            if peer.note == "DIFFERENT":
                failures.append(f"{job}: {peer.name} output differs from ours")
        if mode in WHOLE_PAGE_MODES:
            growth = ours.median() / small.median()
            size_ratio = megabytes / (os.path.getsize(small_source) / 1e6)
            notes.append(f"{mode} {job}: {size_ratio:.1f} x the page takes {growth:.1f} x the time")
        elif rss > small_rss + 1024 + small_rss // 10:
            failures.append(f"{job}: peak memory grows with the file "
                            f"({small_rss} KB at a quarter, {rss} KB in full)")
        # A job's outputs go once it is measured: all of them at once would fill a disk.
        for path in [ours.output, small_out] + [peer.output for peer in peer_commands]:
            if os.path.exists(path):
                os.unlink(path)
        rows.append((job, mode, megabytes / ours.median(), megabytes / cat.median(),
                     megabytes / dd.median(),
                     [(p.name, megabytes / p.median(), p.note) for p in peer_commands],
                     small_rss, rss))

    pinned = f", every command on processor {args.pin}" if args.pin else ""
    print(f"\n{size_mb} MB corpora, medians of {runs} runs{pinned}; peers marked = wrote the same "
          "bytes.\n")
    print("| job | mode | ours MB/s | cat MB/s | dd MB/s | peers MB/s | ours/cat | ours/dd "
          "| ours/best peer | peak RSS MB (1/4, full) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for job, mode, ours, cat, dd, peer_speeds, small_rss, rss in rows:
        peers_text = ", ".join(f"{n} {s:.0f}{' ' + note if note else ''}"
                               for n, s, note in peer_speeds)
        best = max((s for _, s, _ in peer_speeds), default=None)
        ratio = f"{ours / best:.1f}" if best else "-"
        print(f"| {job} | {mode} | {ours:.0f} | {cat:.0f} | {dd:.0f} | {peers_text or '-'} | "
              f"{ours / cat:.2f} | {ours / dd:.2f} | {ratio} | "
              f"{small_rss / 1024:.1f}, {rss / 1024:.1f} |")
    for note in notes:
        print("\n" + note)
    dense_modes = [m for m in sorted(WHOLE_PAGE_MODES) if m in modes and (only is None or m in only)]
    if dense_modes:
        dense_pages(args, min(size_mb, 50), dense_modes, out_dir, runs, budget)
    if only is None or 111 in only:
        failures += many_files.run(args.tool, args.work, runs)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
