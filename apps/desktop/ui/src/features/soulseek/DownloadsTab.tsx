import { useCallback, useMemo, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { TransferRow } from '../../bridge/records.gen';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { shortNames } from '../../components/shortNames';
import { isActiveTransfer } from '../../components/transfers';
import { usePeerOnline } from '../../components/usePeerOnline';
import { useSlskActions, useSlskSelect } from '../../stores/slsk';
import { useQuiet, useToast } from '../../stores/toasts';
import { DownloadLine, GRID, ROW_HEIGHT } from './DownloadLine';
import { TransferHeaderRow } from './parts';
import { nextSort, type Sort } from './results';
import { nextHistory, sortTransfers, type DownloadAction, type Samples, type TransferColumn } from './transferRows';
import { Windowed } from '../../components/Windowed';

const NO_HISTORY: ReadonlyMap<number, Samples> = new Map();

/** The count of active downloads, the downloads folder, and what clears or retries them. */
function DownloadsToolbar({ rows }: { rows: TransferRow[] }) {
  const slsk = useSlskActions();
  const toast = useToast();
  const [retrying, setRetrying] = useState(false);
  const active = rows.filter(isActiveTransfer).length;
  const failed = rows.filter((r) => r.state === 'failed').length;
  const quiet = useQuiet();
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

  return (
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
  );
}

/** Every download with its progress, speed and the actions its state allows. */
export function DownloadsTab() {
  const slsk = useSlskActions();
  const quiet = useQuiet();
  const rows = useSlskSelect((s) => s.transfers);
  const [sort, setSort] = useState<Sort<TransferColumn>>({ key: 'file', ascending: true });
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
  const onAction = useCallback(
    (action: DownloadAction, row: TransferRow) => {
      const path = row.local_path ?? '';
      if (action === 'prioritize') void slsk.prioritize(row.id);
      else if (action === 'pause') void slsk.pause(row.id);
      else if (action === 'resume' || action === 'retry') void slsk.resume(row.id);
      else if (action === 'play') quiet(() => call('play_local_path', { path, next: false }));
      else if (action === 'reveal') quiet(() => call('reveal_in_finder', { path }));
      else void slsk.cancel(row.id);
    },
    [slsk, quiet],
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

  const onSort = (c: TransferColumn) => setSort((s) => nextSort(s, c));

  return (
    <div className="cv-slsk-downloads">
      <DownloadsToolbar rows={rows} />
      <div className="cv-slsk-table" role="grid" aria-label="Downloads" aria-rowcount={sorted.length + 1}>
        <TransferHeaderRow grid={GRID} sort={sort} onSort={onSort} />
        <Windowed
          className="cv-slsk-rows"
          count={sorted.length}
          rowHeight={ROW_HEIGHT}
          grid
          row={(i, style, props) => {
            const row = sorted[i];
            return (
              <DownloadLine
                key={row.id}
                row={row}
                name={names.get(row.id) ?? row.filename}
                online={online.get(row.username) === true}
                samples={row.state === 'downloading' ? history.get(row.id) : undefined}
                top={style.top as number}
                index={i}
                tabIndex={props?.tabIndex ?? -1}
                onAction={onAction}
              />
            );
          }}
        />
      </div>
    </div>
  );
}
