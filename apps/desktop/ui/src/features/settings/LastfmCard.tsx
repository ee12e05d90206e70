import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import { LASTFM_API_SIGNUP, LASTFM_API_SIGNUP_SHORT } from '../../bridge/links';
import { openUrl } from '../../bridge/opener';
import type { LastfmStatus } from '../../bridge/records';
import { useLibrarySelect } from '../../stores/library';
import { useToast } from '../../stores/toasts';
import { Card, CredentialFields, Hint, Pill, Row } from './parts';
import { useSettingsCommand } from './useSettingsActions';

/** What scrobbling does and where the API account comes from. */
function LastfmIntro() {
  return (
    <p className="cv-callout">
      <strong>Scrobble your plays.</strong> Corvane reports what you play to Last.fm (after 50% or 4 minutes, per their
      rules). You need an API account:{' '}
      <button type="button" className="cv-link" onClick={() => void openUrl(LASTFM_API_SIGNUP).catch(() => undefined)}>
        register at {LASTFM_API_SIGNUP_SHORT}
      </button>{' '}
      and paste the key + secret below. Your password is never stored — only a session key.
    </p>
  );
}

export function LastfmCard({ status, onStatus }: { status: LastfmStatus | null; onStatus: (s: LastfmStatus | null) => void }) {
  const config = useLibrarySelect((l) => l.config);
  const toast = useToast();
  const command = useSettingsCommand();
  const stored = config?.lastfm;
  const [apiKey, setApiKey] = useState(stored?.api_key ?? '');
  const [apiSecret, setApiSecret] = useState('');
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [filled, setFilled] = useState(stored !== undefined);

  // The settings may arrive after the view opened: fill the fields once, as they arrive.
  if (!filled && stored) {
    setFilled(true);
    setApiKey(stored.api_key ?? '');
  }

  const fetchStatus = async () => {
    try {
      onStatus(await call('lastfm_status'));
    } catch {
      // The last status stays.
    }
  };

  const keyReady = apiKey.trim() !== '' && apiSecret.trim() !== '';
  const saveKey = () => {
    if (!keyReady) return;
    void command('lastfm_set_api_credentials', { apiKey: apiKey.trim(), apiSecret: apiSecret.trim() }, { refresh: true, success: 'API credentials saved' });
  };

  const loginReady = username.trim() !== '' && password !== '';
  const connect = async () => {
    if (!loginReady) return;
    try {
      await call('lastfm_login', { username: username.trim(), password });
      setPassword('');
      await fetchStatus();
      toast('Connected to Last.fm', 'success');
    } catch (e) {
      setPassword('');
      toast(errorText(e), 'error');
    }
  };

  const disconnect = async () => {
    try {
      await call('lastfm_logout');
      await fetchStatus();
      toast('Disconnected from Last.fm', 'info');
    } catch {
      // Silent by design; the pill keeps the last known status.
    }
  };

  return (
    <Card title="Last.fm">
      <LastfmIntro />
      <Row onSubmit={saveKey}>
        <input className="cv-input cv-grow" placeholder="API key" aria-label="API key" autoComplete="off" value={apiKey} onChange={(e) => setApiKey(e.target.value)} />
        <input
          className="cv-input cv-grow"
          type="password"
          placeholder="API secret"
          aria-label="API secret"
          autoComplete="off"
          value={apiSecret}
          onChange={(e) => setApiSecret(e.target.value)}
        />
        <button type="submit" className="cv-btn cv-btn-ghost" disabled={!keyReady}>
          Save key
        </button>
      </Row>
      <Row onSubmit={() => void connect()}>
        <CredentialFields service="Last.fm" username={username} password={password} onUsername={setUsername} onPassword={setPassword} />
        <button type="submit" className="cv-btn cv-btn-primary" disabled={!loginReady}>
          Connect
        </button>
      </Row>
      <Row>
        {status?.connected ? (
          <>
            <Pill look="on">Connected as {status.username ?? 'unknown'}</Pill>
            <button type="button" className="cv-btn cv-btn-ghost cv-btn-small" onClick={() => void disconnect()}>
              Disconnect
            </button>
          </>
        ) : (
          <Pill look="off">{status?.configured ? 'Not connected' : 'Not configured'}</Pill>
        )}
      </Row>
      <Hint>Scrobbles fire automatically while you listen; “now playing” is posted when a track starts.</Hint>
    </Card>
  );
}
