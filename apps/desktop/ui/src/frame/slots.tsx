// Places for views and panels that their own subsystems fill in. Each shows
// only its title, so nothing here pretends to work.
import { useEscape } from '../components/useEscape';
import { ROUTE_TITLES, type Route } from '../components/routes';

export function ViewSlot({ route }: { route: Route }) {
  return (
    <section className="cv-slot" aria-label={ROUTE_TITLES[route.name]}>
      <h2 className="cv-slot-title">{ROUTE_TITLES[route.name]}</h2>
    </section>
  );
}

export function QuickSearchSlot({ open, onClose }: { open: boolean; onClose: () => void }) {
  useEscape(open, onClose);
  if (!open) return null;
  return (
    <div className="cv-quick-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="cv-quick" role="dialog" aria-label="Search your library">
        <h2 className="cv-dialog-title">Search your library</h2>
      </div>
    </div>
  );
}
