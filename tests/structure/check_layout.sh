#!/usr/bin/env bash
# The layout rules of the tree, checked on its sources:
#  - the floors of apps/desktop/src, lowest first: host < state < commands (routing types)
#    < shared folders (CORVANE_SHARED in apps/desktop/CMakeLists.txt) < subsystems (every
#    other folder) < app (the wiring) < shell and the program (main.cpp, run_app.cpp). A
#    folder includes its own floor's headers and those below it, and the libraries (cv/...):
#    nothing above, no sibling subsystem; state stands on host alone; wire/ (the page's
#    records and their JSON writers) stands on the libraries alone;
#  - no library includes the application: the page's records are written in wire/ only;
#  - a folder's *_commands.hpp is for the command list (app/command_list.hpp) only;
#  - only the program (main.cpp, run_app.cpp) includes the shell;
#  - only shell/ includes GTK or WebKit;
#  - the player library knows nothing of the database;
#  - only the FFmpeg layer (libs/cv-ffmpeg) includes FFmpeg, and the library core includes
#    nothing of the player.
set -uo pipefail
root=${1:?source root}
src=$root/apps/desktop/src
status=0
complain() { echo "layout: $*"; status=1; }

# Lines '<file>:<included path>' for every quoted include under a folder.
includes() { grep -rHo '#include "[^"]*"' "$@" 2>/dev/null | sed 's/#include "\(.*\)"$/\1/'; }

read -r -a shared < <(sed -n 's/^set(CORVANE_SHARED \(.*\))$/\1/p' "$root/apps/desktop/CMakeLists.txt")
[[ ${#shared[@]} -gt 0 ]] || complain "apps/desktop/CMakeLists.txt names no shared folders (CORVANE_SHARED)"

# The floor of a top folder of src; 0 for the libraries.
floor() {
  case $1 in
    cv) echo 0 ;;
    host | wire) echo 1 ;;
    state) echo 2 ;;
    commands) echo 3 ;;
    app) echo 6 ;;
    shell | main.cpp | run_app.cpp) echo 7 ;;
    *)
      local s
      for s in "${shared[@]}"; do [[ $1 == "$s" ]] && { echo 4; return; }; done
      echo 5
      ;;
  esac
}
floor_name() {
  case $1 in
    4) echo "a shared folder" ;;
    5) echo "a subsystem" ;;
    *) echo "$2/" ;;
  esac
}

while IFS=: read -r file inc; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  target=${inc%%/*}
  [[ $inc == */* && $target != "$folder" ]] || continue
  [[ $folder == shell ]] && continue  # the shell has rules of its own below
  from=$(floor "$folder")
  to=$(floor "$target")
  if [[ $target == shell ]]; then
    [[ $rel == main.cpp || $rel == run_app.cpp ]] ||
      complain "$rel includes $inc (only the program includes the shell)"
  elif [[ $folder == wire && $to -gt 0 ]]; then
    complain "$rel includes $inc (wire stands on the libraries alone)"
  elif [[ $folder == state && $to -gt 1 ]]; then
    complain "$rel includes $inc (state stands on host alone)"
  elif ((to > from)); then
    complain "$rel includes $inc ($(floor_name "$from" "$folder") is below $(floor_name "$to" "$target"))"
  elif ((to == 5 && from == 5)); then
    complain "$rel includes $inc (a subsystem includes no sibling; share through a shared folder or a listener in app/)"
  fi
done < <(includes "$src")

while IFS=: read -r file inc; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  [[ $inc == */*_commands.hpp ]] || continue
  [[ ${inc%%/*} == "$folder" || $rel == app/command_list.hpp ]] && continue
  complain "$rel includes $inc (command headers are for the command list)"
done < <(includes "$src")

while IFS= read -r file; do
  complain "${file#"$root"/} includes GTK or WebKit (only the shell does)"
done < <(grep -rlE '#include <(gtk|gdk|glib|webkit|webkit2|JavaScriptCore)/' \
  "$src" "$root/libs" "$root/tools" | grep -v "^$src/shell/")

# The top folders of the application, which no library may include.
app_folders=" $(find "$src" -mindepth 1 -maxdepth 1 -type d -printf '%f ') "
while IFS=: read -r file inc; do
  [[ $inc == */* && $app_folders == *" ${inc%%/*} "* ]] || continue
  complain "${file#"$root"/} includes $inc (a library knows nothing of the page or the application)"
done < <(includes "$root/libs")

while IFS= read -r file; do
  complain "${file#"$root"/} includes the database library"
done < <(grep -rl '#include "cv/core/' "$root/libs/cv-player")

while IFS= read -r file; do
  complain "${file#"$root"/} includes FFmpeg (only libs/cv-ffmpeg does)"
done < <(grep -rlE '#include <lib(avcodec|avformat|avutil|avfilter|swresample|swscale)/' \
  "$src" "$root/libs" "$root/tools" | grep -v "^$root/libs/cv-ffmpeg/")

while IFS= read -r file; do
  complain "${file#"$root"/} includes the player library"
done < <(grep -rl '#include "cv/player/' "$root/libs/cv-core")

exit $status
