import { memo } from 'react';
import { formatDuration, formatSize } from '../../components/format';
import { Mark } from '../../components/marks';
import { splitPath, titleOf } from './names';
import { PeerButtons, SortHeader, UserName } from './parts';
import type { ResultColumn, ResultRow, Sort } from './results';
import { bitrateText, InLibrary, KnownMark, useResultActions, type RowMarks } from './searchParts';
import { Windowed } from '../../components/Windowed';

export const RESULT_ROW_HEIGHT = 44;

/**
 * A peer's path that gives way in the middle: the folders are cut first, so the file name,
 * which tells one result from the next, stays in view.
 */
export function PathText({ path }: { path: string }) {
  const { folder, name } = splitPath(path);
  return (
    <span className="cv-slsk-path">
      {folder !== '' && <span className="cv-slsk-path-folder">{folder}</span>}
      <span className="cv-slsk-path-name">{name}</span>
    </span>
  );
}

/** One result's cells after its selection box. */
export function ResultCells({ row, marks }: { row: ResultRow; marks: RowMarks }) {
  const actions = useResultActions();
  const guess = titleOf(row.filename);
  return (
    <>
      <div role="gridcell" className="cv-slsk-file" title={row.filename}>
        <PathText path={row.filename} />
        {marks.inLibrary.has(row.key) && <InLibrary />}
      </div>
      <div role="gridcell" className="cv-slsk-num">
        {formatSize(row.size)}
      </div>
      <div role="gridcell" className="cv-slsk-num">
        {bitrateText(row.bitrate)}
      </div>
      <div role="gridcell" className="cv-slsk-num">
        {row.length != null ? formatDuration(row.length) : '—'}
      </div>
      <div role="gridcell" className="cv-slsk-user-cell">
        <UserName name={row.username}>
          <KnownMark username={row.username} count={marks.known.get(row.username)} />
        </UserName>
      </div>
      <div role="gridcell" className="cv-slsk-num cv-slsk-speed-cell">
        {formatSize(row.upload_speed)}/s
      </div>
      <div role="gridcell" className="cv-slsk-actions">
        <PeerButtons username={row.username} watch={guess} />
        <button type="button" className="cv-btn cv-btn-small" title={row.has_free_slot ? 'Download' : 'User has no free slot'} onClick={() => actions.download(row)}>
          Download
        </button>
        <button type="button" className="cv-icon-btn" aria-label="Download and play next when finished" title="Download and play next when finished" onClick={() => actions.downloadNext(row)}>
          <Mark name="next" size={14} />
        </button>
      </div>
    </>
  );
}

export const ResultList = memo(function ResultList({
  rows,
  marks,
  selection,
  sort,
  shown,
  onSort,
  onSelect,
}: {
  rows: readonly ResultRow[];
  marks: RowMarks;
  selection: ReadonlySet<string>;
  sort: Sort<ResultColumn>;
  shown: boolean;
  onSort: (column: ResultColumn) => void;
  onSelect: (keys: readonly string[], on: boolean) => void;
}) {
  const all = rows.length > 0 && rows.every((r) => selection.has(r.key));
  return (
    <div className="cv-slsk-table cv-slsk-results" role="grid" aria-label="Results" aria-rowcount={rows.length + 1}>
      <div role="row" aria-rowindex={1} className="cv-slsk-head-row cv-slsk-result-grid">
        <div role="columnheader">
          <input type="checkbox" aria-label="Select every shown file" checked={all} onChange={() => onSelect(rows.map((r) => r.key), !all)} />
        </div>
        <SortHeader label="File" column="file" sort={sort} onSort={onSort} />
        <SortHeader label="Size" column="size" sort={sort} onSort={onSort} />
        <SortHeader label="Bitrate" column="bitrate" sort={sort} onSort={onSort} />
        <SortHeader label="Length" column="length" sort={sort} onSort={onSort} />
        <SortHeader label="User" column="user" sort={sort} onSort={onSort} className="cv-slsk-user-cell" />
        <SortHeader label="Speed" column="speed" sort={sort} onSort={onSort} className="cv-slsk-speed-cell" />
        <div role="columnheader" aria-label="Actions" />
      </div>
      <Windowed
        className="cv-slsk-rows"
        count={rows.length}
        rowHeight={RESULT_ROW_HEIGHT}
        shown={shown}
        grid
        row={(i, style, props) => {
          const row = rows[i];
          const ticked = selection.has(row.key);
          return (
            <div key={row.key} role="row" aria-rowindex={i + 2} {...props} className={`cv-slsk-row cv-slsk-result-grid${ticked ? ' cv-slsk-row--selected' : ''}`} style={style}>
              <div role="gridcell">
                <input type="checkbox" aria-label={`Select ${row.filename}`} checked={ticked} onChange={() => onSelect([row.key], !ticked)} />
              </div>
              <ResultCells row={row} marks={marks} />
            </div>
          );
        }}
      />
    </div>
  );
});
