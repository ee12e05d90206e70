-- Moved marker: tracks that were moved out of the Soulseek download dir
-- stay visible in the Downloads tab's "Moved" section until cleared.
ALTER TABLE tracks ADD COLUMN moved INTEGER NOT NULL DEFAULT 0;
