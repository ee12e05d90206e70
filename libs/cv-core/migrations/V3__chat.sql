-- V3: chat history (rooms + private messages) and per-room NP auto-share.

CREATE TABLE chat_messages (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    kind     TEXT    NOT NULL, -- room | private_in | private_out | system
    room     TEXT,
    peer     TEXT,
    username TEXT    NOT NULL,
    text     TEXT    NOT NULL,
    ts       INTEGER NOT NULL,
    UNIQUE(kind, room, peer, username, text, ts)
);

CREATE INDEX idx_chat_room ON chat_messages(room, ts);
CREATE INDEX idx_chat_peer ON chat_messages(peer, ts);

-- Rooms that auto-share "now playing" while joined.
CREATE TABLE room_auto_share (
    room TEXT PRIMARY KEY
);
