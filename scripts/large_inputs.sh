#!/usr/bin/env bash
# Large inputs through the release build of the morvane tool, each in constant memory:
#   - a 5 GiB sparse file through mode 111 (CR LF to LF) and mode 213 (hex dump), with CR LF
#     pairs and marks placed across and past the 4 GiB boundary (the dump's 32-bit offset wraps);
#   - a 1 GiB single line without a line end through mode 151 (to full width) and mode 326
#     (table page).
# Every output goes through a pipe into a checker, so nothing large is written to disk but the
# 1 GiB line. Peak memory is measured with GNU time (/usr/bin/time -v). Not part of the default
# test run; it takes a few minutes.
#
# Usage: scripts/large_inputs.sh [WORK_DIRECTORY]   (default: a fresh directory under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
  else
    echo "GNU time is missing: sudo apt-get install time" >&2
    exit 1
  fi
fi

cmake --preset release >/dev/null
cmake --build --preset release -j "$(($(nproc) < 8 ? $(nproc) : 8))" --target morvane_cli
tool=$PWD/build/release/cli/morvane

work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/morvane-large-XXXXXX")}
mkdir -p "$work"
trap 'rm -f "$work/sparse.bin" "$work/line.txt"' EXIT

gib=$((1024 * 1024 * 1024))
sparse=$work/sparse.bin
truncate -s $((5 * gib)) "$sparse"
# Marks: a CR LF pair at the start, one split across the 4 GiB boundary, a text 16 bytes past it
# and a CR LF pair at the very end.
mark() { printf "$2" | dd of="$sparse" bs=1 seek="$1" conv=notrunc status=none; }
mark 0 'A\r\nB'
mark $((4 * gib - 1)) '\r\n'
mark $((4 * gib + 16)) 'MARK-PAST-4GIB!!'
mark $((5 * gib - 2)) '\r\n'

line=$work/line.txt
python3 - "$line" "$gib" <<'EOF'
import sys
# One line of 1 GiB without a line end: ASCII letters and half-width katakana.
unit = b"abc \xb1\xb2\xb3 xyz" * 4096
path, size = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    left = size
    while left:
        n = min(left, len(unit))
        f.write(unit[:n])
        left -= n
EOF

# Runs `tool MODE FILE -` into the checker named by CHECK, measuring the tool alone.
measure() {
  local mode=$1 file=$2 check=$3 stats=$work/time-$1
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$stats" "$tool" "$mode" "$file" - | python3 -c "$check" "$file"
  end=$(date +%s.%N)
  local rss cpu
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$stats")
  cpu=$(awk -F': ' '/User time|System time/ { t += $2 } END { printf "%.1f", t }' "$stats")
  # The wall time is mostly the checker's; the tool's own work is its processor time.
  printf 'mode %s on %s: %s s (tool: %s s of processor time), peak RSS of the tool %s KiB\n' \
    "$mode" "$(basename "$file")" "$(awk "BEGIN { printf \"%.1f\", $end - $start }")" "$cpu" \
    "$rss"
}

# The checkers read the output in blocks of 1 MiB and look for the marks across block edges.
read_all='
import sys
def blocks():
    while True:
        b = sys.stdin.buffer.read(1 << 20)
        if not b:
            return
        yield b
def scan(marks):
    # The total length, and for each mark the set of stream positions where it stands.
    total, tail, found = 0, b"", {m: set() for m in marks}
    for b in blocks():
        window = tail + b
        for m in marks:
            i = window.find(m)
            while i >= 0:
                found[m].add(total - len(tail) + i)
                i = window.find(m, i + 1)
        total += len(b)
        tail = window[-256:]
    return total, found
def check(ok, what):
    print(("  ok  " if ok else "  FAIL ") + what)
    if not ok:
        sys.exit(1)
'

measure 111 "$sparse" "$read_all
total, found = scan([b'A\nB', b'MARK-PAST-4GIB!!', b'\r'])
size = 5 * 2**30
check(total == size - 3, 'three CR LF pairs became LF: %d bytes' % total)
check(not found[b'\r'], 'no CR left')
check(found[b'MARK-PAST-4GIB!!'] == {4 * 2**30 + 16 - 2}, 'the mark past 4 GiB moved back by two bytes')
"

measure 213 "$sparse" "$read_all
rows = 5 * 2**30 // 16
wrap = 2**32 // 16  # the row at 4 GiB
total, found = scan([b'MARK-PAST-4GIB!!*', b'00000000*', b'00000010*', b'FFFFFFF0*', b'3FFFFFF0*'])
check(total == rows * 79, '%d rows of 79 bytes' % rows)
check(found[b'00000000*'] == {0, wrap * 79}, 'the offset is 00000000 at 0 and again at 4 GiB')
check(found[b'FFFFFFF0*'] == {(wrap - 1) * 79}, 'the row before 4 GiB reads FFFFFFF0')
check((wrap + 1) * 79 in found[b'00000010*'], 'the row 16 bytes past 4 GiB reads 00000010')
check(found[b'MARK-PAST-4GIB!!*'] == {(wrap + 1) * 79 + 61}, 'the mark past 4 GiB shows in that row')
check(found[b'3FFFFFF0*'] == {(2**26 - 1) * 79, (rows - 1) * 79}, 'the last row reads 3FFFFFF0')
"

measure 151 "$line" "$read_all
total, found = scan([b'\n', b'\r'])
check(total == 2 * 2**30, 'every byte widened to two: %d bytes' % total)
check(not found[b'\n'] and not found[b'\r'], 'no line end written')
"

measure 326 "$line" "$read_all
import math
chunks = math.ceil(2**30 / 16383)
head = len(b'<html>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html\"; charset=SHIFT_JIS>\r\n<head>\r\n<title>\r\n</title>\r\n</head>\r\n<body>\r\n<table align=\"center\">\r\n<tr><td>')
tail = len(b'</td>\r\n</tr>\r\n</table>\r\n</body>\r\n</html>\r\n')
total, found = scan([])
check(total == head + 2**30 + 4 * chunks + tail, '%d chunks of at most 16383 bytes, each with <br>: %d bytes' % (chunks, total))
"
echo "work directory: $work"
