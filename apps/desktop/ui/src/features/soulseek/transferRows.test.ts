import { describe, expect, it } from 'vitest';
import type { ChatMessage, TransferRow, TransferState, UploadStatus } from '../../bridge/records.gen';
import type { Upload } from '../../bridge/records';
import { percent, stateLabel } from '../../components/transfers';
import { downloadActions, downloadSpeed, HISTORY_LENGTH, isActiveUpload, nextHistory, samplesOf, sortTransfers, sparklinePoints, uploadDot, uploadLabel, uploadSpeed } from './transferRows';

const MB = 1024 * 1024;
const row = (id: number, fields: Partial<TransferRow> = {}): TransferRow => ({
  id,
  username: 'u',
  filename: `f${id}`,
  size_bytes: 100,
  bytes_transferred: 0,
  speed_bps: 0,
  state: 'queued',
  error: null,
  local_path: null,
  created_at: 0,
  finished_at: null,
  ...fields,
});
const upload = (state: string, fields: Partial<Upload> = {}): Upload => ({
  id: 'x',
  username: 'peer',
  filename: 'a.flac',
  size: 10,
  bytesTransferred: 5,
  averageSpeed: 2047.6,
  state,
  exception: null,
  placeInQueue: null,
  status: 'downloading',
  ...fields,
});

describe('download rows', () => {
  it.each<[TransferState, string]>([
    ['downloading', 'Downloading'],
    ['queued', 'Waiting'],
    ['paused', 'Paused'],
    ['completed', 'Done'],
    ['failed', 'Failed'],
    ['cancelled', 'Removed'],
  ])('state %s reads %s', (state, want) => expect(stateLabel(state)).toBe(want));

  // The states are the native enums' texts: a page that compares one with any other text
  // does not build (tsc fails on an unused @ts-expect-error as on a wrong comparison).
  it('takes states and kinds only as the native side names them', () => {
    const r = row(1);
    const u = upload('Completed, Succeeded', { status: 'interrupted' });
    const line = { kind: 'room' } as Pick<ChatMessage, 'kind'>;
    // @ts-expect-error the daemon's own text never reaches a row
    expect(r.state === 'Completed, Succeeded').toBe(false);
    // @ts-expect-error a label is no state
    expect(r.state === 'done').toBe(false);
    // @ts-expect-error a row is never interrupted: only an upload is
    expect(r.state === 'interrupted').toBe(false);
    expect(u.status === 'interrupted').toBe(true);
    // @ts-expect-error an upload's status is no daemon text
    expect(u.status === 'InProgress').toBe(false);
    // @ts-expect-error a private line is received or sent
    expect(line.kind === 'private').toBe(false);
    // @ts-expect-error labels are given for states only
    expect(stateLabel('Completed, Succeeded')).toBeUndefined();
  });

  it('shows 40% and about six seconds left for 4 of 10 MB at 1 MB/s', () => {
    const r = row(1, { state: 'downloading', size_bytes: 10 * MB, bytes_transferred: 4 * MB, speed_bps: MB });
    expect(percent(r.bytes_transferred, r.size_bytes)).toBe(40);
    expect(downloadSpeed(r)).toBe('1.0 MB/s ~0:06');
  });

  it.each<[Partial<TransferRow>, string]>([
    [{ state: 'downloading', speed_bps: 0 }, '0 B/s'],
    [{ state: 'downloading', speed_bps: 1000, size_bytes: 3000, bytes_transferred: 1 }, '1000 B/s ~0:03'],
    [{ state: 'queued', speed_bps: 5000 }, '—'],
    [{ state: 'completed', speed_bps: 5000 }, '—'],
  ])('speed of %j', (fields, want) => expect(downloadSpeed(row(1, fields))).toBe(want));

  it.each<[TransferState, string | null, string[]]>([
    ['queued', null, ['prioritize', 'pause', 'cancel']],
    ['downloading', null, ['pause', 'cancel']],
    ['paused', null, ['resume', 'remove']],
    ['failed', null, ['retry', 'remove']],
    ['completed', '/dl/a.flac', ['play', 'reveal', 'remove']],
    ['completed', null, ['remove']],
    ['cancelled', null, ['remove']],
  ])('a %s row (local path %s) offers %j', (state, local_path, want) => expect(downloadActions(row(1, { state, local_path }))).toEqual(want));

  it('keeps one sample per list change, at most 80, and drops rows no longer listed', () => {
    const samples = (h: ReturnType<typeof nextHistory>, id: number) => samplesOf(h.get(id));
    let h = nextHistory(new Map(), [row(1, { bytes_transferred: 5 }), row(2)]);
    h = nextHistory(h, [row(1, { bytes_transferred: 9 })]);
    expect([[...h.keys()], samples(h, 1)]).toEqual([[1], [5, 9]]);
    // Still stretches and moving ones alike count one sample per change.
    for (let i = 0; i < 100; i++) h = nextHistory(h, [row(1, { bytes_transferred: i < 50 ? 7 : i })]);
    const kept = samples(h, 1);
    expect(kept).toHaveLength(HISTORY_LENGTH);
    expect(kept.slice(0, 31)).toEqual(Array(30).fill(7).concat([50]));
    expect(kept[HISTORY_LENGTH - 1]).toBe(99);
  });

  it.each([
    { values: [5], want: null },
    { values: [0, 10], want: '0.0,13.0 84.0,3.0' },
    { values: [4, 4, 4], want: '0.0,13.0 42.0,13.0 84.0,13.0' },
    { values: [0, 30, 10], want: '0.0,13.0 42.0,3.0 84.0,9.7' },
  ])('sparkline of $values', ({ values, want }) => expect(sparklinePoints(values)).toBe(want));

  it('sorts by file, user or state text', () => {
    const rows = [row(1, { filename: 'b', username: 'Z', state: 'queued' }), row(2, { filename: 'A', username: 'y', state: 'completed' })];
    const ids = (key: 'file' | 'user' | 'state', ascending = true) => sortTransfers(rows, { key, ascending }, (r) => r).map((r) => r.id);
    expect([ids('file'), ids('user'), ids('state'), ids('state', false)]).toEqual([[2, 1], [2, 1], [2, 1], [1, 2]]);
  });
});

describe('upload rows', () => {
  // The state as the native side reads the daemon's text: the page follows it.
  it.each<[UploadStatus, string, string, boolean]>([
    ['downloading', 'Uploading', 'downloading', true],
    ['queued', 'Waiting', 'downloading', true],
    ['completed', 'Done', 'completed', false],
    ['failed', 'Failed', 'failed', false],
    // Ended badly or by a restart: never "Done".
    ['cancelled', 'Removed', 'failed', false],
    ['interrupted', 'Interrupted', 'failed', false],
  ])('%s reads %s with a %s dot; active: %s', (status, label, dot, active) => {
    expect([uploadLabel(status), uploadDot(status), isActiveUpload(upload('Completed, Succeeded', { status }))]).toEqual([label, dot, active]);
  });

  it('shows the average speed of active uploads only', () => {
    expect(uploadSpeed(upload('InProgress'))).toBe('2.0 KB/s');
    expect(uploadSpeed(upload('InProgress', { averageSpeed: null }))).toBe('0 B/s');
    expect(uploadSpeed(upload('Completed, Succeeded', { status: 'completed' }))).toBe('—');
  });
});
