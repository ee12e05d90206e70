import { useRef } from 'react';
import { useEscape } from '../../components/useEscape';
import { useMenuKeys } from '../../components/useMenuKeys';

export interface UserMenuProps {
  username: string;
  x: number;
  y: number;
  onChat: () => void;
  onBrowse: () => void;
  onFind: () => void;
  onClose: () => void;
}

/** The small menu of a user name, at the pointer or under the name; a click beside it or Escape closes it. */
export function UserMenu({ username, x, y, onChat, onBrowse, onFind, onClose }: UserMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  useEscape(true, onClose);
  const onKeyDown = useMenuKeys(box, onClose);
  const pick = (run: () => void) => () => {
    onClose();
    run();
  };
  return (
    <div className="cv-menu-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()} onContextMenu={(e) => e.preventDefault()}>
      <div ref={box} className="cv-slsk-menu" role="menu" aria-label={username} style={{ left: x, top: y }} onKeyDown={onKeyDown}>
        <div className="cv-slsk-menu-title cv-ellipsis" title={username}>
          {username}
        </div>
        <button type="button" role="menuitem" tabIndex={-1} onClick={pick(onChat)}>
          Chat with {username}
        </button>
        <button type="button" role="menuitem" tabIndex={-1} onClick={pick(onBrowse)}>
          Browse files
        </button>
        <button type="button" role="menuitem" tabIndex={-1} onClick={pick(onFind)}>
          Find on Soulseek
        </button>
      </div>
    </div>
  );
}
