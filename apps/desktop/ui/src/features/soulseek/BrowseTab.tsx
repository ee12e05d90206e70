import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import type { ShareItem } from '../../bridge/records';
import { formatSize } from '../../components/format';
import { Icon } from '../../components/icons';
import { useLatest } from '../../components/useLatest';
import { useSlskActions, useSlskSelect } from '../../stores/slsk';
import { useToast } from '../../stores/toasts';
import { FOLDER_LIMIT, folderFiles, itemSize, topItems, treeLines, type TreeLine } from './shareTree';
import { Windowed } from '../../components/Windowed';

const LINE_HEIGHT = 36;
const INDENT = 18;

interface Listing {
  /** The user the listing belongs to, as browsed. */
  user: string;
  items: ShareItem[];
}

/** The field that names the user to browse, and the buttons that browse them or the own shares. */
function BrowseBar({ input, own, onInput, onBrowse }: { input: string; own: string | null; onInput: (text: string) => void; onBrowse: (name: string) => void }) {
  return (
    <div className="cv-slsk-bar-row">
      <input
        className="cv-input"
        placeholder="Username to browse"
        aria-label="Username to browse"
        value={input}
        onChange={(e) => onInput(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          onBrowse(input);
        }}
      />
      <button type="button" className="cv-btn cv-btn-primary" disabled={input.trim() === ''} onClick={() => onBrowse(input)}>
        Browse
      </button>
      {own && (
        <button type="button" className="cv-btn" title="See your shared folders as other users see them" onClick={() => onBrowse(own)}>
          My shares
        </button>
      )}
    </div>
  );
}

interface ShareLineProps {
  line: TreeLine;
  expanded: boolean;
  onToggle(path: string): void;
  onFolder(line: TreeLine): void;
  onFile(line: TreeLine): void;
}

/** A folder of the tree, which opens and downloads whole, or a file to download. */
function ShareLine({ line: l, expanded, onToggle, onFolder, onFile }: ShareLineProps) {
  const pad = { paddingLeft: l.depth * INDENT };
  if (l.folder) {
    return (
      <>
        <button type="button" className="cv-slsk-tree-folder cv-ellipsis" style={pad} aria-expanded={expanded} title={l.name} onClick={() => onToggle(l.path)}>
          <span aria-hidden="true">{expanded ? '▾' : '▸'}</span> <Icon name="folder" size={14} /> {l.name}
        </button>
        <button type="button" className="cv-btn cv-btn-small" title="Download this folder" onClick={() => onFolder(l)}>
          Folder
        </button>
      </>
    );
  }
  const size = typeof l.item.size === 'number' ? formatSize(l.item.size) : null;
  return (
    <>
      <span className="cv-slsk-tree-file cv-ellipsis" style={pad} title={l.name}>
        {l.name}
      </span>
      {size && <span className="cv-slsk-num">{size}</span>}
      <button
        type="button"
        className="cv-icon-btn"
        aria-label={`Download ${l.name}`}
        onClick={() => onFile(l)}
      >
        <Icon name="download" size={14} />
      </button>
    </>
  );
}

/** Another user's shares, or the own ones read from disk, as a tree to download from. */
export function BrowseTab({ target }: { target: string | null }) {
  const slsk = useSlskActions();
  const toast = useToast();
  const [input, setInput] = useState(target ?? '');
  const [listing, setListing] = useState<Listing | null>(null);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const own = useSlskSelect((s) => s.status.username);
  const ownNow = useLatest(own);
  const browseUser = slsk.browse;
  const asked = useRef(0);

  const browse = useCallback(
    async (given: string) => {
      const name = given.trim();
      if (name === '') return;
      setInput(given);
      const ask = ++asked.current;
      // Another user's listing never stands under this name, not even when this browse fails.
      setListing((shown) => (shown?.user === name ? shown : null));
      const me = ownNow.current;
      const reply: ShareItem | null =
        me && me.toLowerCase() === name.toLowerCase() ? await call('my_shares').catch(() => null) : await browseUser(name);
      if (!reply || ask !== asked.current) return;
      setListing({ user: name, items: topItems(reply) });
      setOpen(new Set());
    },
    [ownNow, browseUser],
  );

  // A user chosen from the user menu is browsed once per name, as soon as Soulseek is logged in.
  const browsedTarget = useRef<string | null>(null);
  const loggedIn = useSlskSelect((s) => s.status.logged_in);
  useEffect(() => {
    if (!target || !loggedIn || browsedTarget.current === target) return;
    browsedTarget.current = target;
    void browse(target);
  }, [target, loggedIn, browse]);

  const lines = useMemo(() => treeLines(listing?.items ?? [], open), [listing, open]);
  const toggle = (path: string) =>
    setOpen((s) => {
      const next = new Set(s);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  const downloadFolder = (l: TreeLine) => {
    if (!listing) return;
    const files = folderFiles(l.item, l.item.filename || l.item.name ? l.remote.split('\\') : []);
    if (files.length === 0) return;
    if (files.length > FOLDER_LIMIT) toast(`Folder has more than ${FOLDER_LIMIT} files — downloading the first ${FOLDER_LIMIT}`, 'info');
    void slsk.download(listing.user, files.slice(0, FOLDER_LIMIT));
  };

  return (
    <div className="cv-slsk-browse">
      <BrowseBar input={input} own={own} onInput={setInput} onBrowse={(name) => void browse(name)} />
      {listing &&
        (listing.items.length === 0 ? (
          <p className="cv-slsk-none">No shares from this user (or they are offline).</p>
        ) : (
          <>
            <p className="cv-slsk-count">
              Shared by {listing.user}
              {listing.user === own ? ' — your shares, read straight from disk' : ''}
            </p>
            <Windowed
              className="cv-slsk-rows"
              count={lines.length}
              rowHeight={LINE_HEIGHT}
              label="Shared files"
              row={(i, style) => (
                <div key={lines[i].path} role="row" className="cv-slsk-tree-line" style={style}>
                  <ShareLine
                    line={lines[i]}
                    expanded={open.has(lines[i].path)}
                    onToggle={toggle}
                    onFolder={downloadFolder}
                    onFile={(l) => listing && void slsk.download(listing.user, [{ filename: l.remote, size: itemSize(l.item) }])}
                  />
                </div>
              )}
            />
          </>
        ))}
    </div>
  );
}
