-- V7: per-track volume identity + unavailable flag for unmounted drives.

ALTER TABLE tracks ADD COLUMN device_id TEXT;
ALTER TABLE tracks ADD COLUMN unavailable INTEGER NOT NULL DEFAULT 0;

CREATE INDEX idx_tracks_unavailable ON tracks(unavailable);
