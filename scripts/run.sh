#!/usr/bin/env bash
# Installs what is needed, builds every program the README lists (the two clients,
# the launcher with its links and splash, the stand-in server and the two data
# writers) and runs the OpenGL ES client on the sample work directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
source scripts/env.sh
cmake -S . -B build -G Ninja -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$JOBS" --target velmora_dx_x64 velmora_gl_x64 zirevadi velmora_standin velmora_gamedata \
  velmora_splash
cd workdir
exec ../build/bin/velmora_dx_x64 "$@"
