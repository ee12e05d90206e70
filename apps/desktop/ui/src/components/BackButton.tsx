import { Mark } from './marks';
import type { Navigate, Route } from './routes';
import './BackButton.css';

/** The link back from a detail view to the list it was opened from. */
export function BackButton({ label, to, navigate }: { label: string; to: Route; navigate: Navigate }) {
  return (
    <button type="button" className="cv-detail-back" onClick={() => navigate(to)}>
      <Mark name="chevronLeft" size={14} /> {label}
    </button>
  );
}
