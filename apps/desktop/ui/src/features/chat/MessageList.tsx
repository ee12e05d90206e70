import { useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { ChatMessage } from '../../bridge/records.gen';
import { formatClock } from '../../components/format';
import { Icon } from '../../components/icons';
import { rowAt, useWindow } from '../../components/useWindow';
import { lineKey, nowPlayingQuery } from './lines';

// Lines have their own heights (text wraps), so each is measured once it is in the page and
// estimated until then. Only the lines near the viewport are rendered.
const ESTIMATE = 58;
// About 800 px of lines either side of the viewport.
const SPARE = 14;
const OLDER_AT = 240;

export interface MessageListProps {
  /** Changes with the open thread. */
  thread: string;
  messages: ChatMessage[];
  isOwn(message: ChatMessage): boolean;
  onFind(query: string): void;
  hasOlder: boolean;
  onOlder(): void;
}

/** Where each line starts, and after the last where the lines end. */
function lineTops(keys: string[], heights: ReadonlyMap<string, number>): number[] {
  // A line not measured yet is taken for as high as the measured ones are on average.
  let sum = 0;
  let measured = 0;
  for (const key of keys) {
    const h = heights.get(key);
    if (h === undefined) continue;
    sum += h;
    measured += 1;
  }
  const guess = measured > 0 ? Math.round(sum / measured) : ESTIMATE;
  const t: number[] = new Array(keys.length + 1);
  t[0] = 0;
  for (let i = 0; i < keys.length; i++) t[i + 1] = t[i] + (heights.get(keys[i]) ?? guess);
  return t;
}

/** One line of the thread: who said it and when, and a search for the song it names. */
function Line({ lineKey: key, message: m, own, top, onFind }: { lineKey: string; message: ChatMessage; own: boolean; top: number; onFind: (query: string) => void }) {
  const query = nowPlayingQuery(m.text);
  return (
    <div data-line={key} className={own ? 'cv-chat-line cv-chat-line--own' : 'cv-chat-line'} style={{ top }}>
      <div className="cv-chat-bubble">
        <div className="cv-chat-meta">
          <span className="cv-chat-author cv-ellipsis">{m.username}</span>
          {query !== null && (
            <button type="button" className="cv-icon-btn cv-chat-find" title="Find on Soulseek" aria-label="Find on Soulseek" onClick={() => onFind(query)}>
              <Icon name="search" size={12} />
            </button>
          )}
          <span className="cv-chat-time">{formatClock(m.ts)}</span>
        </div>
        <div className="cv-chat-text">{m.text}</div>
      </div>
    </div>
  );
}

/**
 * The open thread's lines, windowed. New lines and a new thread go to the bottom; older pages
 * put in front keep the line being read where it was.
 */
export function MessageList({ thread, messages, isOwn, onFind, hasOlder, onOlder }: MessageListProps) {
  const pane = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  // Measured heights by line key.
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(() => new Map());
  const stick = useRef(true);
  const anchor = useRef<{ key: string; delta: number } | null>(null);
  const seen = useRef({ thread: '', last: '' });

  const count = messages.length;
  const keys = useMemo(() => messages.map(lineKey), [messages]);
  const tops = useMemo(() => lineTops(keys, heights), [keys, heights]);
  const { first, last, update } = useWindow(body, { count, rows: tops, spare: SPARE, fromEnd: true, scroller: pane });

  // The line at the top of the pane and how far into it the pane is scrolled.
  const noteAnchor = useCallback(
    (el: HTMLElement) => {
      if (count === 0) return void (anchor.current = null);
      const i = rowAt(tops, count, el.scrollTop);
      anchor.current = { key: keys[i], delta: el.scrollTop - tops[i] };
    },
    [count, keys, tops],
  );

  // Runs after the window has measured, on every new span, list or height.
  useLayoutEffect(() => {
    const el = pane.current;
    if (!el) return;
    const lastKey = keys[count - 1] ?? '';
    if (seen.current.thread !== thread || seen.current.last !== lastKey) {
      seen.current = { thread, last: lastKey };
      stick.current = true;
    }
    let measured: Map<string, number> | null = null;
    for (const row of el.querySelectorAll<HTMLElement>('[data-line]')) {
      const h = row.offsetHeight;
      const key = row.dataset.line as string;
      if (h > 0 && heights.get(key) !== h) (measured ??= new Map(heights)).set(key, h);
    }
    // Place the pane only once every rendered line has its real height.
    if (measured) return setHeights(measured);
    let want: number | null = null;
    if (stick.current) want = el.scrollHeight - el.clientHeight;
    else if (anchor.current) {
      const i = keys.indexOf(anchor.current.key);
      if (i >= 0) want = tops[i] + anchor.current.delta;
    }
    if (want !== null && Math.abs(el.scrollTop - want) > 1) el.scrollTop = want;
    noteAnchor(el);
    // The pane may have moved under the window: its span follows now, not on the scroll event.
    update();
  }, [keys, count, thread, first, last, tops, heights, noteAnchor, update]);

  const onScroll = () => {
    const el = pane.current;
    if (!el) return;
    stick.current = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
    noteAnchor(el);
    if (hasOlder && el.scrollTop < OLDER_AT && el.scrollHeight > el.clientHeight) onOlder();
  };

  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    const m = messages[i];
    rows.push(<Line key={keys[i]} lineKey={keys[i]} message={m} own={isOwn(m)} top={tops[i]} onFind={onFind} />);
  }

  return (
    <div className="cv-chat-linewrap">
      {hasOlder && (
        <button type="button" className="cv-btn cv-btn-small cv-chat-older" onClick={onOlder}>
          Older lines
        </button>
      )}
      <div className="cv-chat-lines" ref={pane} onScroll={onScroll} role="log" aria-label="Lines">
        {count === 0 ? (
          <div className="cv-chat-hint cv-chat-nolines">No messages yet — say hello.</div>
        ) : (
          <div ref={body} className="cv-chat-linebody" style={{ height: tops[count] }}>
            {rows}
          </div>
        )}
      </div>
    </div>
  );
}
