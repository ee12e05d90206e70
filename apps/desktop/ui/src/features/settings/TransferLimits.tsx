import { useState } from 'react';
import type { AppConfig } from '../../bridge/records.gen';
import { formatKbps } from '../../components/format';
import { Row } from './parts';
import { useSettingsCommand } from './useSettingsActions';

export interface Limits {
  uploadSlots: number;
  downloadSlots: number;
  uploadSpeedLimitKbps: number;
  downloadSpeedLimitKbps: number;
}

function storedLimits(soulseek: AppConfig['soulseek']): Limits {
  return {
    uploadSlots: soulseek.upload_slots,
    downloadSlots: soulseek.download_slots,
    uploadSpeedLimitKbps: soulseek.upload_speed_limit_kbps,
    downloadSpeedLimitKbps: soulseek.download_speed_limit_kbps,
  };
}

function Slider({
  label,
  min,
  max,
  step,
  value,
  shown,
  onChange,
}: {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  shown: string;
  onChange: (v: number) => void;
}) {
  return (
    <Row label={label}>
      <input
        type="range"
        className="cv-range cv-grow"
        min={min}
        max={max}
        step={step}
        aria-label={label}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="cv-value">{shown}</span>
    </Row>
  );
}

/** The daemon takes the speeds and fewer upload slots as it runs; other slots restart it, which interrupts every download. */
function appliedText(soulseek: AppConfig['soulseek'] | undefined, limits: Limits): string {
  const slots = !soulseek || limits.downloadSlots !== soulseek.download_slots || limits.uploadSlots > soulseek.upload_slots;
  return slots ? 'Limits applied — new slot counts may restart the connection' : 'Limits applied';
}

/** The slots and speed limits, applied together; they start over from every fresh copy of the settings. */
export function TransferLimits({ soulseek }: { soulseek: AppConfig['soulseek'] | undefined }) {
  const command = useSettingsCommand();
  const [limits, setLimits] = useState<Limits | null>(() => (soulseek ? storedLimits(soulseek) : null));
  const [seenSettings, setSeenSettings] = useState(soulseek);
  if (seenSettings !== soulseek) {
    setSeenSettings(soulseek);
    if (soulseek) setLimits(storedLimits(soulseek));
  }
  if (!limits) return null;
  return (
    <>
      <Slider label="Upload slots" min={1} max={10} step={1} value={limits.uploadSlots} shown={String(limits.uploadSlots)} onChange={(v) => setLimits({ ...limits, uploadSlots: v })} />
      <Slider label="Download slots" min={1} max={10} step={1} value={limits.downloadSlots} shown={String(limits.downloadSlots)} onChange={(v) => setLimits({ ...limits, downloadSlots: v })} />
      <Slider
        label="Upload limit"
        min={10}
        max={10000}
        step={10}
        value={limits.uploadSpeedLimitKbps}
        shown={formatKbps(limits.uploadSpeedLimitKbps)}
        onChange={(v) => setLimits({ ...limits, uploadSpeedLimitKbps: v })}
      />
      <Slider
        label="Download limit"
        min={10}
        max={10000}
        step={10}
        value={limits.downloadSpeedLimitKbps}
        shown={formatKbps(limits.downloadSpeedLimitKbps)}
        onChange={(v) => setLimits({ ...limits, downloadSpeedLimitKbps: v })}
      />
      <button
        type="button"
        className="cv-btn cv-btn-ghost"
        onClick={() =>
          void command('set_soulseek_limits', { ...limits }, { success: appliedText(soulseek, limits), refresh: true })
        }
      >
        Apply limits
      </button>
    </>
  );
}
