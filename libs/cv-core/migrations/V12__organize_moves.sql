-- V12: the organiser's file moves in flight. Each move is recorded (and on disk) before its
-- file is touched, and its record goes in the same transaction that points the track at the
-- new place, so a start after a crash can finish or undo every move that was cut short.

CREATE TABLE organize_moves (
    id        INTEGER PRIMARY KEY AUTOINCREMENT,
    track_id  INTEGER NOT NULL,
    from_path TEXT    NOT NULL,
    to_path   TEXT    NOT NULL
);
