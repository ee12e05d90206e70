-- V11: the daemon's chat events already taken in. The daemon keeps its event log across its
-- restarts and the server delivers an unacknowledged private message again at each login,
-- so each event (kind 'event', by its id) and each private message (kind 'message', by its
-- sender and server id) is remembered with its time (Unix milliseconds) until it is too old
-- to come back as new.

CREATE TABLE chat_events_taken (
    kind TEXT    NOT NULL,
    key  TEXT    NOT NULL,
    at   INTEGER NOT NULL,
    PRIMARY KEY (kind, key)
) WITHOUT ROWID;

CREATE INDEX idx_chat_events_taken_at ON chat_events_taken(kind, at);
