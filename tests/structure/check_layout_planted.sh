#!/usr/bin/env bash
# The layout check catches what it is for: a copy of the tree passes, and the same copy
# with one planted include fails with the rule's complaint.
set -uo pipefail
root=${1:?source root}
check=$(dirname "$0")/check_layout.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/apps/desktop"
  cp -r "$root/libs" "$work/tree/libs"
  cp -r "$root/apps/desktop/src" "$work/tree/apps/desktop/src"
  cp "$root/apps/desktop/CMakeLists.txt" "$work/tree/apps/desktop/"
  mkdir -p "$work/tree/tools"
}

# plant <file under the copy> <included path, or <header> for a system one> <expected complaint>
plant() {
  fresh_copy
  if [[ $2 == "<"* ]]; then
    printf '#include %s\n' "$2" >"$work/tree/$1"
  else
    printf '#include "%s"\n' "$2" >"$work/tree/$1"
  fi
  local out
  out=$(bash "$check" "$work/tree" 2>&1)
  if [[ $? -eq 0 || $out != *"$3"* ]]; then
    echo "planted $2 in $1: expected \"$3\", got: $out"
    status=1
  fi
}

fresh_copy
if ! out=$(bash "$check" "$work/tree" 2>&1); then
  echo "the unplanted copy fails: $out"
  exit 1
fi

plant libs/cv-core/src/db/planted.cpp wire/library_json.hpp \
  "libs/cv-core/src/db/planted.cpp includes wire/library_json.hpp (a library knows nothing of the page"
plant libs/cv-player/include/cv/player/planted.hpp wire/player_json.hpp \
  "includes wire/player_json.hpp (a library knows nothing of the page"
plant apps/desktop/src/wire/planted.cpp state/app_state.hpp \
  "wire/planted.cpp includes state/app_state.hpp (wire stands on the libraries alone)"
plant libs/cv-player/src/engine/planted.cpp "<libavcodec/avcodec.h>" \
  "libs/cv-player/src/engine/planted.cpp includes FFmpeg (only libs/cv-ffmpeg does)"
plant libs/cv-core/src/library/planted.cpp cv/player/engine/engine.hpp \
  "libs/cv-core/src/library/planted.cpp includes the player library"

exit $status
