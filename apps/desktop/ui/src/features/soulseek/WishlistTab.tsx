import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { useSlsk } from '../../stores/slsk';
import { useSoulseekActions } from './viewContext';
import { checkedLines, criteriaChips, watchLine } from './wishlist';

/** The watched releases, newest first, with their criteria and state. */
export function WishlistTab() {
  const slsk = useSlsk();
  const actions = useSoulseekActions();
  const items = slsk.wishlist;
  const add = () => actions.openWatch(null);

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
      {!slsk.status.logged_in && <p className="cv-hint">Watching pauses while Soulseek is offline — every entry resumes automatically on the next connect.</p>}
      <ul className="cv-slsk-watches">
        {items.map((item) => (
          <li key={item.id} className={`cv-slsk-watch${item.enabled ? '' : ' cv-slsk-watch--paused'}`}>
            <div className="cv-slsk-watch-text">
              <span className="cv-slsk-watch-title cv-ellipsis" title={item.title}>
                {item.title}
                {item.artist && <span className="cv-slsk-muted"> — {item.artist}</span>}
              </span>
              <span className="cv-slsk-watch-meta">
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
