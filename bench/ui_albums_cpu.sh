#!/usr/bin/env bash
# Opening the Albums view of a 100,000-track library (about 10,000 albums) while a track plays
# (CV_BENCH_TRACKS sets another size): the time from the click until the cards are painted and
# the CPU settles, then the CPU of the web process and of the app process over the next 10 s,
# beside their goals. The Artists view and the Genres and Decades tabs of Browse are measured
# the same way after it. Then in Songs, Albums and Artists the pane must be filled in the first
# frame after each of a series of jumps. The library is written straight into the database by
# corvane-make-library; every album gets a cover of its own outside the music folder, as the
# cover-art cache keeps them (hard links of one generated JPEG, so each card asks for, and the
# app thumbnails, a file of its own), and the first rows in title order get real audio, so the
# first Songs row plays.
# Needs Xvfb, WebKitWebDriver, node, python3 and ffmpeg.
# usage: bench/ui_albums_cpu.sh [corvane binary] [output folder]
# Without an output folder the run works in a temporary one and removes it afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/ui_library.sh"
ui_library cv-ui-albums "$@"
rm -rf "$out/covers"
mkdir -p "$out/covers"

tone="$out/tone.flac"
cover="$out/cover.jpg"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=120" -ac 1 -ar 22050 -y "$tone"
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=600x600" -frames:v 1 -q:v 4 -y "$cover"
python3 - "$out/seed/library.db" "$out/covers" "$cover" <<'EOF2' | while IFS= read -r path; do cp "$tone" "$path"; done
import os, sqlite3, sys
db_path, covers, cover = sys.argv[1:]
db = sqlite3.connect(db_path)
# Not in the music folder: the thumbnails the app writes beside them would wake its watcher.
for (album_id,) in db.execute("SELECT id FROM albums").fetchall():
    art = os.path.join(covers, f"{album_id}.jpg")
    os.link(cover, art)
    db.execute("UPDATE albums SET art_path = ? WHERE id = ?", (art, album_id))
db.commit()
# The first rows in the library's title order are the ones Songs shows on top.
for (path,) in db.execute("SELECT path FROM tracks ORDER BY title, artist LIMIT 3"):
    print(path)
EOF2

export CORVANE_AUDIO_OUTPUT=null CORVANE_LRCLIB_URL=http://127.0.0.1:9
"$here/../tests/e2e/run-e2e.sh" "$here/ui_albums_cpu.mjs" "$binary" "$out" "$out/seed/library.db" "$out/music" "$tracks"
