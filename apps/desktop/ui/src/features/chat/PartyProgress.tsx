import type { PartyTrack } from '../../bridge/records.gen';
import { formatDuration } from '../../components/format';
import { usePlayerPosition, usePlayerSelect } from '../../stores/player';
import { progressPercent } from './lines';

/**
 * The current entry's progress. The native side keeps the host's position lines to itself (no
 * event reaches the page while a track plays), so where this app plays the entry itself (the
 * host, or a guest that follows) its own player's position is shown; elsewhere the last one heard.
 */
export function PartyProgress({ entry, heard, playsHere }: { entry: PartyTrack; heard: number; playsHere: boolean }) {
  const local = usePlayerSelect((p) => p.currentTrack);
  const { position: localPosition } = usePlayerPosition();
  const same = playsHere && local !== null && local.title === entry.title && (local.artist ?? '') === entry.artist;
  const position = same ? localPosition : heard;
  const percent = progressPercent(position, entry.duration);
  return (
    <>
      <div className="cv-party-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}>
        <div className="cv-party-fill" style={{ width: `${percent}%` }} />
      </div>
      <div className="cv-party-times">
        <span>{formatDuration(position)}</span>
        <span>{formatDuration(entry.duration)}</span>
      </div>
    </>
  );
}
