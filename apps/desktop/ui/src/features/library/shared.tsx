import { useCallback } from 'react';
import type { Track } from '../../bridge/records';
import { Mark } from '../../components/marks';
import type { Navigate, Route } from '../../components/routes';
import { usePlayer } from '../../stores/player';

export interface ViewProps {
  navigate: Navigate;
}

/** The table inputs every library view shares: the current id and a play-from-here over the view's list. */
export function usePlayList(tracks: Track[]) {
  const player = usePlayer();
  const onPlay = useCallback((position: number) => void player.playQueue(tracks.map((t) => t.id), position), [player, tracks]);
  return { currentTrackId: player.currentTrack?.id ?? null, onPlay };
}

export function BackButton({ label, to, navigate }: { label: string; to: Route; navigate: Navigate }) {
  return (
    <button type="button" className="cv-detail-back" onClick={() => navigate(to)}>
      <Mark name="chevronLeft" size={14} /> {label}
    </button>
  );
}

export function Tabs<K extends string>({ tabs, active, onChange }: { tabs: [K, string][]; active: K; onChange: (k: K) => void }) {
  return (
    <div className="cv-slsk-tabs" role="tablist">
      {tabs.map(([key, label]) => (
        <button key={key} type="button" role="tab" aria-selected={key === active} className={`cv-slsk-tab-btn${key === active ? ' is-active' : ''}`} onClick={() => onChange(key)}>
          {label}
        </button>
      ))}
    </div>
  );
}

export const emptyIcon = (name: 'disc' | 'user' | 'music' | 'grid' | 'play') => <Mark name={name} size={32} />;
