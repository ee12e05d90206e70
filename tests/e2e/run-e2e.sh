#!/usr/bin/env bash
# Runs one end-to-end script against the real app: starts Xvfb and WebKitWebDriver,
# runs the script, and stops both again whatever happens. Nothing the run started survives
# it: every process of the run carries a mark in its environment, so the clean-up also finds
# those that left the process tree (a child whose parent died is handed to init).
# usage: run-e2e.sh <script.mjs> <corvane binary> <output folder> [extra args for the script]
set -euo pipefail
script=$1 binary=$2 out=$3
shift 3
mkdir -p "$out"
work=$(mktemp -d)
export CORVANE_E2E_RUN="$work"
pids=()

# Ends every process that carries this run's mark, but this shell: SIGTERM, then SIGKILL for
# what is still there after a grace, then waits until all are gone. Names what it ended.
end_run_processes() {
  python3 - "$work" "$$" <<'EOF'
import os, signal, sys, time

mark = ("CORVANE_E2E_RUN=" + sys.argv[1]).encode()
spared = {os.getpid(), int(sys.argv[2])}

def marked():
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in spared:
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if mark not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{name}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue  # ended, waiting for its parent
            with open(f"/proc/{name}/cmdline", "rb") as f:
                found[int(name)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
    return found

def signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except OSError:
            pass

def wait_gone(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        left = marked()
        if not left:
            return left
        time.sleep(0.1)
    return marked()

left = marked()
for pid, cmd in sorted(left.items()):
    print(f"run-e2e: ending {pid} left behind: {cmd}", file=sys.stderr)
signal_all(left, signal.SIGTERM)
left = wait_gone(10)
signal_all(left, signal.SIGKILL)
left = wait_gone(10)
for pid, cmd in sorted(left.items()):
    print(f"run-e2e: {pid} survived SIGKILL: {cmd}", file=sys.stderr)
sys.exit(1 if left else 0)
EOF
}

cleanup() {
  local status=$?
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  end_run_processes || status=1
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
# A run ended from outside (a time-out) cleans up too.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# A display of our own, on the first free number from 90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

# A private home so the run never touches the user's library or settings.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export CORVANE_AUTOMATION=1 NO_AT_BRIDGE=1 GTK_A11Y=none NO_COLOR=1
export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1
export TZ=UTC

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Web services the script fakes itself listen on a port of their own, given to it as
# CORVANE_E2E_SERVICES_PORT; the app's base-URL variables named in CORVANE_E2E_SERVICES
# (e.g. "CORVANE_MUSICBRAINZ_URL") point there. Set before the driver starts the app.
if [ -n "${CORVANE_E2E_SERVICES:-}" ]; then
  CORVANE_E2E_SERVICES_PORT=$(free_port)
  export CORVANE_E2E_SERVICES_PORT
  for var in $CORVANE_E2E_SERVICES; do export "$var=http://127.0.0.1:$CORVANE_E2E_SERVICES_PORT"; done
fi

port=$(free_port)
WebKitWebDriver --host=127.0.0.1 --port="$port" >"$out/webdriver.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then break; fi
  sleep 0.1
done

# In the background, so that a signal to this shell is handled at once rather than after
# the script ends.
node "$script" "http://127.0.0.1:$port" "$binary" "$out" "$@" &
pids+=($!)
wait "$!"
