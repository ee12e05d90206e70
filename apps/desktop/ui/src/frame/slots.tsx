// Places for views and panels that their own subsystems fill in. Each shows
// only its title, so nothing here pretends to work.
import { ROUTE_TITLES, type Route } from '../components/routes';

export function ViewSlot({ route }: { route: Route }) {
  return (
    <section className="cv-slot" aria-label={ROUTE_TITLES[route.name]}>
      <h2 className="cv-slot-title">{ROUTE_TITLES[route.name]}</h2>
    </section>
  );
}
