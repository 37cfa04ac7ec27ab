#!/usr/bin/env bash
# Builds and runs the whole-client frame benchmark (bench_client): under the X
# server in DISPLAY, or an Xvfb of its own when there is none. Options go to the
# benchmark (see bench/client/main.cpp), e.g. --seconds=5 --warmup=2 for a quick run.
#
#   bash bench/client/run.sh [build folder] [options...]     (build)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then BUILD="$1"; shift; fi
if [ -f scripts/env.sh ]; then source scripts/env.sh; fi
cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j 3 --target bench_client
if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "Xvfb is needed when DISPLAY is not set" >&2; exit 1; }
  for n in $(seq 120 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { DISPLAYNUM=$n; break; }
  done
  Xvfb ":$DISPLAYNUM" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB=$!
  trap 'kill $XVFB 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$DISPLAYNUM" ] && break; sleep 0.1; done
  export DISPLAY=":$DISPLAYNUM"
fi
export VELMORA_NO_DIALOGS=1
"$BUILD/bench/bench_client" "$@"
