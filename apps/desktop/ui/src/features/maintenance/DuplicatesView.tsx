import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { DuplicateGroup, Track } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { formatCount, formatSize } from '../../components/format';
import { Mark } from '../../components/marks';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { useToast } from '../../stores/toasts';

const LOSSLESS = new Set(['FLAC', 'WAV', 'AIFF', 'APE', 'WV', 'ALAC']);

export const isLossless = (format: string | null | undefined) => LOSSLESS.has((format ?? '').toUpperCase());

/** Lossless first, then bitrate, then size in megabytes (capped, so a huge file cannot outweigh the format). */
export function qualityScore(track: Track): number {
  return (isLossless(track.format) ? 1000 : 0) + (track.bitrate_kbps ?? 0) + Math.min(track.file_size / 1_000_000, 500);
}

/** Position of the first row with the highest score. */
export function bestRow(tracks: Track[]): number {
  let best = 0;
  for (let i = 1; i < tracks.length; i++) if (qualityScore(tracks[i]) > qualityScore(tracks[best])) best = i;
  return best;
}

export function DuplicatesView() {
  const version = useLibrarySelect((l) => l.version);
  const [groups, setGroups] = useState<DuplicateGroup[] | null>(null);

  useAnswer(version, () => call('duplicates'), setGroups, { onError: () => setGroups([]) });

  if (groups === null) return <div className="cv-view cv-dupe-wait">Scanning for duplicates…</div>;
  if (groups.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState icon={<Mark name="music" size={32} />} title="No duplicates found" subtitle="No two tracks share the same title, artist, and album." />
      </div>
    );
  }
  const extra = groups.reduce((sum, g) => sum + g.tracks.length - 1, 0);
  return (
    <div className="cv-view">
      <p className="cv-dupe-hint">
        {formatCount(groups.length, 'group')} · {formatCount(extra, 'extra copy')} — pick the keeper per group (best quality is preselected) and remove the rest{' '}
        <em>from the library</em>. Files stay on disk.
      </p>
      {groups.map((g) => (
        <DuplicateGroupCard key={g.tracks[0]?.id} group={g} />
      ))}
    </div>
  );
}

export function DuplicateGroupCard({ group }: { group: DuplicateGroup }) {
  const refreshAll = useLibrarySelect((l) => l.refreshAll);
  const toast = useToast();
  const { tracks } = group;
  const best = bestRow(tracks);
  // Held by id: a reload that reorders or adds copies must not silently move the choice to another file.
  const [keeperId, setKeeperId] = useState<number | undefined>(tracks[best]?.id);
  const [busy, setBusy] = useState(false);
  const keeper = tracks.some((t) => t.id === keeperId) ? keeperId : tracks[best]?.id;
  const others = tracks.length - 1;
  const radioGroup = `keeper-${tracks[0]?.id}`;

  const remove = async () => {
    const ids = tracks.filter((t) => t.id !== keeper).map((t) => t.id);
    if (ids.length === 0) return;
    setBusy(true);
    try {
      const removed = await call('bulk_delete_from_library', { trackIds: ids });
      toast(`Removed ${removed} duplicate${removed === 1 ? '' : 's'} from the library (files kept)`, 'success');
      await refreshAll();
    } catch (e) {
      toast(errorText(e), 'error');
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="cv-dupe-card">
      <div className="cv-dupe-head">
        <div>
          <div className="cv-dupe-title">{group.title}</div>
          <div className="cv-dupe-artist">{group.artist ?? 'Unknown artist'}</div>
        </div>
        <button type="button" className="cv-btn cv-btn-small cv-btn-danger" disabled={busy} onClick={() => void remove()}>
          Remove {others} {others === 1 ? 'other' : 'others'}
        </button>
      </div>
      <table className="cv-dupe-table">
        <thead>
          <tr>
            <th className="cv-dupe-pick" />
            <th>Path</th>
            <th>Format</th>
            <th>Bitrate</th>
            <th>Size</th>
          </tr>
        </thead>
        <tbody>
          {tracks.map((t, i) => (
            <tr key={t.id} className={i === best ? 'cv-dupe-best' : undefined}>
              <td className="cv-dupe-pick">
                <input type="radio" name={radioGroup} aria-label={t.path} checked={t.id === keeper} onChange={() => setKeeperId(t.id)} />
              </td>
              <td className="cv-dupe-path" title={t.path}>
                {t.path}
              </td>
              <td>
                {t.format}
                {isLossless(t.format) && <span className="cv-lossless-badge">Lossless</span>}
              </td>
              <td>{t.bitrate_kbps ? `${t.bitrate_kbps} kbps` : '—'}</td>
              <td>{formatSize(t.file_size)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
