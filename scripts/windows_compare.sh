#!/usr/bin/env bash
# Runs every mode of the mode table over a few sample files with the Linux tool and with the
# Windows tool under wine, file to file, and compares the bytes and the exit status of each run.
# Also converts a file in place (the backup road) and pipes text through the text modes, where
# Windows' own text mode of the standard streams must give what the library's gives on Linux.
#
# Usage: scripts/windows_compare.sh LINUX_TOOL WINDOWS_TOOL
# Wine runs headless and quiet in a scratch prefix unless WINEPREFIX names one.
set -euo pipefail

linux=$(realpath "$1")
windows=$(realpath "$2")
repo=$(realpath "$(dirname "$0")/..")
work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-compare-XXXXXX")
export WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$work/wineprefix
  own_prefix=1
fi
cleanup() {
  [ -z "$own_prefix" ] || wineserver -k 2>/dev/null || true  # the server of that prefix only
  rm -rf "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1

# The samples: a text that gives every family something to do (Shift_JIS, half-width kana, tabs,
# markup, tables, links, comments, hex digits, encoded lines and MIME words, every kind of line
# end, one line longer than a line buffer, a 0x1A with bytes after it), pseudo-random bytes, real
# Shift_JIS (and the same text in UTF-8) and encoded files from the test data, and an empty file.
mkdir -p "$work/in"
python3 - "$work/in" "$repo/tests/chars/data/jis0208.sjis" <<'EOF'
import random, sys
out = sys.argv[1]
sjis = open(sys.argv[2], "rb").read()
open(f"{out}/jis0208.utf8", "wb").write(sjis.decode("shift_jis", "ignore").encode())
lines = [
    b"\x93\xfa\x96{\x8c\xea \xb6\xc0\xb6\xc5 \xb6\xde\xca\xdf ABC abc\t\x82\x50\x82\x51\r\n",
    b"<html><!-- note --><HEAD><title>t</title></head><body>\r\n",
    b"<p class=\"x\" style=\"a:b\">Hello &amp; <br>welcome &lt;&gt;&nbsp;&quot;</p>\n",
    b"<a href=\"http://example.com/a.html\">a</a><img src=\"p.GIF\"> <span>s</span>\r\n",
    b"<table><tr><td>a</td><td>b,\"c\"</td></tr><tr><td colspan=2>d</td></tr></table>\r",
    b"a,b,c\td\n",
    b"int a;  // line comment\n",
    b"/* block */ x = \"s//\";  ; semicolon comment\n",
    b"00 01 0a ff DEADbeef\n",
    b"M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\n",
    b"QUJDREVGR0g= =41=42=\n",
    b"Subject: =?ISO-2022-JP?B?GyRCJCIkJBsoQg==?= x\n",
    b"\x1b$B$\"\x1b(B \x07$\"\x08 \x8e\xb1 a\tb  c    d\n",
    b"\n",
]
rich = b"".join(lines[i % len(lines)] for i in range(3000))
rich += b"<td>" + b"x\t," * 8000 + b"\r\n" + b"\x1a after the end\n"
open(f"{out}/rich.txt", "wb").write(rich)
generate = random.Random(1)
noise = bytes(10 if generate.randrange(13) == 0 else generate.randrange(256) for _ in range(70000))
open(f"{out}/random.bin", "wb").write(noise)
open(f"{out}/empty", "wb").close()
EOF
cp "$repo/tests/chars/data/jis0208.sjis" "$work/in/"
cat "$repo"/tests/transfer/data/sample.{uu,b64,b64-76} "$repo/tests/transfer/data/header.eml" \
  >"$work/in/encoded.txt"

# Runs TOOL (linux or windows, at PATH) in MODE on SAMPLE into TOOL.out, TOOL.status, TOOL.err.
run_tool() {
  local tool=$1 path=$2 mode=$3 sample=$4 status=0
  if [ "$tool" = linux ]; then
    "$path" "$mode" "$sample" out >/dev/null 2>"$tool.err" || status=$?
  else
    wine "$path" "$mode" "$sample" out >/dev/null 2>"$tool.err" || status=$?
  fi
  mv out "$tool.out" 2>/dev/null || : >"$tool.out"
  echo "$status" >"$tool.status"
}
export -f run_tool

# Runs MODE over every sample in a directory of its own, with the same relative paths for both
# tools (the uuencoder writes the destination path into its header). Prints each difference.
compare_mode() {
  local mode=$1 dir="$work/run/$1" sample name status
  mkdir -p "$dir"
  cd "$dir"
  for sample in "$work"/in/*; do
    name=$(basename "$sample")
    cp "$sample" "$name"
    run_tool linux "$linux" "$mode" "$name"
    run_tool windows "$windows" "$mode" "$name"
    if ! cmp -s linux.status windows.status || ! cmp -s linux.out windows.out; then
      # Once more: a run that wine itself failed (its server under load) is told apart from a
      # difference of the tool's own by a second run that agrees. Either way the first run's
      # messages are shown.
      cp windows.err windows.first.err
      local first
      first=$(cat windows.status)
      run_tool windows "$windows" "$mode" "$name"
      if ! cmp -s linux.status windows.status; then
        echo "mode $mode on $name: exit status $(cat linux.status) on Linux," \
             "$(cat windows.status) on Windows: $(head -c 300 windows.err | tr '\n' ' ')"
      elif ! cmp -s linux.out windows.out; then
        echo "mode $mode on $name: $(cmp linux.out windows.out 2>&1 | head -1)"
      else
        echo "mode $mode on $name: the first Windows run ended with $first and a second agreed" \
             "with Linux; the first said: $(head -c 300 windows.first.err | tr '\n' ' ')" >&2
      fi
    fi
  done
  cd "$work"
  rm -rf "$dir"
}
export -f compare_mode
export work linux windows

modes=$("$linux" --list | awk 'NR > 1 && $2 != "=" { print $1 }')  # aliases are rows too
failures=$(printf '%s\n' $modes | xargs -P "$(nproc)" -I{} bash -c 'compare_mode {}')
count=$(printf '%s\n' $modes | wc -l)

# In place: the converted file and its backup.
mkdir -p "$work/same"
cd "$work/same"
for mode in 113 151 326; do
  for tool in linux windows; do
    cp "$work/in/rich.txt" "page.txt"
    if [ $tool = linux ]; then "$linux" $mode page.txt page.txt; else wine "$windows" $mode page.txt page.txt; fi
    mv page.txt "$tool.txt"
    mv page.bak "$tool.bak"
  done
  cmp -s linux.txt windows.txt || failures+=$'\n'"mode $mode in place: the results differ"
  cmp -s linux.bak windows.bak || failures+=$'\n'"mode $mode in place: the backups differ"
  cmp -s linux.bak "$work/in/rich.txt" || failures+=$'\n'"mode $mode in place: a wrong backup"
done

# A large file, whose output fills the output buffer several times over and so is written
# behind, on a thread of its own.
for i in $(seq 20); do cat "$work/in/rich.txt"; done >big.txt
for mode in 113 213 511; do
  "$linux" $mode big.txt linux.out
  wine "$windows" $mode big.txt windows.out
  cmp -s linux.out windows.out || failures+=$'\n'"mode $mode on a large file: the output differs"
done
rm -f big.txt linux.out windows.out

# Standard streams: a text mode through pipes, on Windows in the streams' own text mode.
for mode in 326 332 334; do
  printf 'a,b\tc\r\nd,e\r\n\x1a f\n' | "$linux" $mode >linux.out
  printf 'a,b\tc\r\nd,e\r\n\x1a f\n' | wine "$windows" $mode >windows.out
  cmp -s linux.out windows.out || failures+=$'\n'"mode $mode through pipes: the output differs"
done
cd "$work"

failures=$(printf '%s' "$failures" | sed '/^$/d')
if [ -n "$failures" ]; then
  printf '%s\n' "$failures" >&2
  echo "Windows and Linux differ ($(printf '%s\n' "$failures" | wc -l) cases)" >&2
  exit 1
fi
echo "Windows and Linux agree: $count modes on $(ls "$work/in" | wc -l) samples," \
     "in place, on a large file and through pipes"
