import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { formatDuration } from '../../components/format';
import { sliderKey } from '../../components/sliderKeys';

// What the keys move the position by, in seconds: an arrow, and Page Up or Page Down.
export const SEEK_STEP = 5;
export const SEEK_PAGE = 30;

export interface SeekBarProps {
  position: number;
  duration: number;
  /** Seeks; a promise that answers false says the seek failed. */
  onSeek: (secs: number) => void | Promise<boolean | void>;
  className?: string;
  /** The position and duration texts under the track; the player bar shows its own. */
  showTimes?: boolean;
}

export function SeekBar({ position, duration, onSeek, className, showTimes = true }: SeekBarProps) {
  const usable = duration > 0 ? duration : 0;
  const [drag, setDrag] = useState<number | null>(null);
  const dragging = useRef(false);
  const dragValue = useRef<number | null>(null);
  const track = useRef<HTMLDivElement>(null);
  // A key's position stands until the player reports one after the key's seek was answered, so
  // keys pressed one after the other add up and the slider says where it goes at once.
  const [keyValue, setKeyValue] = useState<number | null>(null);
  const [unanswered, setUnanswered] = useState(0);
  const [reported, setReported] = useState({ position, duration });
  if (reported.position !== position || reported.duration !== duration) {
    setReported({ position, duration });
    if (unanswered === 0 && keyValue !== null) setKeyValue(null);
  }
  const shown = drag ?? keyValue ?? position;
  const fill = usable > 0 ? Math.min(shown, usable) / usable : 0;

  const pointAt = (clientX: number) => {
    const rect = track.current?.getBoundingClientRect();
    if (!rect || rect.width <= 0) return 0;
    const ratio = Math.min(1, Math.max(0, (clientX - rect.left) / rect.width));
    return ratio * usable;
  };
  const follow = (value: number) => {
    dragValue.current = value;
    setDrag(value);
  };

  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (usable === 0 || dragging.current) return;
    const next = sliderKey(e, Math.min(shown, usable), { min: 0, max: usable, step: SEEK_STEP, page: SEEK_PAGE });
    if (next === null) return;
    e.preventDefault();
    setKeyValue(next);
    setUnanswered((n) => n + 1);
    void Promise.resolve(onSeek(next)).then((ok) => {
      setUnanswered((n) => n - 1);
      if (ok === false) setKeyValue(null);
    });
  };

  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    if (usable === 0) return;
    setKeyValue(null);
    e.currentTarget.setPointerCapture?.(e.pointerId);
    dragging.current = true;
    follow(pointAt(e.clientX));
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (dragging.current) follow(pointAt(e.clientX));
  };
  const onUp = () => {
    if (!dragging.current) return;
    dragging.current = false;
    const value = dragValue.current;
    dragValue.current = null;
    setDrag(null);
    if (value !== null && usable > 0) onSeek(Math.min(usable, Math.max(0, value)));
  };

  return (
    <div className={className ? `cv-progress ${className}` : 'cv-progress'}>
      <div
        ref={track}
        className="cv-progress-track"
        role="slider"
        aria-label="Seek"
        aria-valuemin={0}
        aria-valuemax={Math.round(usable)}
        aria-valuenow={Math.round(shown)}
        aria-valuetext={`${formatDuration(shown)} of ${formatDuration(usable)}`}
        aria-disabled={usable === 0 || undefined}
        tabIndex={0}
        onKeyDown={onKey}
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
      >
        {/* A scaled fill and a moved knob: the position repaints the bar without laying anything out. */}
        <div className="cv-progress-fill" style={{ transform: `scaleX(${fill})` }} />
        <div className="cv-progress-knob" style={{ left: `${fill * 100}%` }} />
      </div>
      {showTimes && (
        <div className="cv-progress-times">
          <span>{formatDuration(shown)}</span>
          <span>{formatDuration(usable)}</span>
        </div>
      )}
    </div>
  );
}
