#!/usr/bin/env bash
# Runs one end-to-end script against the real app: starts Xvfb and WebKitWebDriver,
# runs the script, and stops both again whatever happens. Nothing the run started survives
# it: every process of the run carries a mark in its environment, so the clean-up also finds
# those that left the process tree (a child whose parent died is handed to init).
# usage: run-e2e.sh <script.mjs> <corvane binary> <output folder> [extra args for the script]
set -euo pipefail

# Web services the script fakes itself listen on a socket bound here, before anything else
# starts, and held open to the script as the fd CORVANE_E2E_SERVICES_FD: no other run can take
# its port in between. The app's base-URL variables named in CORVANE_E2E_SERVICES
# (e.g. "CORVANE_MUSICBRAINZ_URL") point there; CORVANE_E2E_SERVICES_PORT tells the port.
if [ -n "${CORVANE_E2E_SERVICES:-}" ] && [ "${CORVANE_E2E_SERVICES_FD:-}" != 3 ]; then
  exec python3 -c '
import os, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
os.dup2(s.fileno(), 3)
port = str(s.getsockname()[1])
os.environ.update(CORVANE_E2E_SERVICES_FD="3", CORVANE_E2E_SERVICES_PORT=port)
for var in os.environ["CORVANE_E2E_SERVICES"].split():
    os.environ[var] = "http://127.0.0.1:" + port
os.execvp(sys.argv[1], sys.argv[1:])' "$BASH" "$0" "$@"
fi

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

# A display of our own: Xvfb takes the first free number itself, under the X server's own lock,
# and writes it to fd 3 once it accepts clients, so runs side by side never race for one.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$out/xvfb.log" 2>&1 &
pids+=($!)
if ! read -r -t 120 display <"$work/display" || [ -z "$display" ]; then
  echo "run-e2e: Xvfb gave no display" >&2
  cat "$out/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

# A private home so the run never touches the user's library or settings.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export CORVANE_AUTOMATION=1 NO_AT_BRIDGE=1 GTK_A11Y=none NO_COLOR=1
export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1
export TZ=UTC

# Waits until process $1 listens on 127.0.0.1:$2 (status 0) or has ended (status 1).
listens_or_ends() {
  python3 - "$1" "$2" <<'EOF2'
import os, sys, time

pid, port = sys.argv[1], int(sys.argv[2])
local = "0100007F:%04X" % port

def ended():
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True

def listens():
    with open("/proc/net/tcp") as f:
        sockets = {f"socket:[{c[9]}]" for c in (l.split() for l in f.readlines()[1:])
                   if c[1] == local and c[3] == "0A"}
    try:
        return any(os.readlink(f"/proc/{pid}/fd/{fd}") in sockets for fd in os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return False

while not listens():
    if ended():
        sys.exit(1)
    time.sleep(0.05)
EOF2
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# WebKitWebDriver takes a port number, not a socket, and a port free a moment ago may be another
# run's by the time the driver binds it: a driver that could not listen is started again on
# another port, and only one that listens itself is taken (another's listener answers too).
port=
: >"$out/webdriver.log"
for _ in 1 2 3 4 5; do
  candidate=$(free_port)
  WebKitWebDriver --host=127.0.0.1 --port="$candidate" 3>&- >>"$out/webdriver.log" 2>&1 &
  driver=$!
  if listens_or_ends "$driver" "$candidate"; then
    pids+=("$driver")
    port=$candidate
    break
  fi
  wait "$driver" || true
done
if [ -z "$port" ]; then
  echo "run-e2e: WebKitWebDriver found no port to listen on" >&2
  cat "$out/webdriver.log" >&2
  exit 1
fi

# In the background, so that a signal to this shell is handled at once rather than after
# the script ends.
node "$script" "http://127.0.0.1:$port" "$binary" "$out" "$@" &
pids+=($!)
wait "$!"
