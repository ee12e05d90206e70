import { memo, useMemo } from 'react';
import { PeerButtons } from './parts';
import { qualityLine, type ReleaseGroup, type ResultRow } from './results';
import { ResultCells } from './ResultList';
import { useResultActions, type RowMarks } from './searchParts';
import { Windowed } from '../../components/Windowed';

const LINE_HEIGHT = 52;

type Line = { kind: 'group'; group: ReleaseGroup } | { kind: 'row'; row: ResultRow };

export const ReleaseList = memo(function ReleaseList({
  groups,
  open,
  marks,
  shown,
  onToggle,
}: {
  groups: readonly ReleaseGroup[];
  open: ReadonlySet<string>;
  marks: RowMarks;
  shown: boolean;
  onToggle: (key: string) => void;
}) {
  const actions = useResultActions();
  const lines = useMemo(() => {
    const out: Line[] = [];
    for (const group of groups) {
      out.push({ kind: 'group', group });
      if (open.has(group.key)) for (const row of group.rows) out.push({ kind: 'row', row });
    }
    return out;
  }, [groups, open]);

  return (
    <div className="cv-slsk-table cv-slsk-results" role="grid" aria-label="Releases" aria-rowcount={lines.length}>
      <Windowed
        className="cv-slsk-rows"
        count={lines.length}
        rowHeight={LINE_HEIGHT}
        shown={shown}
        grid
        // Enter on a release opens or closes it.
        onEnter={(i) => {
          const line = lines[i];
          if (line.kind === 'group') onToggle(line.group.key);
        }}
        row={(i, style, props) => {
          const line = lines[i];
          if (line.kind === 'row') {
            return (
              <div key={`row:${line.row.key}`} role="row" aria-rowindex={i + 1} {...props} className="cv-slsk-row cv-slsk-result-grid cv-slsk-member" style={style}>
                <div role="gridcell" />
                <ResultCells row={line.row} marks={marks} />
              </div>
            );
          }
          const { group } = line;
          const expanded = open.has(group.key);
          return (
            <div key={`group:${group.key}`} role="row" aria-rowindex={i + 1} {...props} className="cv-slsk-row cv-slsk-group" style={style}>
              <div role="gridcell" className="cv-slsk-toggle-cell">
                <button type="button" className="cv-slsk-toggle" aria-expanded={expanded} aria-label={expanded ? `Close ${group.title}` : `Open ${group.title}`} onClick={() => onToggle(group.key)}>
                  {expanded ? '▾' : '▸'}
                </button>
              </div>
              <div role="gridcell" className="cv-slsk-group-text">
                <span className="cv-slsk-group-title cv-ellipsis" title={group.title}>
                  {group.title}
                  {group.artist && <span className="cv-slsk-muted"> — {group.artist}</span>}
                </span>
                <span className="cv-slsk-muted">{qualityLine(group.rows.length, 'file', group.best, group.totalSize)}</span>
              </div>
              <div role="gridcell" className="cv-slsk-actions">
                <PeerButtons username={group.best.username} watch={{ title: group.title, artist: group.artist }} />
                <button type="button" className="cv-btn cv-btn-small" onClick={() => actions.download(group.best)}>
                  Download best
                </button>
              </div>
            </div>
          );
        }}
      />
    </div>
  );
});
