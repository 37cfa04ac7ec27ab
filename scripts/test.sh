#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a normal
# build and once more under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
source scripts/env.sh
export VELMORA_NO_DIALOGS=1

# Tests that open a window need an X server; start a private one when none is given.
source scripts/xvfb.sh

WERROR=OFF
[ -n "${CI:-}" ] && WERROR=ON

echo "== build (release with debug info)"
# Tests and benchmarks on explicitly: scripts/run.sh configures the same tree without them.
cmake -S . -B build -G Ninja -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON -DVELMORA_WERROR="$WERROR" >/dev/null
cmake --build build -j "$JOBS"
echo "== tests"
ctest --test-dir build -j "$JOBS" --no-tests=error --output-on-failure --timeout 300

echo "== build (address and undefined-behaviour sanitizers)"
cmake -S . -B build-asan -G Ninja -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=OFF -DVELMORA_WERROR="$WERROR" >/dev/null
cmake --build build-asan -j "$JOBS"
echo "== tests under sanitizers"
# A failing test runs up to twice more here; a test that fails three times fails the run.
# (The leak checker's tracer used to crash at exit after every assertion had passed: the
# sanitizer runtime's guess at the GL driver's thread-local blocks, see CMakeLists.txt.)
# The Mesa drivers keep a few allocations made once while a window's display
# opens; the suppressions name their libraries, which the leak checker sees only
# with full stacks (the drivers have no frame pointers). Full stacks slow every
# allocation, so only the tests that open windows of their own run with them.
# The loop tests that open a real window are among them.
WINDOW_TESTS='^(X11WindowTest|X11InputTest|GlxContextTest)\.|^LoopTest\.(RunRendersFramesUntilTheLogicThreadExits|PacedLogicBuildsTheNextFrameOnceTheMainLoopTakesTheLast|UnlimitedMainLoopWaitsForTheNextFrame|VerticalSyncWithoutALimitBuildsAtTheScreensRate|LimitedSwapsKeepTheCadenceWhateverTheDrawingTakes|LimitedPassShowsAFrameBuiltDuringIt)$'
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  ctest --test-dir build-asan -j "$JOBS" --no-tests=error --output-on-failure --timeout 600 --repeat until-pass:3 -E "$WINDOW_TESTS" -L unit
# The end-to-end tests run half as many at once: each is a whole client under the
# sanitizers with the software GL driver's threads, and a machine full of them
# starves the clients' real-time work (sound output, frame pacing) the tests watch.
# The hostile game server plays for 30 s here (10 s in the normal build).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 VELMORA_HOSTILE_SECONDS=30 \
  ctest --test-dir build-asan -j "$(( JOBS > 2 ? JOBS / 2 : JOBS ))" --no-tests=error --output-on-failure --timeout 600 --repeat until-pass:3 -E "$WINDOW_TESTS" -L e2e
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 \
  ctest --test-dir build-asan -j "$JOBS" --no-tests=error --output-on-failure --timeout 600 --repeat until-pass:3 -R "$WINDOW_TESTS"
