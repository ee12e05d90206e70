import { useMemo, useState } from 'react';
import type { TransferRow } from '../../bridge/records.gen';
import { formatCount } from '../../components/format';
import { shortNames } from '../../components/shortNames';
import { percent, stateLabel } from '../../components/transfers';
import { usePeerOnline } from '../../components/usePeerOnline';
import { useSlskActions } from '../../stores/slsk';
import { groupProgress, groupState, groupTransfers, speedText } from './inbox';

function Dot({ on, tip }: { on: boolean; tip: string }) {
  const title = on ? tip : 'Offline or not seen recently';
  return <span className={`cv-dl-dot${on ? ' cv-dl-on' : ''}`} role="img" aria-label={title} title={title} />;
}

function Progress({ value }: { value: number }) {
  return (
    <div className="cv-dl-progress">
      <div className="cv-dl-bar" role="progressbar" aria-valuenow={value} aria-valuemin={0} aria-valuemax={100}>
        <div className="cv-dl-bar-fill" style={{ width: `${value}%` }} />
      </div>
      <span>{value}%</span>
    </div>
  );
}

/** Pause or resume, and cancel, for one download. */
function RowActions({ row }: { row: TransferRow }) {
  const slsk = useSlskActions();
  return (
    <td className="cv-dl-row-actions">
      {row.state === 'paused' ? (
        <button type="button" className="cv-btn cv-btn-small" onClick={() => void slsk.resume(row.id)}>
          Resume
        </button>
      ) : (
        <button type="button" className="cv-btn cv-btn-small" onClick={() => void slsk.pause(row.id)}>
          Pause
        </button>
      )}
      <button type="button" className="cv-btn cv-btn-small" onClick={() => void slsk.cancel(row.id)}>
        Cancel
      </button>
    </td>
  );
}

export function InProgress({ active }: { active: TransferRow[] }) {
  const slsk = useSlskActions();
  const [open, setOpen] = useState<Set<string>>(() => new Set());
  const names = useMemo(() => {
    const labels = shortNames(active);
    return new Map(active.map((row, i) => [row, labels[i]]));
  }, [active]);
  const { groups, singles } = useMemo(() => groupTransfers(active), [active]);
  const online = usePeerOnline(active.map((r) => r.username));

  const single = (row: TransferRow, nested = false) => (
    <tr key={row.id} className={nested ? 'cv-dl-member' : undefined}>
      <td className="cv-dl-file" title={row.filename}>
        {names.get(row)}
      </td>
      <td>{row.username}</td>
      <td>
        <Dot on={online.get(row.username) === true} tip="Seen recently (search, transfer or browse)" />
      </td>
      <td>
        <Progress value={percent(row.bytes_transferred || 0, row.size_bytes || 0)} />
      </td>
      <td className="cv-dl-speed">{speedText(row)}</td>
      <td>{stateLabel(row.state)}</td>
      <RowActions row={row} />
    </tr>
  );

  return (
    <section className="cv-dl-progress-section" aria-label="In progress">
      <h3 className="cv-dl-section-title">In progress — {formatCount(active.length, 'download')}</h3>
      <table className="cv-dl-table">
        <thead>
          <tr>
            <th>File</th>
            <th>User</th>
            <th>Online</th>
            <th>Progress</th>
            <th>Speed</th>
            <th>State</th>
            <th aria-label="Actions" />
          </tr>
        </thead>
        <tbody>
          {groups.map((g) => {
            const key = JSON.stringify([g.folder, g.username]);
            const expanded = open.has(key);
            const toggle = () =>
              setOpen((s) => {
                const next = new Set(s);
                if (!next.delete(key)) next.add(key);
                return next;
              });
            return [
              <tr key={key} className="cv-dl-group">
                <td>
                  <button type="button" className="cv-dl-toggle" aria-expanded={expanded} onClick={toggle}>
                    <span aria-hidden="true">{expanded ? '▾' : '▸'}</span> {g.folder}{' '}
                    <span className="cv-dl-muted">{formatCount(g.members.length, 'track')}</span>
                  </button>
                </td>
                <td>{g.username}</td>
                <td>
                  <Dot on={online.get(g.username) === true} tip="Seen recently" />
                </td>
                <td>
                  <Progress value={groupProgress(g.members)} />
                </td>
                <td className="cv-dl-speed">—</td>
                <td>{stateLabel(groupState(g.members))}</td>
                <td className="cv-dl-row-actions">
                  <button
                    type="button"
                    className="cv-btn cv-btn-small"
                    onClick={() => {
                      for (const row of g.members) void slsk.cancel(row.id);
                    }}
                  >
                    Cancel album
                  </button>
                </td>
              </tr>,
              ...(expanded ? g.members.map((row) => single(row, true)) : []),
            ];
          })}
          {singles.map((row) => single(row))}
        </tbody>
      </table>
    </section>
  );
}
