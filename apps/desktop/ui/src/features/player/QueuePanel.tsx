import { useRef } from 'react';
import { ArtImage } from '../../components/ArtImage';
import { formatDuration } from '../../components/format';
import { Mark, PlayingBars } from '../../components/marks';
import { useEscape } from '../../components/useEscape';
import { useGridKeys } from '../../components/useGridKeys';
import { usePlayerSelect } from '../../stores/player';
import { trackCache } from '../../stores/trackCache';
import { fromDownloads } from './nowPlaying';
import { useDownloadFolder } from './useDownloadFolder';
import './player.css';

// An entry's height: its 36 px cover and the padding around it.
const ENTRY_HEIGHT = 48;

export function QueuePanel({ open, onClose }: { open: boolean; onClose: () => void }) {
  if (!open) return null;
  return <QueueOpen onClose={onClose} />;
}

function QueueOpen({ onClose }: { onClose: () => void }) {
  const queueClear = usePlayerSelect((p) => p.queueClear);
  const playAtQueueIndex = usePlayerSelect((p) => p.playAtQueueIndex);
  const queueMove = usePlayerSelect((p) => p.queueMove);
  const queueRemoveAt = usePlayerSelect((p) => p.queueRemoveAt);
  const folder = useDownloadFolder();
  const queue = usePlayerSelect((p) => p.queue);
  const currentTrack = usePlayerSelect((p) => p.currentTrack);
  const state = usePlayerSelect((p) => p.state);
  const last = queue.length - 1;
  const list = useRef<HTMLDivElement>(null);
  // The list is one tab stop, as the track tables are; Enter plays the entry.
  const keys = useGridKeys({ body: list, count: queue.length, rowHeight: ENTRY_HEIGHT, onEnter: (i) => void playAtQueueIndex(i) });
  useEscape(true, onClose);

  return (
    <div className="cv-queue-root">
      <div className="cv-queue-backdrop" onClick={onClose} />
      <aside className="cv-queue" role="dialog" aria-label="Play queue">
        <div className="cv-queue-header">
          <span className="cv-queue-title">
            <Mark name="queue" /> Queue
          </span>
          <span className="cv-queue-count">
            {queue.length} track{queue.length === 1 ? '' : 's'}
          </span>
          {queue.length > 0 && (
            <button type="button" className="cv-btn cv-btn-ghost cv-btn-small" onClick={() => void queueClear()}>
              Clear
            </button>
          )}
          <button type="button" className="cv-icon-btn" aria-label="Close queue" onClick={onClose}>
            <Mark name="close" />
          </button>
        </div>
        {queue.length === 0 ? (
          <div className="cv-queue-list">
            <div className="cv-queue-empty">The queue is empty — play something first.</div>
          </div>
        ) : (
          <div ref={list} className="cv-queue-list" role="grid" aria-label="Queue" onKeyDown={keys.onKeyDown} onFocus={keys.onFocus}>
            {queue.map((entry, i) => {
              const record = trackCache.get(entry.id);
              const current = currentTrack !== null && entry.id === currentTrack.id;
              return (
                <div key={i} role="row" {...keys.rowProps(i)} className={`cv-queue-item${current ? ' is-current' : ''}`}>
                  <div role="gridcell" className="cv-queue-cell">
                    <button type="button" className="cv-queue-item-main" onClick={() => void playAtQueueIndex(i)}>
                      <span className="cv-queue-idx">{current ? <PlayingBars still={state !== 'playing'} /> : i + 1}</span>
                      <ArtImage path={record?.art_path} alt={entry.title ?? ''} className="cv-queue-art" />
                      <span className="cv-queue-main">
                        <span className="cv-queue-item-title">
                          {entry.title ?? 'Unknown title'}
                          {fromDownloads(folder, record, entry) && (
                            <span className="cv-source-badge" title="Downloaded from Soulseek">
                              Soulseek
                            </span>
                          )}
                        </span>
                        <span className="cv-queue-item-artist">{entry.artist ?? 'Unknown artist'}</span>
                      </span>
                      <span className="cv-queue-dur">{formatDuration(entry.duration ?? 0)}</span>
                    </button>
                  </div>
                  <span role="gridcell" className="cv-queue-item-actions">
                    <button type="button" className="cv-icon-btn" aria-label="Move up" title="Move up" disabled={i === 0} onClick={() => void queueMove(i, i - 1)}>
                      <Mark name="up" />
                    </button>
                    <button type="button" className="cv-icon-btn" aria-label="Move down" title="Move down" disabled={i === last} onClick={() => void queueMove(i, i + 1)}>
                      <Mark name="chevronDown" />
                    </button>
                    <button type="button" className="cv-icon-btn cv-icon-danger" aria-label="Remove from queue" title="Remove" onClick={() => void queueRemoveAt(i)}>
                      <Mark name="close" />
                    </button>
                  </span>
                </div>
              );
            })}
          </div>
        )}
      </aside>
    </div>
  );
}
