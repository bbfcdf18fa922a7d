"""Times the tool converting many files in place against dos2unix on the same files: 2,000 files
of 100 KB of Shift_JIS text with CR LF, mode 111 (CR LF to LF), ours with -j at the number of
processors and with -j 1, with and without backups.

Every command starts from the same fresh copy of the files (made and written back to disk before
the clock starts), so each one converts CR LF text; the commands are run in turns and each
figure is the median of its runs. dos2unix keeps no backup, so `--no-backup` is the like-for-like
figure and the one with backups shows what keeping them costs.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import corpora  # noqa: E402

FILES = 2000
FILE_SIZE = 100 * 1000


def make_files(directory, count, size):
    """`count` files of `size` bytes of Shift_JIS text with CR LF, made once and kept."""
    marker = os.path.join(directory, f".made-{corpora.VERSION}-{count}-{size}")
    if os.path.exists(marker):
        return
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    rng = random.Random(16)
    blocks = []
    for _ in range(16):
        text = ("\r\n".join(corpora._japanese_lines(rng, size)) + "\r\n").encode("shift_jis")
        cut = text.rfind(b"\r\n", 0, size) + 2  # whole lines, at most `size` bytes
        blocks.append(text[:cut])
    for i in range(count):
        with open(os.path.join(directory, f"f{i:04}.txt"), "wb") as f:
            f.write(blocks[i % len(blocks)])
    open(marker, "w").close()


def fresh_copy(pristine, work):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(pristine, work, ignore=shutil.ignore_patterns(".made-*"))
    os.sync()  # the copy's writing is not timed with the next command


def timed(argv, pristine, work):
    fresh_copy(pristine, work)
    files = [os.path.join(work, name) for name in sorted(os.listdir(work))]
    full = [word for arg in argv for word in (files if arg == "{files}" else [arg])]
    start = time.perf_counter()
    status = subprocess.call(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"exit status {status}: {' '.join(full[:6])} ...")
    return elapsed


def same_results(tool, pristine, work):
    """Ours and dos2unix write the same bytes into every file."""
    timed(["dos2unix", "-q", "{files}"], pristine, work)
    theirs = {n: open(os.path.join(work, n), "rb").read() for n in sorted(os.listdir(work))}
    timed([tool, "111", "--in-place", "--quiet", "{files}"], pristine, work)
    return all(open(os.path.join(work, n), "rb").read() == data for n, data in theirs.items())


def run(tool, work_root, runs, count=FILES, size=FILE_SIZE):
    """Measures the job; prints its table and returns a list of failures (targets missed)."""
    if shutil.which("dos2unix") is None:
        print("\nmany files in place: dos2unix is not installed, job skipped")
        return []
    cores = os.cpu_count() or 1
    pristine = os.path.join(work_root, "many-files")
    work = os.path.join(work_root, "many-files-work")
    print(f"many files: {count} files of {size // 1000} KB in {pristine} ...", file=sys.stderr)
    make_files(pristine, count, size)
    commands = [
        ("dos2unix", ["dos2unix", "-q", "{files}"]),
        (f"ours -j {cores}", [tool, "111", "--in-place", "--quiet", "-j", str(cores), "{files}"]),
        ("ours -j 1", [tool, "111", "--in-place", "--quiet", "-j", "1", "{files}"]),
        (f"ours -j {cores} --no-backup",
         [tool, "111", "--in-place", "--no-backup", "--quiet", "-j", str(cores), "{files}"]),
        ("ours -j 1 --no-backup",
         [tool, "111", "--in-place", "--no-backup", "--quiet", "-j", "1", "{files}"]),
    ]
    times = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, argv in commands:
            times[name].append(timed(argv, pristine, work))
    same = same_results(tool, pristine, work)
    shutil.rmtree(work, ignore_errors=True)

    megabytes = count * size / 1e6
    base = statistics.median(times["dos2unix"])
    print(f"\n{count} files of {size // 1000} KB converted in place with 111 (CR LF to LF), "
          f"{cores} processors, medians of {runs} runs; dos2unix wrote "
          f"{'the same bytes' if same else 'DIFFERENT bytes'}.\n")
    print("| command | seconds | MB/s | files/s | x dos2unix |")
    print("|---|---|---|---|---|")
    for name, _ in commands:
        seconds = statistics.median(times[name])
        print(f"| {name} | {seconds:.2f} | {megabytes / seconds:.0f} | {count / seconds:.0f} | "
              f"{base / seconds:.2f} |")
    failures = [] if same else ["many files: dos2unix wrote other bytes than ours"]
    ours_all = statistics.median(times[f"ours -j {cores}"])
    ours_one = statistics.median(times["ours -j 1"])
    if base / ours_all < 3:
        failures.append(f"many files: -j {cores} is {base / ours_all:.2f} x dos2unix (target 3)")
    if base / ours_one < 1:
        failures.append(f"many files: -j 1 is {base / ours_one:.2f} x dos2unix (target 1)")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default="build/release/cli/morvane")
    parser.add_argument("--work", default="build/bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--files", type=int, default=FILES)
    args = parser.parse_args()
    failures = run(args.tool, args.work, args.runs, args.files)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
