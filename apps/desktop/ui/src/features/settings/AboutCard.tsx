import { useLibrarySelect } from '../../stores/library';
import { useSlskSelect } from '../../stores/slsk';
import { Card, Hint } from './parts';

export function AboutCard({ version }: { version: string | null }) {
  const libraryVersion = useLibrarySelect((l) => l.version);
  const status = useSlskSelect((s) => s.status);
  return (
    <Card title="About">
      <dl className="cv-settings-grid">
        <dt>App version</dt>
        <dd className="cv-mono">
          v{version ?? '—'} · library rev {libraryVersion}
        </dd>
        <dt>slskd</dt>
        <dd className="cv-mono">
          {status.version ? `v${status.version}` : 'not running'}
          {status.logged_in ? ' · connected' : ''}
        </dd>
        <dt>Soulseek account</dt>
        <dd>{status.logged_in ? (status.username ?? '—') : 'offline'}</dd>
      </dl>
      <Hint>
        Corvane — a local-first music player with Soulseek built in. Your library database lives in the app data
        directory; back it up from the Library card above.
      </Hint>
    </Card>
  );
}
