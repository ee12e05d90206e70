// Display formats shared by every view.

/**
 * A number with en-US digit grouping ("100,000"). Whole numbers are grouped here: the first
 * Intl formatter of the page costs its start the loading of the locale data, longer than the
 * rest of the home view's first render.
 */
export function formatGrouped(n: number): string {
  if (Number.isSafeInteger(n)) return String(n).replace(/\B(?=(\d{3})+$)/g, ',');
  return new Intl.NumberFormat('en-US').format(n);
}

export function formatDuration(secs: number): string {
  const total = Math.max(0, Math.round(Number.isFinite(secs) ? secs : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export function formatDurationMs(ms: number): string {
  return formatDuration(ms / 1000);
}

export function formatTotalTime(ms: number): string {
  const minutes = Math.round(ms / 60000);
  if (!(minutes > 0)) return '0 min';
  if (minutes < 60) return `${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? `${h} hr` : `${h} hr ${m} min`;
}

export function formatCount(n: number, noun: string): string {
  return `${formatGrouped(n)} ${noun}${n === 1 ? '' : 's'}`;
}

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatSize(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  const index = Math.min(4, Math.floor(Math.log(bytes) / Math.log(1024)));
  const value = bytes / 1024 ** index;
  return `${value >= 100 ? Math.round(value) : value.toFixed(1)} ${SIZE_UNITS[index]}`;
}

export function formatRelative(unixSecs: number | null | undefined, nowMs = Date.now()): string {
  if (!unixSecs) return 'never';
  const age = Math.max(0, Math.floor(nowMs / 1000 - unixSecs));
  if (age < 60) return 'just now';
  if (age < 3600) return `${Math.floor(age / 60)}m ago`;
  if (age < 86400) return `${Math.floor(age / 3600)}h ago`;
  return `${Math.floor(age / 86400)}d ago`;
}

export function formatClock(unixSecs: number): string {
  return new Date(unixSecs * 1000).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

/** Numbers in the user's locale grouping (scan counters). */
export function formatLocaleNumber(n: number): string {
  return n.toLocaleString();
}

/** Gains and pre-amplification: "+1.5 dB", "0 dB", "-3 dB". */
export function formatDb(db: number): string {
  return `${db > 0 ? '+' : ''}${db} dB`;
}

/** Transfer limits, in the daemon's unit (KiB/s): "990 KiB/s", "1 MiB/s", "1.3 MiB/s". */
export function formatKbps(kbps: number): string {
  return kbps < 1024 ? `${kbps} KiB/s` : `${Math.round((kbps * 10) / 1024) / 10} MiB/s`;
}
