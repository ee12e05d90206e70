-- V2: Soulseek transfer history.

CREATE TABLE transfers (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    username          TEXT    NOT NULL,
    filename          TEXT    NOT NULL,
    size_bytes        INTEGER NOT NULL DEFAULT 0,
    bytes_transferred INTEGER NOT NULL DEFAULT 0,
    speed_bps         INTEGER NOT NULL DEFAULT 0,
    state             TEXT    NOT NULL DEFAULT 'queued',
    error             TEXT,
    local_path        TEXT,
    created_at        INTEGER NOT NULL DEFAULT (unixepoch()),
    finished_at       INTEGER,
    UNIQUE(username, filename)
);

CREATE INDEX idx_transfers_state ON transfers(state);
