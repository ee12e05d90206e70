import type { ReactNode } from 'react';
import { usePlayerPosition } from '../stores/player';
import { ICON_PATHS, SvgIcon } from './icons';
import './marks.css';

// Transport and track marks on a 24-unit square in the current text colour.
const MARKS = {
  play: <path d="M8 5v14l11-7z" fill="currentColor" />,
  pause: <path d="M7 5h3v14H7zM14 5h3v14h-3z" fill="currentColor" />,
  next: <path d="M6 5v14l9-7zM17 5h2v14h-2z" fill="currentColor" />,
  previous: <path d="M18 5v14l-9-7zM5 5h2v14H5z" fill="currentColor" />,
  shuffle: <path d="M3 7h4l10 10h4M3 17h4l3-3M14 10l3-3h4M18 4l3 3-3 3M18 14l3 3-3 3" />,
  repeat: <path d="M4 11V9a2 2 0 0 1 2-2h13l-3-3M20 13v2a2 2 0 0 1-2 2H5l3 3" />,
  speaker: <path d="M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11" />,
  muted: <path d="M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6" />,
  stop: <path d="M6 6h12v12H6z" fill="currentColor" />,
  queue: <path d="M4 6h16M4 12h10M4 18h10M17 14v6l4-3z" />,
  lyrics: <path d="M5 4h14v16H5zM8 8h8M8 12h8M8 16h5" />,
  up: <path d="m6 14 6-6 6 6" />,
  chevronDown: <path d="m6 10 6 6 6-6" />,
  chevronLeft: <path d="m15 6-6 6 6 6" />,
  heartFilled: <path d="M12 20s-7-4.5-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.5-7 10-7 10z" fill="currentColor" />,
  edit: <path d="M4 20h4L19 9l-4-4L4 16zM13 7l4 4" />,
  more: <path d="M5 12h.01M12 12h.01M19 12h.01" strokeWidth={3} />,
  // Drawn as the icons are.
  search: ICON_PATHS.search,
  down: ICON_PATHS.download,
  close: ICON_PATHS.close,
  heart: ICON_PATHS.heart,
  disc: ICON_PATHS.disc,
  user: ICON_PATHS.user,
  music: ICON_PATHS.music,
  grid: ICON_PATHS.grid,
} satisfies Record<string, ReactNode>;

export type MarkName = keyof typeof MARKS;

export function Mark({ name, size = 16 }: { name: MarkName; size?: number }) {
  return <SvgIcon size={size}>{MARKS[name]}</SvgIcon>;
}

// The bars' heights at each step, in per cent of their box.
const BAR_HEIGHTS = [
  [35, 100, 55, 80],
  [90, 45, 100, 35],
  [60, 80, 30, 100],
  [100, 30, 70, 50],
];

/** The bars at `step` as the box's background sizes, one layer a bar. */
function barSizes(step: number, bars: number): string {
  return BAR_HEIGHTS[step]
    .slice(0, bars)
    .map((h) => `3px ${h}%`)
    .join(', ');
}

/**
 * The bars of the playing entry. They take a new set of heights with each second of the shown
 * position, so they move in the same repaint as the seek bar and the time, never in frames of
 * their own. Each bar is a background layer of one fixed-size box and a step sets only the
 * layers' sizes: it lays nothing out and repaints one rectangle. Bars that changed height laid
 * out the list's row in the frame where the player bar lays out its time, and the web view then
 * repainted the whole window each second; it also paints a frame's rectangles one by one only
 * while they are few, else the whole box around them, from the row down to the player bar.
 * `still` holds them, as does a preference for reduced motion.
 */
export function PlayingBars({ bars = 3, label, still = false }: { bars?: 3 | 4; label?: string; still?: boolean }) {
  const { position } = usePlayerPosition();
  const step = still ? 0 : position % 4;
  return (
    <span
      className={`cv-eq cv-eq-${bars}`}
      style={{ backgroundSize: barSizes(step, bars) }}
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    />
  );
}
