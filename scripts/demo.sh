#!/usr/bin/env bash
# Sets up, builds the release preset's tool and desktop program, and converts the bundled
# Shift_JIS sample: into a horizontal HTML page (the text in one centred table cell), and into
# EUC-JP.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release --target morvane_cli Pmkapp

tool=build/release/cli/morvane
mkdir -p out
"$tool" text-to-table-page examples/sample.txt out/sample.html
echo "examples/sample.txt -> out/sample.html (mode 326, a horizontal HTML page)"
"$tool" sjis-to-euc examples/sample.txt out/sample-euc.txt
echo "examples/sample.txt -> out/sample-euc.txt (mode 121, Shift_JIS to EUC-JP)"
echo "The desktop program: build/release/app/Pmkapp"
