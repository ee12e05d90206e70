#!/usr/bin/env bash
# Start-up time of the window on a 100,000-track library beside its floor, a bare WebKitGTK
# page (corvane-bare-page): from the process start to the bare page's first paint, and to the
# app's first paint and its home view showing the library, in interleaved rounds on the same
# display and driver; medians, spread and the ratio to the floor beside its goal. The library is
# written straight into the database by corvane-make-library (no audio files); both run
# under Xvfb through the end-to-end runner. Needs Xvfb, WebKitWebDriver and node.
# usage: bench/ui_startup.sh [corvane binary] [output folder]
# CV_BENCH_TRACKS sets the library size, CV_BENCH_RUNS the number of rounds (default 7).
# CV_BENCH_INDEXES=absent drops the performance indexes (and the statistics) from the library,
# so that every run is the first open of an unindexed library and builds them.
# Without an output folder the run works in a temporary one and removes it afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/ui_library.sh"
ui_library cv-ui-startup "$@"
runs=${CV_BENCH_RUNS:-7}
if [ "${CV_BENCH_INDEXES:-built}" = absent ]; then
  python3 - "$out/seed/library.db" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
names = [r[0] for r in db.execute("SELECT name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'idx_perf_%'")]
for name in names:
    db.execute(f"DROP INDEX {name}")
db.execute("DROP TABLE IF EXISTS sqlite_stat1")
db.commit()
db.execute("VACUUM")
db.close()
print(f"dropped {len(names)} performance indexes")
EOF
fi

export CORVANE_AUDIO_OUTPUT=null CORVANE_LRCLIB_URL=http://127.0.0.1:9
"$here/../tests/e2e/run-e2e.sh" "$here/ui_startup.mjs" "$binary" "$out" "$out/seed/library.db" "$out/music" "$tracks" "$(dirname "$binary")/corvane-bare-page" "$runs"
