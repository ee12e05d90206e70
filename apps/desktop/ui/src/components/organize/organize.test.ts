import { describe, expect, it } from 'vitest';
import { previewCounts } from './organize';

describe('organise preview', () => {
  it('counts movable and skipped preview entries', () => {
    const c = (to: string, error: string | null) => ({ track_id: 1, from: '/m/x', to, error });
    expect(previewCounts([c('/m/a', null), c('', 'outside the configured music folders'), c('/m/x', 'already in place'), c('', null)])).toEqual({
      movable: 1,
      skipped: 2,
    });
  });
});
