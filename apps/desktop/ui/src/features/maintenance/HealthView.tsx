import { useMemo, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import { blankTrack, type LibraryIssue, type Track } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { usePlayerSelect } from '../../stores/player';

export interface IssueGroup {
  kind: string;
  label: string;
  detail: string;
  issues: LibraryIssue[];
}

/** Groups by kind in order of first sight, then largest first; equal sizes keep that order. */
export function groupIssues(issues: LibraryIssue[]): IssueGroup[] {
  const byKind = new Map<string, IssueGroup>();
  for (const issue of issues) {
    let group = byKind.get(issue.kind);
    if (!group) byKind.set(issue.kind, (group = { kind: issue.kind, label: issue.label, detail: issue.detail, issues: [] }));
    group.issues.push(issue);
  }
  return [...byKind.values()].sort((a, b) => b.issues.length - a.issues.length);
}

/** An issue as a table row: only id, title and artist are known. */
export function issueTrack(issue: LibraryIssue): Track {
  return { ...blankTrack(issue.track_id), title: issue.title, artist: issue.artist };
}

type Report = { issues: LibraryIssue[] } | { error: string };

export function HealthView() {
  const version = useLibrarySelect((l) => l.version);
  const [report, setReport] = useState<Report | null>(null);
  const [filter, setFilter] = useState<string | null>(null);

  useAnswer(version, () => call('library_issues'), (issues) => setReport({ issues }), { onError: (e) => setReport({ error: errorText(e) }) });

  const groups = useMemo(() => (report && 'issues' in report ? groupIssues(report.issues) : []), [report]);

  if (report === null) return <div className="cv-view cv-health-wait">Analyzing your library…</div>;
  // A failed check is not a clean library: say what went wrong instead.
  if ('error' in report) {
    return (
      <div className="cv-view" role="alert">
        <EmptyState icon={<Mark name="music" size={32} />} title="Library health check failed" subtitle={report.error} />
      </div>
    );
  }
  if (groups.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState icon={<Mark name="music" size={32} />} title="Your library is in great shape" subtitle="No missing tags, zero durations, generic titles, or inconsistent albums found." />
      </div>
    );
  }
  const shown = filter === null ? groups : groups.filter((g) => g.kind === filter);
  return (
    <div className="cv-view">
      <div className="cv-health-chips">
        {groups.map((g) => (
          <button
            key={g.kind}
            type="button"
            className={`cv-health-chip${g.kind === filter ? ' cv-health-chip-active' : ''}`}
            aria-pressed={g.kind === filter}
            onClick={() => setFilter((f) => (f === g.kind ? null : g.kind))}
          >
            {g.label} · {g.issues.length}
          </button>
        ))}
        {filter !== null && (
          <button type="button" className="cv-health-chip cv-health-clear" onClick={() => setFilter(null)}>
            Clear filter
          </button>
        )}
      </div>
      {shown.map((g) => (
        <IssueSection key={g.kind} group={g} />
      ))}
    </div>
  );
}

function IssueSection({ group }: { group: IssueGroup }) {
  const currentTrack = usePlayerSelect((p) => p.currentTrack);
  const playQueue = usePlayerSelect((p) => p.playQueue);
  const tracks = useMemo(() => group.issues.map(issueTrack), [group]);
  return (
    <section className="cv-health-group" aria-label={group.label}>
      <h2 className="cv-health-heading">
        {group.label} <small>— {group.detail}</small>
      </h2>
      <div className="cv-health-count">{formatCount(group.issues.length, 'track')}</div>
      {/* The report knows a track's id, title and artist only: a duration here would be a made-up 0:00. */}
      <TrackTable
        tracks={tracks}
        showDuration={false}
        currentTrackId={currentTrack?.id ?? null}
        onPlay={(position) => void playQueue([tracks[position].id])}
      />
    </section>
  );
}
