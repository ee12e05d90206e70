import { call } from '../../bridge/commands';
import type { PartyState } from '../../bridge/records.gen';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { Glyph } from './glyphs';

/** Runs a command; its error text is toasted. True when it succeeded. */
export type RunCommand = (command: () => Promise<unknown>) => Promise<boolean>;

/** The party's queue; the host plays, moves and removes its entries. */
export function PartyQueue({ room, party, host, run }: { room: string; party: PartyState; host: boolean; run: RunCommand }) {
  return (
    <>
      <div className="cv-chat-label">{formatCount(party.queue.length, 'track')} in the queue</div>
      <ol className="cv-party-queue" aria-label="Party queue">
        {party.queue.map((t, i) => (
          <li key={i} className={i === party.index ? 'cv-party-entry cv-party-entry--current' : 'cv-party-entry'}>
            <button type="button" className="cv-party-entry-main" disabled={!host} title={host ? 'Play this' : undefined} onClick={() => void run(() => call('party_play', { room, index: i }))}>
              <span className="cv-party-entry-title cv-ellipsis">{t.title}</span>
              <span className="cv-party-entry-artist cv-ellipsis">{t.artist}</span>
            </button>
            {host && (
              <span className="cv-party-entry-tools">
                <button type="button" className="cv-icon-btn" aria-label="Move up" title="Move up" disabled={i === 0} onClick={() => void run(() => call('party_move', { room, from: i, to: i - 1 }))}>
                  <Glyph name="up" size={13} />
                </button>
                <button type="button" className="cv-icon-btn" aria-label="Move down" title="Move down" disabled={i === party.queue.length - 1} onClick={() => void run(() => call('party_move', { room, from: i, to: i + 1 }))}>
                  <Glyph name="down" size={13} />
                </button>
                <button type="button" className="cv-icon-btn cv-party-remove" aria-label="Remove" title="Remove" onClick={() => void run(() => call('party_remove', { room, index: i }))}>
                  <Icon name="bin" size={13} />
                </button>
              </span>
            )}
          </li>
        ))}
      </ol>
    </>
  );
}
