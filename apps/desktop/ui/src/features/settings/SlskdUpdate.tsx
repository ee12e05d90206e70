import { useState } from 'react';
import type { UpdateRecord } from '../../bridge/records';
import { useToast } from '../../stores/toasts';
import { Row } from './parts';
import { useSettingsCommand } from './useSettingsActions';

export function updateLine(update: UpdateRecord | null): string {
  const installed = update?.installed ?? '…';
  const latest = update?.latest;
  let line = `slskd v${installed}`;
  if (latest && latest !== update.installed) line += ` → v${latest} available`;
  else if (latest) line += ' (up to date)';
  return line;
}

/** The installed daemon's version, with a check for a newer one and its install. */
export function SlskdUpdate({ update, onUpdate }: { update: UpdateRecord | null; onUpdate: (u: UpdateRecord | null) => void }) {
  const toast = useToast();
  const command = useSettingsCommand();
  const [updating, setUpdating] = useState(false);

  const check = async () => {
    setUpdating(true);
    const result = await command('slskd_update_check', {});
    if (result.ok) onUpdate(result.value);
    setUpdating(false);
  };

  const install = async () => {
    setUpdating(true);
    const result = await command('slskd_update_install', {});
    setUpdating(false);
    if (!result.ok) return;
    toast(`slskd v${result.value} installed — the connection restarts`, 'success');
    await check();
  };

  return (
    <Row>
      <span className="cv-meta">{updateLine(update)}</span>
      {update?.update_available ? (
        <button type="button" className="cv-btn cv-btn-primary cv-btn-small" disabled={updating} onClick={() => void install()}>
          {updating ? 'Updating…' : 'Update slskd'}
        </button>
      ) : (
        <button type="button" className="cv-btn cv-btn-ghost cv-btn-small" disabled={updating} onClick={() => void check()}>
          {updating ? 'Checking…' : 'Check for updates'}
        </button>
      )}
    </Row>
  );
}
