import { useEffect, useRef, useState, type RefObject } from 'react';
import logo from '../assets/logo.svg';
import { SOULSEEK_SITE } from '../bridge/links';
import { focusLost } from '../components/landFocus';
import { ScanProgress } from '../components/ScanProgress';
import { useLibrarySelect } from '../stores/library';
import { useSlskActions, useSlskSelect } from '../stores/slsk';
import './FirstRun.css';

function Check({ done, children }: { done: boolean; children: string }) {
  return (
    <li className={done ? 'cv-check cv-check-done' : 'cv-check cv-check-pending'}>
      <span className="cv-check-dot" aria-hidden="true" />
      {children}
    </li>
  );
}

/** The steps of the first run, each checked once it is done. */
function Checklist({ scanning, hasFolder, signedIn, username }: { scanning: boolean; hasFolder: boolean; signedIn: boolean; username: string | null }) {
  return (
    <ul className="cv-checklist">
      <Check done={hasFolder && !scanning}>
        {scanning ? 'Scanning your music folder…' : hasFolder ? 'Music folder added and scanned' : 'Add and scan your music folder'}
      </Check>
      <Check done={signedIn}>
        {signedIn ? `Soulseek connected as ${username ?? 'you'}` : 'Soulseek connected (optional)'}
      </Check>
      <Check done={false}>Search the network, start a wishlist, or throw a listening party</Check>
    </ul>
  );
}

interface SoulseekFormProps {
  username: string;
  password: string;
  connecting: boolean;
  buttonRef: RefObject<HTMLButtonElement | null>;
  onUsername(text: string): void;
  onPassword(text: string): void;
  onConnect(): void;
}

/** The Soulseek account, saved and connected in one go. */
function SoulseekForm({ username, password, connecting, buttonRef, onUsername, onPassword, onConnect }: SoulseekFormProps) {
  return (
    <form
      className="cv-firstrun-form"
      onSubmit={(e) => {
        e.preventDefault();
        onConnect();
      }}
    >
      <input
        className="cv-input"
        placeholder="Soulseek username"
        autoComplete="off"
        value={username}
        onChange={(e) => onUsername(e.target.value)}
      />
      <input
        className="cv-input"
        type="password"
        placeholder="Soulseek password"
        autoComplete="new-password"
        value={password}
        onChange={(e) => onPassword(e.target.value)}
      />
      <button
        ref={buttonRef}
        type="submit"
        className="cv-btn cv-btn-primary"
        disabled={connecting || username.trim() === '' || password === ''}
      >
        {connecting ? 'Connecting…' : 'Connect Soulseek'}
      </button>
    </form>
  );
}

export function FirstRun() {
  const scan = useLibrarySelect((l) => l.scan);
  const folders = useLibrarySelect((l) => l.folders);
  const addFolders = useLibrarySelect((l) => l.addFolders);
  const slsk = useSlskActions();
  const status = useSlskSelect((s) => s.status);
  const [adding, setAdding] = useState(false);
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [connecting, setConnecting] = useState(false);
  const scanning = scan.active;
  const hasFolder = folders.length > 0;
  const signedIn = status.logged_in;
  const chooseButton = useRef<HTMLButtonElement>(null);
  const connectButton = useRef<HTMLButtonElement>(null);
  // Connecting disables its button and signing in takes the form away, either of which leaves
  // the focus on the page's body: it goes back to the button, or on to the next step.
  const connected = useRef(false);
  useEffect(() => {
    if (connecting || !connected.current || !focusLost()) return;
    (connectButton.current ?? chooseButton.current)?.focus();
  }, [connecting, signedIn]);

  const choose = async () => {
    setAdding(true);
    try {
      await addFolders(true);
    } finally {
      setAdding(false);
    }
  };

  const connect = async () => {
    connected.current = true;
    setConnecting(true);
    try {
      await slsk.saveAndConnect(username.trim(), password);
    } finally {
      setPassword('');
      setConnecting(false);
    }
  };

  return (
    <main className="cv-firstrun">
      <div className="cv-firstrun-inner">
        <img className="cv-firstrun-logo" src={logo} alt="Corvane" width={96} height={96} />
        <h1 className="cv-firstrun-title">Corvane</h1>
        <p className="cv-firstrun-lead">
          Your music, beautifully organised. Local files, album art, playlists — plus Soulseek search, downloads and sharing
          built right in.
        </p>
        <button ref={chooseButton} type="button" className="cv-btn cv-btn-primary cv-btn-large" disabled={adding || scanning} onClick={choose}>
          {adding || scanning ? 'Scanning…' : 'Choose your music folder'}
        </button>
        <ScanProgress scan={scan} />

        <h2 className="cv-firstrun-heading">What's next</h2>
        <Checklist scanning={scanning} hasFolder={hasFolder} signedIn={signedIn} username={status.username} />

        <h2 className="cv-firstrun-heading">Step 2 (optional) — Soulseek</h2>
        <p className="cv-hint">
          Connect the peer-to-peer network to search for and download music. You can skip this and set it up later in
          Settings.
        </p>
        {signedIn ? (
          <div className="cv-pill cv-pill-on" role="status">
            Connected as {status.username ?? 'unknown'} — you're all set!
          </div>
        ) : (
          <SoulseekForm
            username={username}
            password={password}
            connecting={connecting}
            buttonRef={connectButton}
            onUsername={setUsername}
            onPassword={setPassword}
            onConnect={() => void connect()}
          />
        )}
        <p className="cv-firstrun-small">
          Respect copyright: only search for and download content you have the right to obtain. Free accounts:{' '}
          {SOULSEEK_SITE}
        </p>
      </div>
    </main>
  );
}
