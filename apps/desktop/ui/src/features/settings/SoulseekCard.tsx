import { useState } from 'react';
import { openDialog, pathList } from '../../bridge/dialog';
import { errorText } from '../../bridge/errors';
import { SOULSEEK_SITE } from '../../bridge/links';
import { openUrl } from '../../bridge/opener';
import type { UpdateRecord } from '../../bridge/records';
import { Icon } from '../../components/icons';
import { DEFAULT_PATTERN } from '../../components/organize/organize';
import { mergeFolders, useLibrarySelect } from '../../stores/library';
import { connectionDown, useSlskActions, useSlskSelect } from '../../stores/slsk';
import { useToast } from '../../stores/toasts';
import { Card, Check, CredentialFields, FolderList, Hint, Pill, Row } from './parts';
import { SlskdUpdate } from './SlskdUpdate';
import { TransferLimits } from './TransferLimits';
import { useSettingsCommand } from './useSettingsActions';

/** Where a Soulseek account comes from, and that it asks for nothing personal. */
function SoulseekIntro({ onOpenSite }: { onOpenSite: () => void }) {
  return (
    <p className="cv-callout">
      <strong>New to Soulseek?</strong> Soulseek is a peer-to-peer music network — not a streaming service. Getting an
      account takes about 30 seconds and asks for <strong>no email, no phone number, nothing personal</strong> — just a
      username and a password. The official way is to install the Soulseek app once on any computer, register there, and
      then use the same username and password here:{' '}
      <button type="button" className="cv-link" onClick={onOpenSite}>
        {SOULSEEK_SITE}
      </button>{' '}
      (download the official SoulseekQt app there, register, done). Then enter the same username and password below and
      hit Connect.
    </p>
  );
}

/** The daemon's connection as it stands, and the buttons that connect or disconnect it. */
function ConnectionRow({ busy, onConnect }: { busy: boolean; onConnect: () => void }) {
  const slsk = useSlskActions();
  const status = useSlskSelect((s) => s.status);
  const down = connectionDown(status);
  return (
    <Row>
      {status.logged_in ? (
        <Pill look="on">Connected as {status.username ?? 'unknown'}</Pill>
      ) : down ? (
        <Pill look="off" tip={status.state ?? undefined}>
          Disconnected
        </Pill>
      ) : status.running ? (
        <Pill look="wait">Connecting…</Pill>
      ) : (
        <Pill look="off">Offline</Pill>
      )}
      {status.version && <span className="cv-meta">slskd {status.version}</span>}
      {!status.logged_in && !down && status.state && (
        <span className="cv-meta cv-ellipsis" data-tip={status.state}>
          {status.state}
        </span>
      )}
      {(!status.running || down) && (
        <button type="button" className="cv-btn cv-btn-primary" disabled={busy} onClick={onConnect}>
          {busy ? 'Connecting…' : 'Connect'}
        </button>
      )}
      {status.running && (
        <button type="button" className="cv-btn cv-btn-ghost" onClick={() => void slsk.stop()}>
          Disconnect
        </button>
      )}
    </Row>
  );
}

/** Where finished downloads go, and the dialog that changes it. */
function DownloadFolder() {
  const config = useLibrarySelect((l) => l.config);
  const command = useSettingsCommand();
  const toast = useToast();
  const changeDownloadDir = async () => {
    let chosen: string | undefined;
    try {
      chosen = pathList(await openDialog({ directory: true, multiple: false }))[0];
    } catch (e) {
      toast(errorText(e), 'error');
      return;
    }
    if (!chosen || !config) return;
    await command(
      'set_download_dirs',
      { downloadDir: chosen, incompleteDir: config.incomplete_dir },
      { success: 'Download folder updated', refresh: true },
    );
  };

  return (
    <>
      <h3 className="cv-subheading">Download folder</h3>
      <Row>
        <span className="cv-folder-path cv-ellipsis cv-grow" data-tip={config?.download_dir}>
          {config?.download_dir ?? '…'}
        </span>
        <button type="button" className="cv-btn cv-btn-ghost cv-btn-small" onClick={() => void changeDownloadDir()}>
          Change…
        </button>
      </Row>
    </>
  );
}

/** The folders shared with the network, added in the dialog or removed one by one. */
function SharedFolders() {
  const config = useLibrarySelect((l) => l.config);
  const refreshConfig = useLibrarySelect((l) => l.refreshConfig);
  const pickFolders = useLibrarySelect((l) => l.pickFolders);
  const slsk = useSlskActions();
  const shares = config?.soulseek.share_folders ?? [];
  const storeShares = async (folders: string[]) => {
    await slsk.setShareFolders(folders);
    await refreshConfig();
  };
  const addShares = async () => {
    const picked = await pickFolders();
    if (picked.length === 0) return;
    await storeShares(mergeFolders(shares, picked));
  };

  return (
    <>
      <h3 className="cv-subheading">Shared folders</h3>
      <FolderList
        folders={shares}
        empty="Nothing shared — other users can't browse your files."
        removeLabel="Stop sharing "
        onRemove={(path) => void storeShares(shares.filter((f) => f !== path))}
      />
      <div className="cv-actions">
        <button type="button" className="cv-btn cv-btn-ghost" onClick={() => void addShares()}>
          <Icon name="plus" /> Add share folder
        </button>
      </div>
    </>
  );
}

export function SoulseekCard({
  update,
  onUpdate,
}: {
  update: UpdateRecord | null;
  onUpdate: (u: UpdateRecord | null) => void;
}) {
  const config = useLibrarySelect((l) => l.config);
  const slsk = useSlskActions();
  const connectHint = useSlskSelect((s) => s.connectHint);
  const toast = useToast();
  const command = useSettingsCommand();
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);

  const connect = async () => {
    setBusy(true);
    try {
      await slsk.setup();
    } finally {
      setBusy(false);
    }
  };

  const saveAndConnect = async () => {
    setBusy(true);
    try {
      await slsk.saveAndConnect(username.trim(), password);
    } finally {
      setBusy(false);
      setPassword('');
    }
  };

  const openSite = () =>
    void openUrl(SOULSEEK_SITE).catch(() => toast(`Open ${SOULSEEK_SITE} in your browser`, 'info'));

  return (
    <Card title="Soulseek">
      <SoulseekIntro onOpenSite={openSite} />
      {connectHint && <p className="cv-notice">{connectHint}</p>}
      <ConnectionRow busy={busy} onConnect={() => void connect()} />
      <Row>
        <CredentialFields service="Soulseek" username={username} password={password} onUsername={setUsername} onPassword={setPassword} />
        <button
          type="button"
          className="cv-btn cv-btn-primary"
          disabled={busy || username.trim() === '' || password === ''}
          onClick={() => void saveAndConnect()}
        >
          {busy ? 'Connecting…' : 'Save & Connect'}
        </button>
      </Row>
      <Hint>
        Your credentials stay on this machine, in the settings file, which only you can read. The slskd daemon is
        downloaded and managed automatically.
      </Hint>
      <SlskdUpdate update={update} onUpdate={onUpdate} />
      <Check
        label="Auto-organize downloads"
        line="Move completed Soulseek downloads into your library folder structure using the Organize pattern."
        checked={config?.organize.auto_organize_downloads ?? false}
        onChange={(on) =>
          void command(
            'set_organize_config',
            { pattern: config?.organize.pattern ?? DEFAULT_PATTERN, autoOrganizeDownloads: on },
            { refresh: true },
          )
        }
      />

      <h3 className="cv-subheading">Transfer limits</h3>
      <TransferLimits soulseek={config?.soulseek} />

      <DownloadFolder />

      <SharedFolders />
      <p className="cv-notice">
        Respect copyright: only search for and download content you have the right to obtain. Folders you share are
        visible to the entire Soulseek network.
      </p>
    </Card>
  );
}
