import type { FakeBridge } from '../../bridge/fake';
import type { Track } from '../../bridge/records';
import { makeTrack, playerState, renderInStores } from '../../test/fixtures';
import { maintenanceView } from './MaintenanceRoutes';

/** Renders one route of this module inside the stores it reads. */
export function showRoute(name: 'duplicates' | 'folders' | 'health') {
  return renderInStores(maintenanceView({ name }));
}

/** Answers play requests with a snapshot of the sent ids. */
export function answerPlay(bridge: FakeBridge) {
  bridge.answer('set_queue_and_play', (a) => playerState(a.trackIds as number[], (a.startIndex as number | undefined) ?? 0));
}

export const track = (id: number, fields: Partial<Track> = {}): Track =>
  makeTrack({ id, path: `/music/${id}.flac`, title: `T${id}`, artist: null, album: null, track_no: null, duration_ms: 1000, format: 'FLAC', bitrate_kbps: null, file_size: 0, rating: 0, loved: false, ...fields });

/** A reply held until the test settles it. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
