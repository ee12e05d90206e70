#!/usr/bin/env bash
# CPU of the web view while a track plays in the Songs view of a 100,000-track library
# (CV_BENCH_TRACKS sets another size). The library is written straight into the database by
# corvane-make-library; the rows the Songs view shows first get real audio files (a short
# generated tone), so the first row plays while the list holds every row. Starts the app
# under Xvfb through the end-to-end runner and prints the web process's share of one core
# over 10 s of playback beside its goal (and, for comparison, 10 s paused).
# Needs Xvfb, WebKitWebDriver, node, python3 and ffmpeg.
# usage: bench/ui_playback_cpu.sh [corvane binary] [output folder]
# Without an output folder the run works in a temporary one and removes it afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/ui_library.sh"
ui_library cv-ui-cpu "$@"

# The first rows in the library's title order are the ones Songs shows on top.
tone="$out/tone.flac"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=120" -ac 1 -ar 22050 -y "$tone"
python3 - "$out/seed/library.db" <<'EOF2' | while IFS= read -r path; do cp "$tone" "$path"; done
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for (path,) in db.execute("SELECT path FROM tracks ORDER BY title, artist LIMIT 3"):
    print(path)
EOF2

export CORVANE_AUDIO_OUTPUT=null CORVANE_LRCLIB_URL=http://127.0.0.1:9
"$here/../tests/e2e/run-e2e.sh" "$here/ui_playback_cpu.mjs" "$binary" "$out" "$out/seed/library.db" "$out/music" "$tracks"
