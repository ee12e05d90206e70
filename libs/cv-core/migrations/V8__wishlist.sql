-- V8: Soulseek wishlist entries with match criteria.

CREATE TABLE wishlist (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    title         TEXT NOT NULL,
    artist        TEXT,
    min_bitrate   INTEGER,           -- kbps; NULL = any
    lossless_only INTEGER NOT NULL DEFAULT 0,
    min_size      INTEGER,           -- bytes; NULL = any
    max_size      INTEGER,
    enabled       INTEGER NOT NULL DEFAULT 1,
    last_checked  INTEGER,
    last_hit      INTEGER,
    created_at    INTEGER NOT NULL DEFAULT (unixepoch())
);
