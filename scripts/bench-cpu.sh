#!/usr/bin/env bash
# What a still screen costs: runs the real client on a copy of the sample work
# directory under an X server of its own (Xvfb, so software GL), lets it settle,
# then reads the process's CPU time from /proc over a stretch of seconds. Three
# screens: the start window (its sparkles keep moving), the start window standing
# still (sparkles and text field taken away), and the game screen with the player
# standing still (signed in to a stand-in server started here). Prints the share of
# one core, the loops' rates and the frames drawn a second (a pass with nothing new
# draws none); it is a measurement, not a test.
#
#   bash scripts/bench-cpu.sh [build folder] [seconds]     (build, 10)
#
# BENCH_SCREENS picks the screens (default "start start-still game").
# BENCH_INIT_LUA, when set, is appended to the sample's init.lua first (to try
# another frame limit, e.g. BENCH_INIT_LUA='g_app.setMaxFps(30)').
#
# Needs the client and the stand-in built:
#   cmake --build build --target velmora_dx_x64 velmora_standin
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
MEASURE="${2:-10}"
CLIENT="$BUILD/bin/velmora_dx_x64"
STANDIN="$BUILD/bin/velmora_standin"
for program in "$CLIENT" "$STANDIN"; do
  [ -x "$program" ] || { echo "missing $program: build velmora_dx_x64 and velmora_standin first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 1; }
CLIENT="$(realpath "$CLIENT")"

# An X server of our own (software GL), whatever DISPLAY says; its PID is stopped
# with the rest below.
unset DISPLAY
source scripts/xvfb.sh

TMP="$(mktemp -d)"
PIDS=("$XVFB_PID")
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT

export VELMORA_NO_DIALOGS=1 ALSOFT_DRIVERS=null

# The stand-in on ports of its own (another pair when these are taken).
HTTP_PORT=0
for attempt in 1 2 3 4 5; do
  port=$((20000 + (RANDOM % 20000) * 2))
  "$STANDIN" --http-port=$port --game-port=$((port + 1)) >"$TMP/standin.log" 2>&1 &
  pid=$!
  sleep 0.5
  if kill -0 "$pid" 2>/dev/null; then PIDS+=("$pid"); HTTP_PORT=$port; break; fi
done
[ "$HTTP_PORT" != 0 ] || { echo "the stand-in did not start:" >&2; cat "$TMP/standin.log" >&2; exit 1; }

TICKS="$(getconf CLK_TCK)"
cpu_ticks() { # utime + stime of every thread of the process
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

# measure <screen>: start | start-still | game
measure() {
  local screen="$1" dir="$TMP/$1"
  cp -r workdir "$dir"
  printf '\n%s\n' "${BENCH_INIT_LUA:-}" >>"$dir/init.lua"
  cat >>"$dir/init.lua" <<EOF

-- Added by scripts/bench-cpu.sh: reach the screen, then report the loops' rates.
BenchKept = {}
local root = g_ui.getRootWidget()
local function w(id) return root:recursiveGetChildById(id) end
local function later(fn, ms) BenchKept[#BenchKept + 1] = fn g_dispatcher.scheduleEvent(fn, ms) end
local function say(text) print(text) io.stdout:flush() end
local function when(condition, step)
  if condition() then step() else later(function() when(condition, step) end, 100) end
end
local function ready()
  say('BENCH READY')
  local drawn, at = g_app.getFramesDrawn(), g_clock.millis()
  BenchKept.rates = function()
    local nowDrawn, now = g_app.getFramesDrawn(), g_clock.millis()
    say(string.format('BENCH RATES graphics %d processing %d drawn %.1f', g_app.getGraphicsFps(),
                      g_app.getProcessingFps(), (nowDrawn - drawn) * 1000 / math.max(1, now - at)))
    drawn, at = nowDrawn, now
  end
  g_dispatcher.cycleEvent(BenchKept.rates, 1000)
end
if '$screen' == 'start' then
  when(function() return Sample.window and Sample.window:isVisible() end, function() later(ready, 1000) end)
elseif '$screen' == 'start-still' then
  when(function() return Sample.window and Sample.window:isVisible() end, function()
    w('sparkles'):destroy()
    w('nameField'):destroy()
    later(ready, 1000)
  end)
else
  later(function()
    w('playButton'):onClick({x = 0, y = 0})
    w('hostField'):setText('127.0.0.1')
    w('portField'):setText('$HTTP_PORT')
    w('emailField'):setText('player@velmora.test')
    w('passwordField'):setText('velmora')
    w('loginButton'):onClick({x = 0, y = 0})
    when(function() return CharacterList.isVisible() end, function()
      w('character1'):onClick({x = 0, y = 0})
      when(function() return g_game.isOnline() and w('gameScreen'):isVisible() end, function() later(ready, 1000) end)
    end)
  end, 500)
end
EOF
  (cd "$dir" && exec "$CLIENT" "--user-dir=$dir/user" >"$dir/client.log" 2>&1) &
  local pid=$!
  PIDS+=("$pid")
  for _ in $(seq 1 600); do
    grep -q 'BENCH READY' "$dir/client.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q 'BENCH READY' "$dir/client.log"; then
    echo "$screen: the screen was not reached; the client's log:" >&2
    tail -n 30 "$dir/client.log" >&2
    return 1
  fi
  local before after
  before="$(cpu_ticks "$pid")"
  sleep "$MEASURE"
  after="$(cpu_ticks "$pid")"
  local rates
  rates="$(grep 'BENCH RATES' "$dir/client.log" | tail -n 1 | sed 's/^.*BENCH RATES //')"
  awk -v s="$screen" -v t="$((after - before))" -v hz="$TICKS" -v sec="$MEASURE" -v r="$rates" \
    'BEGIN { printf "%-12s %5.1f %% of one core over %d s (%s)\n", s, 100 * t / hz / sec, sec, r }'
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

echo "CPU of $CLIENT on Xvfb $DISPLAY (software GL), $(nproc) cores"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for screen in ${BENCH_SCREENS:-start start-still game}; do
  measure "$screen"
done
