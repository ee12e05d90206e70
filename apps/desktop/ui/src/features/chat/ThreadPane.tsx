import { useEffect, useRef, useState } from 'react';
import type { ChatMessage } from '../../bridge/records.gen';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import type { Navigate } from '../../components/routes';
import { useChat } from '../../stores/chat';
import { usePlayerSelect } from '../../stores/player';
import { Glyph } from './glyphs';
import { MessageList } from './MessageList';
import { PartyDot } from './ThreadList';

/** The composer; `focus` gives it the keyboard focus as it comes (a room just joined), then `onFocused` is told. */
function Composer({ room, focus, onFocused }: { room: string | null; focus: boolean; onFocused: () => void }) {
  const chat = useChat();
  const [text, setText] = useState('');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!focus) return;
    field.current?.focus();
    onFocused();
  }, [focus, onFocused]);
  const send = () => {
    const line = text.trim();
    if (line === '') return;
    setText('');
    void (room ? chat.sendRoomMessage(line) : chat.sendPm(line));
  };
  return (
    <div className="cv-chat-composer">
      <input
        ref={field}
        data-landing
        className="cv-input cv-chat-field"
        placeholder={room ? `Message #${room}` : 'Private message'}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            send();
          }
        }}
      />
      <button type="button" className="cv-btn cv-btn-primary cv-chat-send" aria-label="Send" disabled={text.trim() === ''} onClick={send}>
        <Glyph name="send" size={15} />
      </button>
    </div>
  );
}

/** Where the composer stood, for a room the user is no longer in (a restart or a reconnect leaves them all). */
function LeftRoom({ room, onJoin }: { room: string; onJoin: (room: string) => void }) {
  return (
    <div className="cv-chat-composer cv-chat-left" role="status">
      <span className="cv-chat-left-text">You're not in #{room} any more.</span>
      <button type="button" className="cv-btn cv-btn-primary" onClick={() => onJoin(room)}>
        Join
      </button>
    </div>
  );
}

/** The open thread: its header, its lines and the composer. */
export function ThreadPane({
  navigate,
  partyLive,
  joined,
  isOwn,
  onJoin,
  focusComposer,
  onComposerFocused,
}: {
  navigate: Navigate;
  partyLive: boolean;
  joined: boolean;
  isOwn(m: ChatMessage): boolean;
  onJoin: (room: string) => void;
  /** The composer takes the focus as it comes: the room was just joined. */
  focusComposer: boolean;
  onComposerFocused: () => void;
}) {
  const chat = useChat();
  const currentTrack = usePlayerSelect((p) => p.currentTrack);
  const room = chat.activeRoom;
  const peer = chat.activePeer;
  if (!room && !peer) {
    return (
      <div className="cv-chat-thread-pane cv-chat-thread-pane--none">
        <EmptyState icon={<Icon name="music" size={40} />} title="Pick a conversation" subtitle="Join a room from the directory or open a private message." />
      </div>
    );
  }
  const title = room ?? `@${peer}`;
  return (
    <section className="cv-chat-thread-pane" aria-label={title}>
      <header className="cv-chat-head">
        <div className="cv-chat-head-name">
          <h2 className="cv-chat-title cv-ellipsis" title={title}>
            {title}
          </h2>
          {room && partyLive && <PartyDot title="A listening party is live" />}
          {room && joined && <span className="cv-chat-count">{formatCount(chat.users.length, 'user')} here</span>}
        </div>
        {room && joined && (
          <div className="cv-chat-head-tools">
            <button type="button" className="cv-btn cv-btn-small" title="Share what's playing to this room" disabled={!currentTrack} onClick={() => void chat.shareNowPlaying()}>
              <Icon name="music" size={13} />
              Share now playing
            </button>
            <label className="cv-chat-autoshare">
              <input type="checkbox" checked={chat.autoShare} onChange={(e) => void chat.setAutoShare(e.target.checked)} />
              Auto-share
            </label>
          </div>
        )}
      </header>
      <MessageList
        thread={room ? `#${room}` : `@${peer}`}
        messages={chat.messages}
        isOwn={isOwn}
        onFind={(query) => navigate({ name: 'soulseek', query })}
        hasOlder={chat.hasOlder}
        onOlder={() => void chat.loadOlder()}
      />
      {room && !joined ? <LeftRoom room={room} onJoin={onJoin} /> : <Composer key={title} room={room} focus={focusComposer} onFocused={onComposerFocused} />}
    </section>
  );
}
