// Small components the tabs share. Everything a peer sent is shown as text.
import type { CSSProperties, ReactNode } from 'react';
import type { UploadStatus } from '../../bridge/records.gen';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import type { ResultColumn, Sort } from './results';
import { SPARK_HEIGHT, SPARK_WIDTH, sparklinePoints, type TransferColumn } from './transferRows';
import { useSoulseekActions } from './viewContext';

/** A user name, the button of the user menu: a right click opens it at the pointer, a click or a key under the name. */
export function UserName({ name, children }: { name: string; children?: ReactNode }) {
  const actions = useSoulseekActions();
  return (
    <button
      type="button"
      className="cv-slsk-user"
      title="Right-click for actions"
      aria-haspopup="menu"
      onClick={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        actions.openUserMenu(name, r.left, r.bottom + 4, e.currentTarget);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        actions.openUserMenu(name, e.clientX, e.clientY, e.currentTarget);
      }}
    >
      <span className="cv-ellipsis">{name}</span>
      {children}
    </button>
  );
}

export function OnlineDot({ on, tip }: { on: boolean; tip: string }) {
  const title = on ? tip : 'Offline or not seen recently';
  return <span className={`cv-slsk-online${on ? ' cv-slsk-online--on' : ''}`} role="img" aria-label={title} title={title} />;
}

export function ProgressBar({ value }: { value: number }) {
  return (
    <span className="cv-slsk-progress">
      <span className="cv-slsk-bar" role="progressbar" aria-valuenow={value} aria-valuemin={0} aria-valuemax={100}>
        <span className="cv-slsk-bar-fill" style={{ width: `${value}%` }} />
      </span>
      <span>{value}%</span>
    </span>
  );
}

/** A state label with its dot; the dot's class names the state. */
export function StateMark({ state, label }: { state: UploadStatus; label: string }) {
  return (
    <span className="cv-slsk-state">
      <span className={`cv-state-dot cv-state-dot--${state}`} aria-hidden="true" />
      {label}
    </span>
  );
}

export function Sparkline({ values }: { values: readonly number[] }) {
  const points = sparklinePoints(values);
  if (!points) return null;
  return (
    <svg className="cv-slsk-spark" width={SPARK_WIDTH} height={SPARK_HEIGHT} viewBox={`0 0 ${SPARK_WIDTH} ${SPARK_HEIGHT}`} aria-hidden="true">
      <polyline points={points} fill="none" stroke="var(--cv-accent)" strokeWidth={1.5} />
    </svg>
  );
}

/** A column header that sorts by its key, showing ▲ or ▼ while active. */
export function SortHeader<K extends ResultColumn | TransferColumn>({
  label,
  column,
  sort,
  onSort,
  className,
}: {
  label: string;
  column: K;
  sort: Sort<K>;
  onSort: (key: K) => void;
  className?: string;
}) {
  const active = sort.key === column;
  return (
    <div role="columnheader" className={className} aria-sort={active ? (sort.ascending ? 'ascending' : 'descending') : undefined}>
      <button type="button" className="cv-slsk-sort" onClick={() => onSort(column)}>
        {label}
        {/* The header's aria-sort says the order; the arrow is only drawn. */}
        {active && (
          <span className="cv-slsk-sort-arrow" aria-hidden="true">
            {sort.ascending ? '▲' : '▼'}
          </span>
        )}
      </button>
    </div>
  );
}

/** The header row of the downloads and uploads tables: both list the same columns. */
export function TransferHeaderRow({ grid, sort, onSort }: { grid: CSSProperties; sort: Sort<TransferColumn>; onSort: (key: TransferColumn) => void }) {
  return (
    <div role="row" aria-rowindex={1} className="cv-slsk-head-row" style={grid}>
      <SortHeader label="File" column="file" sort={sort} onSort={onSort} />
      <SortHeader label="User" column="user" sort={sort} onSort={onSort} />
      <div role="columnheader">Online</div>
      <div role="columnheader">Progress</div>
      <div role="columnheader">Speed</div>
      <SortHeader label="State" column="state" sort={sort} onSort={onSort} />
      <div role="columnheader" aria-label="Actions" />
    </div>
  );
}

/** The message and watch buttons a result row, a release and an album card share. */
export function PeerButtons({ username, watch }: { username: string; watch?: { title: string; artist: string | null } }) {
  const actions = useSoulseekActions();
  return (
    <>
      <button type="button" className="cv-icon-btn" aria-label={`Message ${username}`} title={`Message ${username}`} onClick={() => actions.chatWith(username)}>
        <Icon name="chat" size={14} />
      </button>
      {watch && (
        <button type="button" className="cv-icon-btn" aria-label="Watch for this release" title="Add to the wishlist" onClick={() => actions.openWatch(watch)}>
          <Mark name="heart" size={14} />
        </button>
      )}
    </>
  );
}
