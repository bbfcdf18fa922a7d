#!/usr/bin/env bash
# Sets up, then builds and runs every test twice: the dev preset (Debug with AddressSanitizer
# and UndefinedBehaviorSanitizer) and the release preset, warnings as errors in both; then the
# tests of conversions on several threads under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test
jobs=$(nproc)
for preset in dev release; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs"
done
echo "== tsan (conversions on several threads, under ThreadSanitizer)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
echo "== windows (the library and the tool cross-compiled with MinGW-w64)"
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DMORVANE_WERROR=ON -DMORVANE_TEST=OFF -DMORVANE_APP=OFF \
  -DMORVANE_BENCH=OFF >/dev/null
cmake --build build/windows -j "$jobs"
if [ -x fuzz/run.sh ] && command -v clang++ >/dev/null; then
  echo "== fuzz (short run of every target)"
  bash fuzz/run.sh "${MORVANE_FUZZ_SECONDS:-30}"
fi
