import type { ScanState } from '../stores/library';
import { formatLocaleNumber } from './format';

export function scanLabel(scan: ScanState): string {
  if (scan.phase === 'collecting') return 'Looking for music…';
  const total = scan.total ? ` / ${formatLocaleNumber(scan.total)}` : '';
  return `Scanning: ${formatLocaleNumber(scan.processed)}${total} files`;
}

export function scanPercent(scan: ScanState): number {
  return scan.total ? Math.round((scan.processed / scan.total) * 100) : 5;
}

/** The running scan's label and bar; nothing when no scan runs. */
export function ScanProgress({ scan }: { scan: ScanState }) {
  if (!scan.active) return null;
  const percent = scanPercent(scan);
  return (
    <div className="cv-scan">
      <div className="cv-scan-label">{scanLabel(scan)}</div>
      <div className="cv-scan-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div className="cv-scan-fill" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}
