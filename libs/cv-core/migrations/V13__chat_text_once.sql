-- V13: a chat line's text is kept once. The table's unique constraint and the dedupe index
-- each held a copy of it; a repeat (the same line in the same second) is now found through
-- the time index and compared in full when a line is stored.

CREATE TABLE chat_messages_once (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    kind     TEXT    NOT NULL, -- room | private_in | private_out | system
    room     TEXT,
    peer     TEXT,
    username TEXT    NOT NULL,
    text     TEXT    NOT NULL,
    ts       INTEGER NOT NULL
);

INSERT INTO chat_messages_once (id, kind, room, peer, username, text, ts)
    SELECT id, kind, room, peer, username, text, ts FROM chat_messages;

-- The ids handed out go on from where they stood, past lines deleted since.
DELETE FROM sqlite_sequence WHERE name = 'chat_messages_once';
INSERT INTO sqlite_sequence (name, seq)
    SELECT 'chat_messages_once', seq FROM sqlite_sequence WHERE name = 'chat_messages';

DROP TABLE chat_messages;
ALTER TABLE chat_messages_once RENAME TO chat_messages;

CREATE INDEX idx_chat_room ON chat_messages(room, ts);
CREATE INDEX idx_chat_peer ON chat_messages(peer, ts);
CREATE INDEX idx_chat_ts ON chat_messages(ts);
