-- V4: expression unique index for chat dedupe. The V3 table constraint
-- (kind, room, peer, username, text, ts) can't dedupe rows where room or
-- peer is NULL (SQLite treats NULLs as distinct), so the events-poll dedupe
-- lives here with COALESCE.

CREATE UNIQUE INDEX IF NOT EXISTS idx_chat_dedupe ON chat_messages(
    kind,
    COALESCE(room, ''),
    COALESCE(peer, ''),
    username,
    text,
    ts
);
