#!/usr/bin/env bash
# Every C++ source of ours is formatted as .clang-format says.
set -euo pipefail
root=${1:?source root}
clang_format=${2:-clang-format}
cd "$root"
mapfile -d '' files < <(find apps libs tools tests bench -type f \( -name '*.cpp' -o -name '*.hpp' \) \
  -not -path '*/node_modules/*' -print0)
"$clang_format" --dry-run --Werror "${files[@]}"
