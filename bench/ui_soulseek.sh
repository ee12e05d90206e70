#!/usr/bin/env bash
# The Soulseek view in the real window under Xvfb, against the fake daemon: 5,000 search
# results from the click to the rows painted (beside 4 results), and the web process's CPU
# share with 5,000 running downloads listed (beside 5). Needs Xvfb, WebKitWebDriver, node and
# ffmpeg, and a build with the fake daemon (tests enabled).
# usage: bench/ui_soulseek.sh [build folder] [output folder]
# Without an output folder the run works in a temporary one and removes it afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
if [ $# -ge 2 ]; then
  out=$(realpath -m "$2")
else
  out=$(mktemp -d -t cv-ui-slsk-XXXXXX)
  trap 'rm -rf "$out"' EXIT
fi
fake=$(find "$build" -type f -name fake-slskd -perm -u+x | head -n 1)
[ -n "$fake" ] || { echo "no fake-slskd under $build: build with tests" >&2; exit 2; }
mkdir -p "$out/music"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=3" -metadata title=Seed -y "$out/music/seed.mp3"

export CORVANE_AUDIO_OUTPUT=null CORVANE_LRCLIB_URL=http://127.0.0.1:9
export FAKE_SLSKD_LOG="$out/fake-slskd.log"
export CORVANE_HARNESS_DIALOGS="{\"open\":[\"$out/music\"]}"
"$here/../tests/e2e/run-e2e.sh" "$here/ui_soulseek.mjs" "$build/bin/corvane" "$out" "$fake"
