import { useCallback, useState } from 'react';
import { call } from '../../bridge/commands';
import type { LastfmStatus, PrivacyReport, UpdateRecord } from '../../bridge/records';
import { OrganizeDialog } from '../../components/organize/OrganizeDialog';
import { useAnswer } from '../../components/useAnswer';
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
      setReport(await call('privacy_check'));
    } catch {
      setReport({});
    }
  }, []);

  // Every visit asks afresh, each on its own; late answers after leaving are dropped.
  useAnswer('lastfm_status', () => call('lastfm_status'), setLastfm);
  useAnswer('slskd_update_check', () => call('slskd_update_check'), setUpdate, { onError: () => setUpdate({}) });
  useAnswer('privacy_check', () => call('privacy_check'), setReport, { onError: () => setReport({}) });
  useAnswer('get_app_version', () => call('get_app_version'), setVersion);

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
