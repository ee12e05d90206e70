# Sourced by the window benchmarks that run on a generated library. Takes the script's own
# arguments ([corvane binary] [output folder]) and a prefix for the temporary folder; sets
# `here`, `binary`, `out` and `tracks` (CV_BENCH_TRACKS, 100,000 by default) and writes the
# library into "$out/seed" with its files' folders under "$out/music".
# Without an output folder the run works in a temporary one and removes it afterwards.
ui_library() {
  local prefix=$1
  shift
  binary=$(realpath "${1:-$here/../build/bin/corvane}")
  if [ $# -ge 2 ]; then
    out=$(realpath -m "$2")
  else
    out=$(mktemp -d -t "$prefix-XXXXXX")
    trap 'rm -rf "$out"' EXIT
  fi
  tracks=${CV_BENCH_TRACKS:-100000}
  mkdir -p "$out"
  rm -rf "$out/seed" "$out/music"
  "$(dirname "$binary")/corvane-make-library" "$out/seed" "$out/music" "$tracks"
}
