#!/usr/bin/env bash
# The size check catches what it is for: a small tree of sources at the limits passes, and each
# planted file over them fails with its complaint, while the generated files and the grouping
# callbacks of the page's tests are let through.
set -uo pipefail
node=${1:?node}
check=$(dirname "$0")/check_sizes.mjs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# lines <count> <text>: that many lines of the text.
lines() { for ((i = 0; i < $1; i++)); do echo "$2"; done; }

# A C++ function of <n> lines in all, its head and its closing brace included.
cpp_function() {
  echo "int $1(int a) {"
  lines $(($2 - 3)) "  a += 1;"
  echo "  return a;"
  echo "}"
}
# A TypeScript function of <n> lines in all.
ts_function() {
  echo "export function $1(a: number): number {"
  lines $(($2 - 3)) "  a += 1;"
  echo "  return a;"
  echo "}"
}

fresh_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/libs/cv-core/src/library" "$work/tree/apps/desktop/ui/src/bridge" \
    "$work/tree/apps/desktop/src/player" "$work/tree/tests/app/commands"
  local t=$work/tree
  {
    cpp_function at_the_limit 100
    # Lambdas, blocks and a constructor's braced initialisers belong to their function.
    echo 'struct S { int a_; int b_; S() : a_{1}, b_(2) { auto f = [] { return 1; }; if (f()) { a_ = 2; } } };'
    echo 'namespace n { const char* kText = "} { not braces"; }  // }'
    echo 'struct Holder {'
    cpp_function member 100 | sed 's/^/  /'
    echo '};'
  } >"$t/libs/cv-core/src/library/fits.cpp"
  lines 700 '// a line' >"$t/libs/cv-core/src/library/full.hpp"
  {
    ts_function atTheLimit 100
    # A describe() callback only groups the tests inside it.
    echo "describe('a group', () => {"
    for k in 1 2 3; do
      echo "  it('case $k', () => {"
      lines 60 '    expect(1).toBe(1);'
      echo '  });'
    done
    echo '});'
  } >"$t/apps/desktop/ui/src/fits.test.tsx"
  # Generated files may be of any size.
  lines 800 'export type A = 1;' >"$t/apps/desktop/ui/src/bridge/records.gen.ts"
}

# plant <file under the tree> <expected complaint>: the file holds what $work/planted holds.
plant() {
  fresh_tree
  mkdir -p "$(dirname "$work/tree/$1")"
  cp "$work/planted" "$work/tree/$1"
  local out
  out=$("$node" "$check" "$work/tree" 2>&1)
  if [[ $? -eq 0 || $out != *"$2"* ]]; then
    echo "planted $1: expected \"$2\", got: $out"
    status=1
  fi
}

fresh_tree
if ! out=$("$node" "$check" "$work/tree" 2>&1); then
  echo "the unplanted tree fails: $out"
  exit 1
fi

lines 701 '// a line' >"$work/planted"
plant libs/cv-core/src/db/long.cpp "libs/cv-core/src/db/long.cpp: has 701 lines (at most 700)"
cpp_function too_long 101 >"$work/planted"
plant tests/core-db/long_test.cpp \
  "tests/core-db/long_test.cpp: too_long at line 1 has 101 lines (at most 100)"
{ echo 'TEST(Suite, Case) {'; lines 99 '  EXPECT_TRUE(true);'; echo '}'; } >"$work/planted"
plant tests/core-db/case_test.cpp "tests/core-db/case_test.cpp: TEST at line 1 has 101 lines"
{ echo 'struct T {'; cpp_function member_too_long 101 | sed 's/^/  /'; echo '};'; } >"$work/planted"
plant apps/desktop/src/player/held.hpp "member_too_long at line 2 has 101 lines"
ts_function tooLong 101 >"$work/planted"
plant apps/desktop/ui/src/long.tsx \
  "apps/desktop/ui/src/long.tsx: tooLong at line 1 has 101 lines (at most 100)"
{ echo "it('is long', () => {"; lines 99 '  expect(1).toBe(1);'; echo '});'; } >"$work/planted"
plant apps/desktop/ui/src/long.test.ts \
  "apps/desktop/ui/src/long.test.ts: (anonymous) at line 1 has 101 lines"

exit $status
