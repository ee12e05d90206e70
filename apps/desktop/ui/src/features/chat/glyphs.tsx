import { SvgIcon } from '../../components/icons';

// The few drawings the chat needs beyond the shared set.
const PATHS = {
  send: <path d="M4 12 20 4l-6 16-3-7zM11 13l9-9" />,
  play: <path d="M7 5v14l12-7z" />,
  pause: <path d="M8 5v14M16 5v14" />,
  up: <path d="m6 15 6-6 6 6" />,
  down: <path d="m6 9 6 6 6-6" />,
  sync: <path d="M20 11a8 8 0 0 0-14.6-4.5M4 5v4h4M4 13a8 8 0 0 0 14.6 4.5M20 19v-4h-4" />,
};

export function Glyph({ name, size = 16 }: { name: keyof typeof PATHS; size?: number }) {
  return <SvgIcon size={size}>{PATHS[name]}</SvgIcon>;
}
