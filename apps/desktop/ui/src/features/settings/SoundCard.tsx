import { useEffect, useRef, useState } from 'react';
import { formatDb } from '../../components/format';
import { useLatest } from '../../components/useLatest';
import { useLibrarySelect } from '../../stores/library';
import { CUSTOM_PRESET, EQ_BANDS, EQ_DEBOUNCE_MS, EQ_PRESETS, gainsFromStored, presetName } from './eq';
import { Card, Check, Hint, Row } from './parts';
import { useSettingsCommand } from './useSettingsActions';

/** A slider for each band of the equalizer, its gain above it. */
function EqBands({ gains, onChange }: { gains: number[]; onChange: (next: number[]) => void }) {
  return (
    <div className="cv-eq-bands">
      {EQ_BANDS.map((band, i) => (
        <div key={band} className="cv-eq-band">
          <span className="cv-value">{formatDb(gains[i])}</span>
          <div className="cv-eq-slider">
            <input
              type="range"
              className="cv-range"
              min={-12}
              max={12}
              step={0.5}
              aria-label={`${band} gain`}
              value={gains[i]}
              onChange={(e) => onChange(gains.map((g, k) => (k === i ? Number(e.target.value) : g)))}
            />
          </div>
          <span className="cv-eq-label">{band}</span>
        </div>
      ))}
    </div>
  );
}

export function SoundCard() {
  const config = useLibrarySelect((l) => l.config);
  const command = useSettingsCommand();
  const playback = config?.playback;
  const storedPreamp = playback?.replaygain_preamp_db ?? 0;
  const [preamp, setPreamp] = useState(storedPreamp);
  // Bands compared by text, so a refreshed copy with the same bands changes nothing.
  const storedBandsKey = (playback?.eq_bands ?? []).join(',');
  const [gains, setGains] = useState(() => gainsFromStored(playback?.eq_bands));
  const preset = presetName(gains);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const commandRef = useLatest(command);

  // The controls follow the stored values whenever those change (a refresh after a save, another window).
  const [seen, setSeen] = useState({ preamp: storedPreamp, bands: storedBandsKey });
  if (seen.preamp !== storedPreamp || seen.bands !== storedBandsKey) {
    setSeen({ preamp: storedPreamp, bands: storedBandsKey });
    if (seen.preamp !== storedPreamp) setPreamp(storedPreamp);
    if (seen.bands !== storedBandsKey) setGains(gainsFromStored(playback?.eq_bands));
  }

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const changeGains = (next: number[]) => {
    setGains(next);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      void commandRef.current('player_set_eq', { bands: next }, { refresh: true });
    }, EQ_DEBOUNCE_MS);
  };

  return (
    <Card title="Sound">
      <Row label="ReplayGain">
        <Check
          label="Normalize volume across tracks"
          checked={playback?.replaygain_enabled ?? false}
          onChange={(enabled) => void command('player_set_replaygain', { enabled }, { refresh: true, silent: true })}
        />
      </Row>
      <Row label="Preamp">
        <input
          type="range"
          className="cv-range cv-grow"
          min={-12}
          max={12}
          step={0.5}
          aria-label="ReplayGain preamp"
          value={preamp}
          onChange={(e) => {
            const db = Number(e.target.value);
            setPreamp(db);
            void command('player_set_preamp_db', { db }, { refresh: true, silent: true });
          }}
        />
        <span className="cv-value">{formatDb(preamp)}</span>
      </Row>
      <div className="cv-eq-head">
        <h3 className="cv-subheading">Equalizer</h3>
        <select
          className="cv-select"
          aria-label="EQ preset"
          value={preset}
          onChange={(e) => {
            const chosen = EQ_PRESETS.find((p) => p.name === e.target.value);
            if (chosen) changeGains([...chosen.gains]);
          }}
        >
          {EQ_PRESETS.map((p) => (
            <option key={p.name} value={p.name}>
              {p.name}
            </option>
          ))}
          {preset === CUSTOM_PRESET && (
            <option value={CUSTOM_PRESET} disabled>
              {CUSTOM_PRESET}
            </option>
          )}
        </select>
      </div>
      <EqBands gains={gains} onChange={changeGains} />
      <Hint>Changes apply live — play a track while you tune.</Hint>
    </Card>
  );
}
