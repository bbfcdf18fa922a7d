"""Runs two builds of the morvane tool over the benchmark corpora, and over forms of them with
over-long lines, for every mode of a range, and reports any output that differs.

A check to run by hand around a change to the workers (it is not part of CI):
    python3 bench/compare_outputs.py OLD_TOOL NEW_TOOL [--size MB] [--modes 100-199]
"""
import argparse
import filecmp
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import corpora  # noqa: E402


def modes_of(tool, first, last):
    listing = subprocess.run([tool, "--list"], capture_output=True, text=True, check=True).stdout
    modes = []
    for line in listing.splitlines():
        fields = line.split()
        if fields and fields[0].isdigit() and first <= int(fields[0]) <= last:
            if "(not available)" not in line:
                modes.append(int(fields[0]))
    return modes


def long_line_forms(paths, directory):
    """The text corpora with their line ends taken out, and random bytes with few of them, so that
    every line is cut into chunks of a line read, at every kind of byte."""
    out = {}
    for name in ("sjis_crlf.txt", "euc_lf.txt", "jis_crlf.txt", "ascii_tabs.txt"):
        path = os.path.join(directory, "long_" + name)
        if not os.path.exists(path):
            with open(paths[name], "rb") as f:
                data = f.read()
            # A line end every 100 000 bytes or so keeps a few short lines among the long ones.
            data = data.replace(b"\r", b"").replace(b"\n", b"")
            data = b"\n".join(data[i:i + 99991] for i in range(0, len(data), 99991))
            with open(path, "wb") as f:
                f.write(data)
        out["long_" + name] = path
    path = os.path.join(directory, "long_random.bin")
    if not os.path.exists(path):
        with open(paths["random.bin"], "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data.replace(b"\n", b"\x0b").replace(b"\x00", b"\x01"))
    out["long_random.bin"] = path
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--size", type=float, default=20, help="corpus size in MB (default 20)")
    parser.add_argument("--modes", default="100-199", help="a range of modes, FIRST-LAST")
    parser.add_argument("--work", default="build/bench")
    args = parser.parse_args()
    first, last = (int(v) for v in args.modes.split("-"))
    directory = os.path.join(args.work, f"corpora-{corpora.VERSION}-{args.size:g}")
    paths = corpora.make_all(directory, int(args.size * 1000 * 1000))
    paths.update(long_line_forms(paths, directory))
    out_dir = os.path.join(args.work, "compare")
    os.makedirs(out_dir, exist_ok=True)
    old_out, new_out = os.path.join(out_dir, "old.out"), os.path.join(out_dir, "new.out")
    differ = 0
    for mode in modes_of(args.old, first, last):
        for name, source in sorted(paths.items()):
            codes = []
            for tool, target in ((args.old, old_out), (args.new, new_out)):
                codes.append(subprocess.run([tool, str(mode), source, target],
                                            capture_output=True).returncode)
            same = codes[0] == codes[1] and filecmp.cmp(old_out, new_out, shallow=False)
            if not same:
                differ += 1
                print(f"mode {mode} on {name}: outputs differ (exit {codes[0]} and {codes[1]})")
        print(f"mode {mode}: compared on {len(paths)} corpora", flush=True)
    print("all outputs equal" if differ == 0 else f"{differ} outputs differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
