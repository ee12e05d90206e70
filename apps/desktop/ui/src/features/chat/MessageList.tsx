import { useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { ChatMessage } from '../../bridge/records';
import { formatClock } from '../../components/format';
import { Icon } from '../../components/icons';
import { lineKey, nowPlayingQuery } from './lines';

// Lines have their own heights (text wraps), so each is measured once it is in the page and
// estimated until then. Only the lines near the viewport are rendered.
const ESTIMATE = 58;
const OVERSCAN = 800;
const UNMEASURED_ROWS = 60;
const OLDER_AT = 240;

/** The last row whose top is at or above `y`. */
function rowAt(tops: number[], count: number, y: number): number {
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return Math.max(0, lo);
}

export interface MessageListProps {
  /** Changes with the open thread. */
  thread: string;
  messages: ChatMessage[];
  isOwn(message: ChatMessage): boolean;
  onFind(query: string): void;
  hasOlder: boolean;
  onOlder(): void;
}

/**
 * The open thread's lines, windowed. New lines and a new thread go to the bottom; older pages
 * put in front keep the line being read where it was.
 */
export function MessageList({ thread, messages, isOwn, onFind, hasOlder, onOlder }: MessageListProps) {
  const pane = useRef<HTMLDivElement>(null);
  // Measured heights by line key.
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(() => new Map());
  const [view, setView] = useState({ top: 0, height: 0 });
  const stick = useRef(true);
  const anchor = useRef<{ key: string; delta: number } | null>(null);
  const seen = useRef({ thread: '', last: '' });

  const count = messages.length;
  const keys = useMemo(() => messages.map(lineKey), [messages]);
  const tops = useMemo(() => {
    const t: number[] = new Array(keys.length + 1);
    t[0] = 0;
    for (let i = 0; i < keys.length; i++) t[i + 1] = t[i] + (heights.get(keys[i]) ?? ESTIMATE);
    return t;
  }, [keys, heights]);

  let first = Math.max(0, count - UNMEASURED_ROWS);
  let last = count;
  if (view.height > 0 && count > 0) {
    first = rowAt(tops, count, view.top - OVERSCAN);
    last = Math.min(count, rowAt(tops, count, view.top + view.height + OVERSCAN) + 1);
  }

  // The line at the top of the pane and how far into it the pane is scrolled.
  const noteAnchor = useCallback(
    (el: HTMLElement) => {
      if (count === 0) return void (anchor.current = null);
      const i = rowAt(tops, count, el.scrollTop);
      anchor.current = { key: keys[i], delta: el.scrollTop - tops[i] };
    },
    [count, keys, tops],
  );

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
    if (el.scrollTop !== view.top || el.clientHeight !== view.height) setView({ top: el.scrollTop, height: el.clientHeight });
  }, [keys, count, thread, view.top, view.height, tops, heights, noteAnchor]);

  const onScroll = () => {
    const el = pane.current;
    if (!el) return;
    stick.current = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
    noteAnchor(el);
    setView({ top: el.scrollTop, height: el.clientHeight });
    if (hasOlder && el.scrollTop < OLDER_AT && el.scrollHeight > el.clientHeight) onOlder();
  };

  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    const m = messages[i];
    const own = isOwn(m);
    const query = nowPlayingQuery(m.text);
    rows.push(
      <div key={keys[i]} data-line={keys[i]} className={own ? 'cv-chat-line cv-chat-line--own' : 'cv-chat-line'} style={{ top: tops[i] }}>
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
      </div>,
    );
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
          <div className="cv-chat-linebody" style={{ height: tops[count] }}>
            {rows}
          </div>
        )}
      </div>
    </div>
  );
}
