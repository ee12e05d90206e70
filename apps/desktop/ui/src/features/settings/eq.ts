export const EQ_BANDS = ['60 Hz', '250 Hz', '1 kHz', '4 kHz', '12 kHz'] as const;

export const EQ_PRESETS: { name: string; gains: number[] }[] = [
  { name: 'Flat', gains: [0, 0, 0, 0, 0] },
  { name: 'Bass Boost', gains: [5, 2.5, 0, 0, 0] },
  { name: 'Treble Boost', gains: [0, 0, 0, 2.5, 5] },
  { name: 'Vocal', gains: [0, -1, 1, 3, 1] },
  { name: 'Electronic', gains: [3, 1, 0, 2, 3] },
  { name: 'Rock', gains: [3, 1, -1, 1, 3] },
];

export const CUSTOM_PRESET = 'Custom';
export const EQ_DEBOUNCE_MS = 150;

/** The stored bands when there are exactly five, else five zeros. */
export function gainsFromStored(bands: readonly (number | null)[] | undefined): number[] {
  return bands && bands.length === EQ_BANDS.length ? bands.map((b) => b ?? 0) : [0, 0, 0, 0, 0];
}

export function presetName(gains: readonly number[]): string {
  const match = EQ_PRESETS.find((p) => p.gains.every((g, i) => Math.abs(g - (gains[i] ?? 0)) <= 0.01 + 1e-9));
  return match ? match.name : CUSTOM_PRESET;
}
