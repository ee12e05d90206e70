import { useState } from 'react';
import { PUBLIC_IP_HOST } from '../../bridge/links';
import type { PrivacyReport } from '../../bridge/records';
import { useLibrarySelect } from '../../stores/library';
import { useToast } from '../../stores/toasts';
import { Card, Check, Hint } from './parts';
import { useSettingsCommand } from './useSettingsActions';

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const LOW_PROFILE_LIMITS = {
  uploadSlots: 1,
  downloadSlots: 2,
  uploadSpeedLimitKbps: 100,
  downloadSpeedLimitKbps: 1000,
};

/** What a peer sees of this machine: the account, the port, the public IP and any VPN. */
function PeerView({ report }: { report: PrivacyReport | null }) {
  const command = useSettingsCommand();
  const [ip, setIp] = useState<string | null>(null);
  const [checkingIp, setCheckingIp] = useState(false);
  const [vpn, setVpn] = useState<string[]>([]);

  const checkIp = async () => {
    setCheckingIp(true);
    const result = await command('privacy_ip_check', {});
    if (result.ok) setIp(result.value);
    setCheckingIp(false);
  };

  const detectVpn = async () => {
    const result = await command('privacy_vpn_check', {});
    if (result.ok) setVpn(result.value);
  };

  return (
    <>
      <h3 className="cv-subheading">What peers can see</h3>
      <dl className="cv-settings-grid">
        <dt>Username</dt>
        <dd>{report?.username || '—'}</dd>
        <dt>Listening port</dt>
        <dd>{report?.listen_port || '—'}</dd>
        <dt>Public IP</dt>
        <dd>
          <span>{ip ?? 'not checked'}</span>
          <button type="button" className="cv-btn cv-btn-ghost cv-btn-small" disabled={checkingIp} onClick={() => void checkIp()}>
            {checkingIp ? 'Checking…' : ip ? 'Re-check' : 'Check now'}
          </button>
        </dd>
        <dt>VPN interfaces</dt>
        <dd>
          <span>{vpn.length > 0 ? vpn.join(', ') : 'none detected'}</span>
          <button type="button" className="cv-btn cv-btn-ghost cv-btn-small" onClick={() => void detectVpn()}>
            Detect
          </button>
        </dd>
      </dl>
      <Hint>
        Your IP is visible to every peer you connect with — that's how Soulseek works. For real IP masking, run a VPN
        system-wide (Mullvad, ProtonVPN, WireGuard) before connecting; Soulseek traffic then flows through it. The check
        above only fetches your public IP when you press the button, from {PUBLIC_IP_HOST}.
      </Hint>
    </>
  );
}

/** The histories this machine keeps, each cleared by its button. */
function LocalTraces() {
  const command = useSettingsCommand();
  const toast = useToast();
  const toastCount = (n: number, noun: string) => toast(`${plural(n, noun)} deleted`, 'success');
  return (
    <>
      <h3 className="cv-subheading">Local traces on this machine</h3>
      <div className="cv-actions">
        <button
          type="button"
          className="cv-btn cv-btn-ghost cv-btn-small"
          onClick={async () => {
            const r = await command('purge_chat_history', {});
            if (r.ok) toastCount(r.value, 'chat message');
          }}
        >
          Clear chat history
        </button>
        <button
          type="button"
          className="cv-btn cv-btn-ghost cv-btn-small"
          onClick={async () => {
            const r = await command('purge_transfer_history', {});
            if (r.ok) toastCount(r.value, 'transfer row');
          }}
        >
          Clear transfer history
        </button>
        <button
          type="button"
          className="cv-btn cv-btn-ghost cv-btn-small"
          onClick={() => void command('search_clear_history', {}, { success: 'Search history cleared' })}
        >
          Clear search history
        </button>
      </div>
    </>
  );
}

export function PrivacyCard({ report, onRecheck }: { report: PrivacyReport | null; onRecheck: () => Promise<void> }) {
  const config = useLibrarySelect((l) => l.config);
  const refreshConfig = useLibrarySelect((l) => l.refreshConfig);
  const command = useSettingsCommand();
  const soulseek = config?.soulseek;
  const paused = soulseek?.sharing_paused ?? false;
  const keepHistory = soulseek?.keep_chat_history ?? true;
  const shareCount = soulseek?.share_folders.length ?? 0;

  const setPrivacy = async (sharingPaused: boolean, keepChatHistory: boolean, success?: string) => {
    const result = await command('set_privacy', { sharingPaused, keepChatHistory }, { success });
    if (!result.ok) return;
    await onRecheck();
    await refreshConfig();
  };

  return (
    <Card title="Privacy">
      <Hint>
        Soulseek is peer-to-peer: when you share or download, other users connect straight to this machine and can see its
        IP address. These controls decide what you expose.
      </Hint>
      <Check
        label="Pause sharing"
        line={`Hide your ${plural(shareCount, 'shared folder')} from the network. Your folder list is kept so one click brings them back.`}
        checked={paused}
        onChange={(on) =>
          void setPrivacy(
            on,
            keepHistory,
            on ? 'Sharing paused — your folders are hidden from the network' : 'Sharing resumed — your folders are visible again',
          )
        }
      />
      <Check
        label="Keep chat history"
        line="When off, messages still show live but nothing is written to this machine's database."
        checked={keepHistory}
        onChange={(on) => void setPrivacy(paused, on)}
      />

      <PeerView report={report} />
      <LocalTraces />

      <h3 className="cv-subheading">Low-profile preset</h3>
      <button
        type="button"
        className="cv-btn cv-btn-ghost cv-btn-small"
        data-tip="1 upload slot at 100 KiB/s — enough to stay in the community's good books without standing out"
        onClick={() =>
          void command('set_soulseek_limits', LOW_PROFILE_LIMITS, { success: 'Low-profile limits applied', refresh: true })
        }
      >
        Apply low-profile limits
      </button>
    </Card>
  );
}
