# Sourced by the scripts that open windows: when no X server is given (DISPLAY is
# unset), starts a private Xvfb on a free display, exports DISPLAY, waits for its
# socket, and stops it when the calling script exits.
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
