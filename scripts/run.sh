#!/usr/bin/env bash
# Installs what is needed, builds the client and runs it on the sample work directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
source scripts/env.sh
cmake -S . -B build -G Ninja -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build --target velmora_dx_x64 velmora_standin -j "$JOBS"
cd workdir
exec ../build/bin/velmora_dx_x64 "$@"
