import { useCallback, useEffect, useState } from 'react';
import { call } from '../../bridge/commands';
import type { LastfmStatus, PrivacyReport, UpdateRecord } from '../../bridge/records';
import { OrganizeDialog } from '../../components/organize/OrganizeDialog';
import { AboutCard } from './AboutCard';
import { LastfmCard } from './LastfmCard';
import { LibraryCard } from './LibraryCard';
import { MusicFoldersCard } from './MusicFoldersCard';
import { PlaybackCard } from './PlaybackCard';
import { PrivacyCard } from './PrivacyCard';
import { SoulseekCard } from './SoulseekCard';
import { SoundCard } from './SoundCard';
import './settings.css';

export function SettingsView() {
  const [lastfm, setLastfm] = useState<LastfmStatus | null>(null);
  const [update, setUpdate] = useState<UpdateRecord | null>(null);
  const [report, setReport] = useState<PrivacyReport | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [organizing, setOrganizing] = useState(false);

  const recheckPrivacy = useCallback(async () => {
    try {
      setReport((await call('privacy_check')) ?? {});
    } catch {
      setReport({});
    }
  }, []);

  // Every visit asks afresh, each on its own; late answers after leaving are dropped.
  useEffect(() => {
    let live = true;
    const keep = <T,>(set: (v: T) => void) => (v: T) => {
      if (live) set(v);
    };
    call('lastfm_status').then(keep(setLastfm), () => undefined);
    call('slskd_update_check').then(
      (u) => keep(setUpdate)(u ?? {}),
      () => keep(setUpdate)({}),
    );
    call('privacy_check').then(
      (r) => keep(setReport)(r ?? {}),
      () => keep(setReport)({}),
    );
    call('get_app_version').then(keep(setVersion), () => undefined);
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="cv-settings">
      <MusicFoldersCard />
      <LibraryCard onOrganize={() => setOrganizing(true)} />
      <SoundCard />
      <PlaybackCard />
      <LastfmCard status={lastfm} onStatus={setLastfm} />
      <SoulseekCard update={update} onUpdate={setUpdate} />
      <PrivacyCard report={report} onRecheck={recheckPrivacy} />
      <AboutCard version={version} />
      {organizing && <OrganizeDialog onClose={() => setOrganizing(false)} />}
    </div>
  );
}
