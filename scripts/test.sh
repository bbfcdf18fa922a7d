#!/usr/bin/env bash
# Sets up, then builds and runs every test twice: the dev preset (Debug with AddressSanitizer
# and UndefinedBehaviorSanitizer) and the release preset, warnings as errors in both, and the
# release tests again with AVX2 turned off; then the tests of conversions on several threads
# under ThreadSanitizer, on the plain loops; then the Windows build, whose library tests run
# under wine and whose tool must write the Linux tool's bytes in every mode.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test
jobs=$(nproc)
# Four CTest tests per test executable instead of one per case: a process start under the
# sanitizers costs as much as a small case, and there are some three thousand cases.
for preset in dev release; do
  echo "== $preset"
  cmake --preset "$preset" -DMORVANE_TEST_SHARDS=4 >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs"
done
echo "== release without AVX2 (every worker on its plain or SSE2 loop)"
MORVANE_NO_AVX2=1 QT_QPA_PLATFORM=offscreen ctest --preset release -j "$jobs"
# The tsan build leaves out the SSE2 steps (-U__SSE2__): the plain loops that other processors
# take are compiled with every warning and run by the tests of conversions on several threads.
echo "== tsan (conversions on several threads, under ThreadSanitizer, on the plain loops)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
echo "== windows (the library, its tests and the tool cross-compiled with MinGW-w64, run under wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# The tests' wine prefix is made once before they start: wine processes that start together on a
# prefix not yet made race to set it up, and one can fail or hang.
(export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all DISPLAY= \
   WINEDLLOVERRIDES="mscoree,mshtml=" && wineboot -i >/dev/null 2>&1 && wineserver -w)
ctest --preset windows -j "$jobs"
bash scripts/windows_compare.sh build/release/cli/morvane build/windows/cli/morvane.exe
if [ -x fuzz/run.sh ] && command -v clang++ >/dev/null; then
  echo "== fuzz (short run of every target)"
  # 30 s a target where six run at once; on two processors 15 s, so the stage stays near a minute.
  bash fuzz/run.sh "${MORVANE_FUZZ_SECONDS:-$((jobs >= 4 ? 30 : 15))}"
fi
