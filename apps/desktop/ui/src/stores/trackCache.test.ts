import { beforeEach, describe, expect, it } from 'vitest';
import { makeTrack } from '../test/fixtures';
import { trackCache } from './trackCache';

const track = (id: number, path: string, title: string) => makeTrack({ id, path, title, art_path: null });

describe('track cache', () => {
  beforeEach(() => trackCache.clear());

  it('keeps the newest real record, and a stand-in only where nothing is known', () => {
    trackCache.put([track(1, '/m/a.flac', 'Old'), track(1, '/m/a.flac', 'New')]);
    trackCache.put([track(1, '', 'Stand-in'), track(2, '', 'Only stand-in')]);
    expect(trackCache.get(1)?.title).toBe('New');
    expect(trackCache.get(2)?.title).toBe('Only stand-in');
    trackCache.put([track(2, '/m/b.flac', 'Real')]);
    expect(trackCache.get(2)?.title).toBe('Real');
  });
});
