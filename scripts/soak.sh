#!/usr/bin/env bash
# The long play session: the real client plays the stand-in for ten minutes (or the
# seconds given), logging out and in again every minute, while its resident memory,
# script memory, threads, open descriptors and live objects are sampled every 10 s.
# Prints the series and the verdict (nothing may grow after the first minute;
# resident memory by at most 2 %), and keeps them in build/soak-report.txt.
#   scripts/soak.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_PLAY="${1:-600}"
source scripts/env.sh
export VELMORA_NO_DIALOGS=1

cmake -S . -B build -G Ninja -DVELMORA_BUILD_TESTS=ON >/dev/null
cmake --build build -j "${JOBS:-3}" --target e2e_tests velmora_dx_x64

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 91 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { XVFB_DISPLAY=":$n"; break; }
  done
  Xvfb "$XVFB_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  export DISPLAY="$XVFB_DISPLAY"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${XVFB_DISPLAY#:}" ] && break; sleep 0.1; done
fi

# A cycle a minute: 55 s in the game, then the log-out and the sign-in again.
VELMORA_SOAK_SECONDS="$SECONDS_TO_PLAY" VELMORA_SOAK_PLAY_MS=55000 VELMORA_SOAK_MEMORY=1 \
  build/tests/e2e_tests --gtest_filter='Soak.*' 2>&1 | tee build/soak-report.txt
