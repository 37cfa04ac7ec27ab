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

source scripts/xvfb.sh

# A cycle a minute: 55 s in the game, then the log-out and the sign-in again.
VELMORA_SOAK_SECONDS="$SECONDS_TO_PLAY" VELMORA_SOAK_PLAY_MS=55000 VELMORA_SOAK_MEMORY=1 \
  build/tests/e2e_tests --gtest_filter='Soak.*' 2>&1 | tee build/soak-report.txt
