#pragma once
// SQLite's NOCASE collation, the same order computed faster: the built-in one folds and
// compares a byte at a time, which makes long keys with long shared beginnings (the paths
// of one folder, sorted for their index) costly; this one passes equal bytes eight at a
// time.

struct sqlite3;

namespace cv::core::db::detail {

// The built-in rule: ASCII letters folded, a NUL ends the comparison, then the shorter key
// first; a null pointer before any other.
int nocase_compare(void* unused, int n1, const void* k1, int n2, const void* k2);

// Puts it in the built-in one's place on `db`, before any statement is prepared there.
int use_fast_nocase(sqlite3* db);

}  // namespace cv::core::db::detail
