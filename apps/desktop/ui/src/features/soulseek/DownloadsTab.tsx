import { memo, useCallback, useMemo, useState, type ReactNode } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { TransferRow } from '../../bridge/records.gen';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { shortNames } from '../../components/shortNames';
import { isActiveTransfer, percent, stateLabel } from '../../components/transfers';
import { usePeerOnline } from '../../components/usePeerOnline';
import { useLatest } from '../../components/useLatest';
import { useSlsk } from '../../stores/slsk';
import { useToast } from '../../stores/toasts';
import { OnlineDot, ProgressBar, Sparkline, StateMark, UserName, TransferHeaderRow } from './parts';
import { nextSort, type Sort } from './results';
import { downloadActions, downloadSpeed, nextHistory, samplesOf, sortTransfers, type DownloadAction, type Samples, type TransferColumn } from './transferRows';
import { Windowed } from '../../components/Windowed';

const ROW_HEIGHT = 56;
const GRID = { gridTemplateColumns: 'minmax(220px, 3fr) minmax(110px, 1fr) 64px 150px minmax(170px, 1.3fr) 120px 150px' };
const NO_HISTORY: ReadonlyMap<number, Samples> = new Map();

const BUTTONS: Record<DownloadAction, { label: string; icon: ReactNode }> = {
  prioritize: { label: 'Move to front of queue', icon: <Mark name="up" size={14} /> },
  pause: { label: 'Pause', icon: <Mark name="pause" size={14} /> },
  resume: { label: 'Resume', icon: <Mark name="play" size={14} /> },
  retry: { label: 'Retry', icon: <Mark name="repeat" size={14} /> },
  play: { label: 'Play in Corvane', icon: <Mark name="play" size={14} /> },
  reveal: { label: 'Reveal in Finder', icon: <Icon name="folder" size={14} /> },
  cancel: { label: 'Cancel', icon: <Mark name="close" size={14} /> },
  remove: { label: 'Remove', icon: <Icon name="bin" size={14} /> },
};

interface LineProps {
  row: TransferRow;
  name: string;
  online: boolean;
  /** The speed history, for a running download only. */
  samples: Samples | undefined;
  top: number;
  onAction: (action: DownloadAction, row: TransferRow) => void;
}

// A row renders again only when its own row, name, mark or samples change, so an update of a
// few rows leaves the others alone.
const DownloadLine = memo(function DownloadLine({ row, name, online, samples, top, onAction }: LineProps) {
  return (
    <div role="row" className="cv-slsk-row" style={{ ...GRID, top, height: ROW_HEIGHT }}>
      <div role="cell" className="cv-slsk-file cv-slsk-stack" title={row.filename}>
        <span className="cv-ellipsis">{name}</span>
        {row.error && <span className="cv-slsk-error cv-ellipsis">{row.error}</span>}
      </div>
      <div role="cell">
        <UserName name={row.username} />
      </div>
      <div role="cell">
        <OnlineDot on={online} tip="Seen recently (search, transfer or browse)" />
      </div>
      <div role="cell">
        <ProgressBar value={percent(Number(row.bytes_transferred) || 0, Number(row.size_bytes) || 0)} />
      </div>
      <div role="cell" className="cv-slsk-speed">
        <span>{downloadSpeed(row)}</span>
        {samples && <Sparkline values={samplesOf(samples)} />}
      </div>
      <div role="cell">
        <StateMark state={row.state} label={stateLabel(row.state)} />
      </div>
      <div role="cell" className="cv-slsk-actions">
        {downloadActions(row).map((action) => (
          <button key={action} type="button" className="cv-icon-btn" aria-label={BUTTONS[action].label} title={BUTTONS[action].label} onClick={() => onAction(action, row)}>
            {BUTTONS[action].icon}
          </button>
        ))}
      </div>
    </div>
  );
});

/** Every download with its progress, speed and the actions its state allows. */
export function DownloadsTab() {
  const slsk = useSlsk();
  const toast = useToast();
  const rows = slsk.transfers;
  const [sort, setSort] = useState<Sort<TransferColumn>>({ key: 'file', ascending: true });
  const [retrying, setRetrying] = useState(false);
  // One sample per change of the list, kept while the tab is shown.
  const [sampled, setSampled] = useState<TransferRow[] | null>(null);
  const [history, setHistory] = useState(NO_HISTORY);
  if (sampled !== rows) {
    setSampled(rows);
    setHistory((h) => nextHistory(h, rows));
  }

  const names = useMemo(() => {
    const labels = shortNames(rows);
    return new Map(rows.map((r, i) => [r.id, labels[i]]));
  }, [rows]);
  const sorted = useMemo(() => sortTransfers(rows, sort, (r) => r), [rows, sort]);
  const online = usePeerOnline(useMemo(() => rows.map((r) => r.username), [rows]));
  const store = useLatest(slsk);
  const onAction = useCallback(
    (action: DownloadAction, row: TransferRow) => {
      const path = row.local_path ?? '';
      const quiet = (work: () => Promise<unknown>) => void work().catch((e) => toast(errorText(e), 'error'));
      if (action === 'prioritize') void store.current.prioritize(row.id);
      else if (action === 'pause') void store.current.pause(row.id);
      else if (action === 'resume' || action === 'retry') void store.current.resume(row.id);
      else if (action === 'play') quiet(() => call('play_local_path', { path, next: false }));
      else if (action === 'reveal') quiet(() => call('reveal_in_finder', { path }));
      else void store.current.cancel(row.id);
    },
    [store, toast],
  );

  if (rows.length === 0) {
    return (
      <EmptyState
        icon={<Icon name="download" size={32} />}
        title="No downloads yet"
        subtitle="Find something in the Search tab and hit Download — it will appear here and land in your library when finished."
      />
    );
  }

  const active = rows.filter(isActiveTransfer).length;
  const failed = rows.filter((r) => r.state === 'failed').length;
  const quiet = (work: () => Promise<unknown>) => void work().catch((e) => toast(errorText(e), 'error'));
  const openFolder = () =>
    quiet(async () => {
      const cfg = await call('get_config');
      await call('reveal_in_finder', { path: cfg.download_dir });
    });
  const retryAll = async () => {
    setRetrying(true);
    try {
      const n = await call('slsk_retry_all');
      toast(n > 0 ? `Re-enqueued ${formatCount(n, 'failed download')}` : 'Nothing to retry', 'success');
      await slsk.refreshTransfers();
    } catch (e) {
      toast(errorText(e), 'error');
    } finally {
      setRetrying(false);
    }
  };
  const clearFailed = () =>
    quiet(async () => {
      const n = await call('slsk_clear_failed');
      toast(`${formatCount(n, 'failed download')} cleared`, 'success');
      await slsk.refreshTransfers();
    });

  const onSort = (c: TransferColumn) => setSort((s) => nextSort(s, c));

  return (
    <div className="cv-slsk-downloads">
      <div className="cv-slsk-toolbar">
        <span className="cv-slsk-count">{formatCount(active, 'active download')}</span>
        <span className="cv-slsk-spacer" />
        <button type="button" className="cv-btn cv-btn-small" title="Open the downloads folder in Finder" onClick={openFolder}>
          <Icon name="folder" size={14} /> Downloads folder
        </button>
        {failed > 0 && (
          <>
            <button type="button" className="cv-btn cv-btn-small" disabled={retrying} onClick={() => void retryAll()}>
              {retrying ? 'Retrying…' : `Retry ${failed} failed`}
            </button>
            <button type="button" className="cv-btn cv-btn-small" title="Remove every failed download from the list and slskd" onClick={clearFailed}>
              Clear failed
            </button>
          </>
        )}
        <button type="button" className="cv-btn cv-btn-small" onClick={() => void slsk.clearFinished()}>
          Clear finished
        </button>
      </div>
      <div className="cv-slsk-table" role="table" aria-label="Downloads">
        <TransferHeaderRow grid={GRID} sort={sort} onSort={onSort} />
        <Windowed
          className="cv-slsk-rows"
          count={sorted.length}
          rowHeight={ROW_HEIGHT}
          row={(i, style) => {
            const row = sorted[i];
            return (
              <DownloadLine
                key={row.id}
                row={row}
                name={names.get(row.id) ?? row.filename}
                online={online.get(row.username) === true}
                samples={row.state === 'downloading' ? history.get(row.id) : undefined}
                top={style.top as number}
                onAction={onAction}
              />
            );
          }}
        />
      </div>
    </div>
  );
}
