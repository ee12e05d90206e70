#!/usr/bin/env bash
# The layout rules of the tree, checked on its sources:
#  - a folder's *_commands.hpp is for the command table only;
#  - commands/ is routing: only the table includes subsystem headers;
#  - host/ stands on nothing of the application above it;
#  - only shell/ includes GTK or WebKit;
#  - the player library knows nothing of the database.
set -uo pipefail
root=${1:?source root}
src=$root/apps/desktop/src
status=0
complain() { echo "layout: $*"; status=1; }

# Lines '<file>:<included path>' for every quoted include under a folder.
includes() { grep -rHo '#include "[^"]*"' "$@" 2>/dev/null | sed 's/#include "\(.*\)"$/\1/'; }

while IFS=: read -r file inc; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  [[ $inc == */*_commands.hpp ]] || continue
  [[ ${inc%%/*} == "$folder" || $rel == commands/command_table.cpp ]] && continue
  complain "$rel includes $inc (command headers are for the command table)"
done < <(includes "$src")

while IFS=: read -r file inc; do
  rel=${file#"$src"/}
  [[ $rel == commands/command_table.cpp ]] && continue
  case ${inc%%/*} in
    commands|host|app|state|cv) ;;
    *) complain "$rel includes $inc (routing reaches subsystems through the table only)" ;;
  esac
done < <(includes "$src/commands")

while IFS=: read -r file inc; do
  case ${inc%%/*} in
    host|cv) ;;
    *) complain "${file#"$src"/} includes $inc (the host layer stands on nothing above it)" ;;
  esac
done < <(includes "$src/host")

while IFS= read -r file; do
  complain "${file#"$root"/} includes GTK or WebKit (only the shell does)"
done < <(grep -rlE '#include <(gtk|gdk|glib|webkit|webkit2|JavaScriptCore)/' \
  "$src" "$root/libs" "$root/tools" | grep -v "^$src/shell/")

while IFS= read -r file; do
  complain "${file#"$root"/} includes the database library"
done < <(grep -rl '#include "cv/core/' "$root/libs/cv-player")

exit $status
