import { useState } from 'react';
import { call } from '../../bridge/commands';
import { ArtImage } from '../../components/ArtImage';
import { sliderKey } from '../../components/sliderKeys';
import { formatDuration } from '../../components/format';
import { LyricsPanel } from '../../components/lyrics/LyricsPanel';
import { Mark, PlayingBars } from '../../components/marks';
import type { Navigate } from '../../components/routes';
import { useAnswer } from '../../components/useAnswer';
import { usePlayer, usePlayerPosition, type PlayerStore } from '../../stores/player';
import { trackCache } from '../../stores/trackCache';
import { formatBadge, fromDownloads, nextRepeat, upNext } from './nowPlaying';
import { SeekBar } from './SeekBar';
import { useDownloadFolder } from './useDownloadFolder';
import './player.css';

export interface PlayerBarProps {
  navigate: Navigate;
  queueOpen: boolean;
  /** Opens the queue panel, or closes it when open. */
  onToggleQueue: () => void;
}

// The only parts of the bar that read the position, so a position event re-renders nothing else.
function PlayerSeek({ onSeek }: { onSeek: (secs: number) => Promise<boolean> }) {
  const { position, duration } = usePlayerPosition();
  return <SeekBar className="cv-playerbar-seek" position={position} duration={duration} onSeek={onSeek} showTimes={false} />;
}

function PlayerTime() {
  const { position, duration } = usePlayerPosition();
  const text = `${formatDuration(position)} / ${formatDuration(duration)}`;
  // Sized by its length in the monospaced font and contained, so a new second lays out this box
  // alone and not the bar and the shell around it.
  return (
    <span className="cv-playerbar-time" style={{ width: `${text.length}ch` }}>
      {text}
    </span>
  );
}

/** Shuffle, previous, play or pause, next and repeat. */
function Transport({ player, playing }: { player: PlayerStore; playing: boolean }) {
  const { shuffle, repeat } = player;
  return (
    <div className="cv-transport">
      <button
        type="button"
        className={`cv-transport-btn${shuffle ? ' is-on' : ''}`}
        aria-label="Toggle shuffle"
        aria-pressed={shuffle}
        data-tip="Shuffle — play the queue in random order"
        onClick={() => void player.setShuffle(!shuffle)}
      >
        <Mark name="shuffle" />
      </button>
      <button type="button" className="cv-transport-btn" aria-label="Previous track" data-tip="Previous track" onClick={() => void player.previous()}>
        <Mark name="previous" />
      </button>
      <button
        type="button"
        className="cv-transport-btn cv-play-btn"
        aria-label={playing ? 'Pause' : 'Play'}
        data-tip={playing ? 'Pause' : 'Play'}
        onClick={() => void player.toggle()}
      >
        <Mark name={playing ? 'pause' : 'play'} size={20} />
      </button>
      <button type="button" className="cv-transport-btn" aria-label="Next track" data-tip="Next track" onClick={() => void player.next()}>
        <Mark name="next" />
      </button>
      <button
        type="button"
        className={`cv-transport-btn${repeat !== 'off' ? ' is-on' : ''}`}
        aria-label="Toggle repeat"
        data-tip="Repeat: off / all / one"
        onClick={() => void player.setRepeat(nextRepeat(repeat))}
      >
        <Mark name="repeat" />
        {repeat === 'one' && <span className="cv-repeat-one">1</span>}
      </button>
    </div>
  );
}

/** Mute and the volume slider, with the volume in words. */
function Volume({ player }: { player: PlayerStore }) {
  const { muted } = player;
  const percent = muted ? 0 : Math.round(player.volume * 100);
  return (
    <>
      <button
        type="button"
        className="cv-icon-btn"
        aria-label={muted ? 'Unmute' : 'Mute'}
        data-tip={muted ? 'Unmute (restores your last volume)' : 'Mute'}
        onClick={() => void player.toggleMute()}
      >
        <Mark name={muted ? 'muted' : 'speaker'} />
      </button>
      <input
        type="range"
        className="cv-range"
        min={0}
        max={100}
        step={1}
        aria-label="Volume"
        aria-valuetext={`${percent}%`}
        value={percent}
        onChange={(e) => void player.setVolume(Number(e.target.value) / 100)}
        // The slider's own keys, so they move it as the seek bar's move it (the native ones differ).
        onKeyDown={(e) => {
          const next = sliderKey(e, percent, { min: 0, max: 100, step: 1, page: 10 });
          if (next === null) return;
          e.preventDefault();
          void player.setVolume(next / 100);
        }}
      />
      <span className="cv-vol-pct">{percent}%</span>
    </>
  );
}

export function PlayerBar({ navigate, queueOpen, onToggleQueue }: PlayerBarProps) {
  const player = usePlayer();
  const folder = useDownloadFolder();
  const [lyricsOpen, setLyricsOpen] = useState(false);
  const [lastfm, setLastfm] = useState(false);
  const { currentTrack: entry, state } = player;

  // Re-read on every state change so a sign-in elsewhere shows up.
  useAnswer(state, () => call('lastfm_status'), (s) => setLastfm(s.connected));

  const record = entry ? trackCache.get(entry.id) : undefined;
  const soulseek = entry ? fromDownloads(folder, record, entry) : false;
  const next = upNext(player.snapshot);
  const playing = state === 'playing';
  const title = entry?.title ?? '';

  const artistLine = !entry ? 'Pick something from your library' : entry.artist === null ? 'Unknown artist' : entry.artist;

  return (
    <footer className="cv-playerbar" aria-label="Player">
      <PlayerSeek onSeek={player.seek} />
      <div className="cv-playerbar-left">
        <ArtImage path={record?.art_path} alt={title} className="cv-playerbar-art" />
        <div className="cv-playerbar-now">
          <div className="cv-playerbar-title" title={title}>
            {playing && <PlayingBars bars={4} />}
            <span className="cv-playerbar-title-text">{entry ? title : 'Nothing playing'}</span>
            {record && <span className="cv-playerbar-format">{formatBadge(record)}</span>}
          </div>
          <div className="cv-playerbar-artist">
            {artistLine && <span>{artistLine}</span>}
            {soulseek && (
              <span className="cv-source-badge" title="Downloaded from Soulseek">
                <Mark name="down" size={10} /> Soulseek
              </span>
            )}
            {lastfm && (
              <span className="cv-source-badge cv-lastfm-badge" title="Scrobbling to Last.fm">
                Last.fm
              </span>
            )}
          </div>
          {next && (
            <div className="cv-playerbar-next" title={next.title ?? undefined}>
              Next: {next.title ?? '—'} · {next.artist ?? 'Unknown artist'}
            </div>
          )}
        </div>
      </div>
      <div className="cv-playerbar-center">
        <Transport player={player} playing={playing} />
      </div>
      <div className="cv-playerbar-right">
        <PlayerTime />
        {entry && (
          <button
            type="button"
            className="cv-icon-btn"
            aria-label="Find on Soulseek"
            data-tip="Search this track on Soulseek"
            onClick={() => navigate({ name: 'soulseek', query: `${entry.artist ?? ''} ${entry.title ?? ''}`.trim() })}
          >
            <Mark name="search" />
          </button>
        )}
        <button type="button" className="cv-icon-btn" aria-label="Show lyrics" data-tip="Show lyrics" aria-expanded={lyricsOpen} onClick={() => setLyricsOpen((o) => !o)}>
          <Mark name="lyrics" />
        </button>
        <Volume player={player} />
        <button
          type="button"
          className="cv-icon-btn"
          aria-label="Stop playback"
          data-tip="Stop playback and clear the queue"
          onClick={() => void player.stop()}
        >
          <Mark name="stop" />
        </button>
        <button type="button" className="cv-icon-btn" aria-label="Show queue" data-tip="Queue" aria-expanded={queueOpen} onClick={onToggleQueue}>
          <Mark name="queue" />
        </button>
      </div>
      {lyricsOpen && <LyricsPanel entry={entry} onClose={() => setLyricsOpen(false)} />}
    </footer>
  );
}
