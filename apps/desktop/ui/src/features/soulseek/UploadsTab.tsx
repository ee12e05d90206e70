import { useMemo, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { Upload } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { shortNames } from '../../components/shortNames';
import { percent } from '../../components/transfers';
import { useAnswer } from '../../components/useAnswer';
import { usePeerOnline } from '../../components/usePeerOnline';
import { useToast } from '../../stores/toasts';
import { OnlineDot, ProgressBar, StateMark, UserName, TransferHeaderRow } from './parts';
import { nextSort, type Sort } from './results';
import { isActiveUpload, sortTransfers, uploadDot, uploadLabel, uploadSpeed, type TransferColumn } from './transferRows';
import { useSoulseekActions } from './viewContext';
import { Windowed } from '../../components/Windowed';

const POLL_MS = 3000;
const ROW_HEIGHT = 48;
const GRID = { gridTemplateColumns: 'minmax(220px, 3fr) minmax(110px, 1fr) 64px 150px 100px 130px 80px' };

/** The daemon's uploads, asked at once and every 3 s while shown; a failed ask keeps the last list. */
function useUploads(): Upload[] | null {
  const [uploads, setUploads] = useState<Upload[] | null>(null);
  useAnswer('slsk_uploads', () => call('slsk_uploads'), setUploads, {
    onError: () => setUploads((old) => old ?? []),
    every: POLL_MS,
  });
  return uploads;
}

/** What other users are downloading from this machine. */
export function UploadsTab() {
  const toast = useToast();
  const actions = useSoulseekActions();
  const uploads = useUploads();
  const [sort, setSort] = useState<Sort<TransferColumn>>({ key: 'file', ascending: true });
  const list = useMemo(() => uploads ?? [], [uploads]);
  const names = useMemo(() => {
    const labels = shortNames(list);
    return new Map(list.map((u, i) => [u, labels[i]]));
  }, [list]);
  const sorted = useMemo(() => sortTransfers(list, sort, (u) => ({ filename: u.filename, username: u.username, state: u.state })), [list, sort]);
  const online = usePeerOnline(useMemo(() => list.map((u) => u.username), [list]));

  if (uploads === null) return <p className="cv-slsk-none">Loading uploads…</p>;
  if (list.length === 0) {
    return (
      <EmptyState
        icon={<Icon name="network" size={32} />}
        title="No uploads right now"
        subtitle="When other Soulseek users download from your shared folders, those transfers appear here live."
      />
    );
  }

  const active = list.filter(isActiveUpload).length;
  const cancel = (u: Upload) => void call('slsk_cancel_upload', { username: u.username, id: u.id }).catch((e) => toast(errorText(e), 'error'));
  const onSort = (c: TransferColumn) => setSort((s) => nextSort(s, c));

  return (
    <div className="cv-slsk-uploads">
      <div className="cv-slsk-toolbar">
        <span className="cv-slsk-count">
          {formatCount(active, 'active upload')} · {list.length} total
        </span>
      </div>
      <div className="cv-slsk-table" role="grid" aria-label="Uploads" aria-rowcount={sorted.length + 1}>
        <TransferHeaderRow grid={GRID} sort={sort} onSort={onSort} />
        <Windowed
          className="cv-slsk-rows"
          count={sorted.length}
          rowHeight={ROW_HEIGHT}
          grid
          row={(i, style, props) => {
            const u = sorted[i];
            return (
              <div key={`${u.username}|${u.id}`} role="row" aria-rowindex={i + 2} {...props} className="cv-slsk-row" style={{ ...GRID, ...style }}>
                <div role="gridcell" className="cv-slsk-file" title={u.filename}>
                  <span className="cv-ellipsis">{names.get(u)}</span>
                </div>
                <div role="gridcell">
                  <UserName name={u.username} />
                </div>
                <div role="gridcell">
                  <OnlineDot on={online.get(u.username) === true} tip="Seen recently (transfer activity)" />
                </div>
                <div role="gridcell">
                  <ProgressBar value={percent(Number(u.bytesTransferred) || 0, Number(u.size) || 0)} />
                </div>
                <div role="gridcell" className="cv-slsk-speed">
                  {uploadSpeed(u)}
                </div>
                <div role="gridcell">
                  <StateMark state={uploadDot(u.status)} label={uploadLabel(u.status)} />
                </div>
                <div role="gridcell" className="cv-slsk-actions">
                  <button type="button" className="cv-icon-btn" aria-label={`Message ${u.username}`} title={`Message ${u.username}`} onClick={() => actions.chatWith(u.username)}>
                    <Icon name="chat" size={14} />
                  </button>
                  <button type="button" className="cv-icon-btn" aria-label="Cancel upload" title="Cancel upload" onClick={() => cancel(u)}>
                    <Mark name="close" size={14} />
                  </button>
                </div>
              </div>
            );
          }}
        />
      </div>
    </div>
  );
}
