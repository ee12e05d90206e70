import { useEscape } from '../../components/useEscape';

export interface UserMenuProps {
  username: string;
  x: number;
  y: number;
  onChat: () => void;
  onBrowse: () => void;
  onFind: () => void;
  onClose: () => void;
}

/** The small menu of a user name, at the pointer; a click beside it or Escape closes it. */
export function UserMenu({ username, x, y, onChat, onBrowse, onFind, onClose }: UserMenuProps) {
  useEscape(true, onClose);
  const pick = (run: () => void) => () => {
    onClose();
    run();
  };
  return (
    <div className="cv-menu-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()} onContextMenu={(e) => e.preventDefault()}>
      <div className="cv-slsk-menu" role="menu" aria-label={username} style={{ left: x, top: y }}>
        <div className="cv-slsk-menu-title cv-ellipsis" title={username}>
          {username}
        </div>
        <button type="button" role="menuitem" onClick={pick(onChat)}>
          Chat with {username}
        </button>
        <button type="button" role="menuitem" onClick={pick(onBrowse)}>
          Browse files
        </button>
        <button type="button" role="menuitem" onClick={pick(onFind)}>
          Find on Soulseek
        </button>
      </div>
    </div>
  );
}
