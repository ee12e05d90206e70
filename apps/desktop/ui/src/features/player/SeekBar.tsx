import { useRef, useState, type PointerEvent } from 'react';
import { formatDuration } from '../../components/format';

export interface SeekBarProps {
  position: number;
  duration: number;
  onSeek: (secs: number) => void;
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
  const shown = drag ?? position;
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

  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    if (usable === 0) return;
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
        tabIndex={-1}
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
