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
fi
source scripts/xvfb.sh
export VELMORA_NO_DIALOGS=1
"$BUILD/bench/bench_client" "$@"
