import { useLayoutEffect, useRef, useState } from 'react';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { useWindow } from '../../components/useWindow';
import { useSlskActions, useSlskSelect } from '../../stores/slsk';
import { useSoulseekActions } from './viewContext';
import { checkedLines, criteriaChips, watchLine } from './wishlist';

// A row's height before one is measured; every row has the same lines, so one measures them all.
const ROW_ESTIMATE = 66;
// The meta line stays one line, so every row keeps the measured height.
const META_STYLE = { flexWrap: 'nowrap', overflow: 'hidden' } as const;

/** The watched releases, newest first, with their criteria and state; only those in view are in the page. */
export function WishlistTab() {
  const slsk = useSlskActions();
  const actions = useSoulseekActions();
  const items = useSlskSelect((s) => s.wishlist);
  const loggedIn = useSlskSelect((s) => s.status.logged_in);
  const add = () => actions.openWatch(null);
  const body = useRef<HTMLUListElement>(null);
  const [rowHeight, setRowHeight] = useState(ROW_ESTIMATE);
  const { first, last } = useWindow(body, { count: items.length, rows: rowHeight });
  useLayoutEffect(() => {
    const h = body.current?.querySelector('li')?.offsetHeight ?? 0;
    if (h > 0 && h !== rowHeight) setRowHeight(h);
  }, [rowHeight, items, first]);

  if (items.length === 0) {
    return (
      <EmptyState
        icon={<Mark name="heart" size={32} />}
        title="Nothing on your wishlist"
        subtitle="Watch for releases and Corvane grabs the best copy the moment it appears on the network — lossless preferred, quality-filtered, and skipped if you already own it."
        actionLabel="Add a release"
        onAction={add}
      />
    );
  }

  return (
    <div className="cv-slsk-wishlist">
      <div className="cv-slsk-toolbar">
        <span className="cv-slsk-count">{watchLine(items)}</span>
        <span className="cv-slsk-spacer" />
        <button type="button" className="cv-btn cv-btn-small cv-btn-primary" onClick={add}>
          <Icon name="plus" size={14} /> Add
        </button>
      </div>
      {!loggedIn && <p className="cv-hint">Watching pauses while Soulseek is offline — every entry resumes automatically on the next connect.</p>}
      <ul ref={body} className="cv-slsk-watches" style={{ position: 'relative', height: items.length * rowHeight }}>
        {items.slice(first, last).map((item, i) => (
          <li key={item.id} className={`cv-slsk-watch${item.enabled ? '' : ' cv-slsk-watch--paused'}`} style={{ position: 'absolute', left: 0, right: 0, top: (first + i) * rowHeight }}>
            <div className="cv-slsk-watch-text">
              <span className="cv-slsk-watch-title cv-ellipsis" title={item.title}>
                {item.title}
                {item.artist && <span className="cv-slsk-muted"> — {item.artist}</span>}
              </span>
              <span className="cv-slsk-watch-meta" style={META_STYLE}>
                {criteriaChips(item).map((chip) => (
                  <span key={chip} className="cv-slsk-tag">
                    {chip}
                  </span>
                ))}
                {checkedLines(item).map((line) => (
                  <span key={line} className="cv-slsk-muted">
                    {line}
                  </span>
                ))}
              </span>
            </div>
            <div className="cv-slsk-actions">
              <button type="button" className="cv-icon-btn" aria-label="Edit criteria" title="Edit criteria" onClick={() => actions.openWatch({ item })}>
                <Mark name="edit" size={14} />
              </button>
              <button
                type="button"
                role="switch"
                aria-checked={item.enabled}
                aria-label={item.enabled ? 'Pause watching' : 'Resume watching'}
                title={item.enabled ? 'Pause watching' : 'Resume watching'}
                className={`cv-slsk-switch${item.enabled ? ' cv-slsk-switch--on' : ''}`}
                onClick={() => void slsk.toggleWishlist(item.id, !item.enabled)}
              >
                <span />
              </button>
              <button type="button" className="cv-btn cv-btn-small" onClick={() => void slsk.removeWishlist(item.id)}>
                Remove from wishlist
              </button>
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}
