#!/usr/bin/env bash
# Sets up, builds the release preset and converts the bundled Shift_JIS sample: into a
# horizontal HTML page, and (when the mode is built) into EUC-JP.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release --target morvane_cli

tool=build/release/cli/morvane
mkdir -p out
"$tool" text-to-table-page examples/sample.txt out/sample.html
echo "examples/sample.txt -> out/sample.html (mode 326, a horizontal HTML page)"
if "$tool" sjis-to-euc examples/sample.txt out/sample-euc.txt 2>/dev/null; then
  echo "examples/sample.txt -> out/sample-euc.txt (mode 121, Shift_JIS to EUC-JP)"
else
  "$tool" text-to-pre-page examples/sample.txt out/sample-pre.html
  echo "examples/sample.txt -> out/sample-pre.html (mode 325, a <pre> page)"
fi
