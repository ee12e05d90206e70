#!/usr/bin/env bash
# CPU of the web view while a track plays in the Songs view of a generated library (1,200
# tracks unless CV_BENCH_TRACKS says otherwise; the goal is set at 100,000).
# Generates the library with ffmpeg, starts the app under Xvfb through the end-to-end runner,
# and prints the web process's share of one core over 10 s of playback (and, for comparison,
# 10 s paused). Needs Xvfb, WebKitWebDriver, node and ffmpeg.
# usage: bench/ui_playback_cpu.sh [corvane binary] [output folder]
# Without an output folder the run works in a temporary one and removes it afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:-$here/../build/bin/corvane}")
if [ $# -ge 2 ]; then
  out=$(realpath -m "$2")
else
  out=$(mktemp -d -t cv-ui-cpu-XXXXXX)
  trap 'rm -rf "$out"' EXIT
fi
tracks=${CV_BENCH_TRACKS:-1200}
mkdir -p "$out"
music="$out/music"
rm -rf "$music"
mkdir -p "$music"

# One short mono tone, then remuxed copies that differ only in their tags: far quicker
# than encoding each file, and small on disk.
seed="$out/seed.mp3"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=30" -ac 1 -b:a 32k -y "$seed"
seq 0 $((tracks - 1)) | xargs -P "$(nproc)" -I{} sh -c '
  i=$1; artist=$((i % 40)); album=$((i % 120))
  dir="$2/Artist $artist/Album $album"
  mkdir -p "$dir"
  ffmpeg -loglevel error -i "$3" -c copy -metadata title="Song $i" -metadata artist="Artist $artist" \
    -metadata album_artist="Artist $artist" -metadata album="Album $album" -metadata track=$((i / 120 + 1)) \
    -metadata genre=Ambient -metadata date=2020 -y "$dir/$i.mp3"' _ {} "$music" "$seed"

export CV_BENCH_TRACKS=$tracks
export CORVANE_AUDIO_OUTPUT=null CORVANE_LRCLIB_URL=http://127.0.0.1:9
export CORVANE_HARNESS_DIALOGS="{\"open\":[\"$music\"]}"
"$here/../tests/e2e/run-e2e.sh" "$here/ui_playback_cpu.mjs" "$binary" "$out"
