import { useState } from 'react';
import { call } from '../../bridge/commands';
import { confirm } from '../../bridge/dialog';
import { errorText } from '../../bridge/errors';
import type { PartyState } from '../../bridge/records.gen';
import { useEvent } from '../../bridge/useEvent';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { useAnswer } from '../../components/useAnswer';
import { useLatest } from '../../components/useLatest';
import { useChatSelect } from '../../stores/chat';
import { useToast } from '../../stores/toasts';
import { Glyph } from './glyphs';
import { currentEntry, listeners } from './lines';
import { PartyAdd, usePartyAdd } from './PartyAdd';
import { PartyProgress } from './PartyProgress';
import { PartyQueue, type RunCommand } from './PartyQueue';

export const INVITE_TEXT = '[party] Listening party is on — join to listen along.';

/** Who this app is in the room's party. */
export type PartyRole = 'host' | 'guest' | 'outsider';

export function partyRole(party: PartyState, joinedId: string | undefined, ownName: string | null): PartyRole {
  if (party.is_host) return 'host';
  if (joinedId === party.id || (!!ownName && party.members.includes(ownName))) return 'guest';
  return 'outsider';
}

interface PartyActionsProps {
  room: string;
  role: PartyRole;
  position: number;
  run: RunCommand;
  onEnd(): void;
  onLeave(): void;
  onJoin(): void;
}

/** What the user may do in the party as its host, a guest or someone outside it. */
function PartyActions({ room, role, position, run, onEnd, onLeave, onJoin }: PartyActionsProps) {
  const toast = useToast();
  return (
    <div className="cv-party-actions">
      {role === 'host' && (
        <>
          <button
            type="button"
            className="cv-btn cv-btn-small"
            title="Invite the room"
            onClick={() => void run(() => call('slsk_send_room_message', { name: room, text: INVITE_TEXT })).then((ok) => ok && toast('Invite sent to the room', 'success'))}
          >
            <Glyph name="send" size={13} />
            Invite the room
          </button>
          <button type="button" className="cv-btn cv-btn-small cv-btn-danger" title="End the party for everyone" onClick={onEnd}>
            <Icon name="close" size={13} />
            End party
          </button>
        </>
      )}
      {role === 'guest' && (
        <>
          <button
            type="button"
            className="cv-btn cv-btn-small"
            title="Force position sync with the host"
            onClick={() => void run(() => call('party_seek', { room, position: position + 1 })).then((ok) => ok && toast('Syncing with the host…', 'info'))}
          >
            <Glyph name="sync" size={13} />
            Sync
          </button>
          <button type="button" className="cv-btn cv-btn-small cv-btn-danger" onClick={onLeave}>
            <Icon name="close" size={13} />
            Leave party
          </button>
        </>
      )}
      {role === 'outsider' && (
        <button type="button" className="cv-btn cv-btn-primary cv-btn-small" title="Play along with the host" onClick={onJoin}>
          Join party
        </button>
      )}
    </div>
  );
}

interface NowPlayingProps {
  room: string;
  party: PartyState;
  entry: NonNullable<ReturnType<typeof currentEntry>>;
  host: boolean;
  playsHere: boolean;
  run: RunCommand;
}

/** The entry playing, how far it is, and the host's pause and resume. */
function NowPlaying({ room, party, entry, host, playsHere, run }: NowPlayingProps) {
  return (
    <div className="cv-party-now">
      <div className="cv-party-now-title cv-ellipsis" title={entry.title}>
        {entry.title}
      </div>
      <div className="cv-party-now-artist cv-ellipsis">{entry.artist}</div>
      <PartyProgress entry={entry} heard={party.position} playsHere={playsHere} />
      {host &&
        (party.playing ? (
          <button type="button" className="cv-btn cv-btn-small" onClick={() => void run(() => call('party_pause', { room }))}>
            <Glyph name="pause" size={13} />
            Pause
          </button>
        ) : (
          <button type="button" className="cv-btn cv-btn-small" onClick={() => void run(() => call('party_play', { room, index: party.index as number }))}>
            <Glyph name="play" size={13} />
            Resume
          </button>
        ))}
    </div>
  );
}

/** The people following the party, each a way into a conversation. */
function Listeners({ people }: { people: string[] }) {
  const openPeer = useChatSelect((c) => c.openPeer);
  return (
    <div className="cv-party-listeners">
      <div className="cv-chat-label">{formatCount(people.length, 'listener')}</div>
      <div className="cv-party-chips">
        {people.map((name) => (
          <button key={name} type="button" className="cv-party-chip cv-ellipsis" title={`Message ${name}`} onClick={() => void openPeer(name)}>
            {name}
          </button>
        ))}
      </div>
    </div>
  );
}

/** The listening party of one room: its state as last heard, and the commands to change it. */
export function PartyPanel({ room, ownName }: { room: string; ownName: string | null }) {
  const joinedParties = useChatSelect((c) => c.joinedParties);
  const notePartyJoin = useChatSelect((c) => c.notePartyJoin);
  const toast = useToast();
  // Kept with its room, so a room change never shows the last room's party.
  const [shown, setShown] = useState<{ room: string; state: PartyState | null }>({ room, state: null });
  const roomNow = useLatest(room);
  const dropStatus = useAnswer(room, () => call('party_status', { room }), (state) => setShown({ room, state }));

  useEvent('party://update', (update) => {
    if (update.room !== roomNow.current) return;
    // The update is newer than a status answer still out.
    dropStatus();
    setShown({ room: update.room, state: update.state });
  });

  const party = shown.room === room ? shown.state : null;

  /** Runs a command; its error text is toasted. True when it succeeded. */
  const run: RunCommand = async (command) => {
    try {
      await command();
      return true;
    } catch (e) {
      toast(errorText(e), 'error');
      return false;
    }
  };
  const adding = usePartyAdd(room, run);
  const clearFor = (r: string) => setShown((s) => (s.room === r ? { room: r, state: null } : s));

  if (!party) {
    return (
      <section className="cv-party" aria-label="Party">
        <p className="cv-party-hint">Start a listening party: everyone in the room can add tracks; you control playback.</p>
        <button
          type="button"
          className="cv-btn cv-btn-primary cv-btn-small"
          onClick={() => void run(() => call('party_start', { room })).then((ok) => ok && toast("Party started — you're the host", 'success'))}
        >
          Start party
        </button>
      </section>
    );
  }

  const role = partyRole(party, joinedParties[room], ownName);
  const host = role === 'host';
  const entry = currentEntry(party);
  const position = party.position;
  const people = listeners(party);

  const end = async () => {
    if (!(await confirm('End the party? Everyone in the room stops following.'))) return;
    if (await run(() => call('party_end', { room }))) clearFor(room);
  };
  const leave = async () => {
    if (await run(() => call('party_leave', { room }))) {
      notePartyJoin(room, null);
      clearFor(room);
    }
  };
  const join = async () => {
    const id = party.id;
    if (await run(() => call('party_join', { room }))) notePartyJoin(room, id);
  };

  return (
    <section className="cv-party cv-party--on" aria-label="Party">
      <header className="cv-party-head">
        <Icon name="music" size={14} />
        <span className="cv-party-title">Party</span>
        <span className={party.playing ? 'cv-party-state cv-party-state--playing' : 'cv-party-state'}>{party.playing ? '▶ playing' : '⏸ paused'}</span>
      </header>
      <div className="cv-party-host cv-ellipsis" title={`Host: ${party.host}`}>
        {host ? "you're the host" : `host: ${party.host}`}
      </div>
      <PartyActions room={room} role={role} position={position} run={run} onEnd={() => void end()} onLeave={() => void leave()} onJoin={() => void join()} />

      {entry && <NowPlaying room={room} party={party} entry={entry} host={host} playsHere={role !== 'outsider'} run={run} />}

      {(party.members.length > 0 || host) && <Listeners people={people} />}

      <PartyQueue room={room} party={party} host={host} run={run} />

      <PartyAdd {...adding} />
    </section>
  );
}
