import { Mark } from '../../components/marks';
import type { Navigate } from '../../components/routes';

export interface ViewProps {
  navigate: Navigate;
}

export function Tabs<K extends string>({ tabs, active, onChange }: { tabs: [K, string][]; active: K; onChange: (k: K) => void }) {
  return (
    <div className="cv-lib-tabs" role="tablist">
      {tabs.map(([key, label]) => (
        <button key={key} type="button" role="tab" aria-selected={key === active} className={`cv-lib-tab-btn${key === active ? ' is-active' : ''}`} onClick={() => onChange(key)}>
          {label}
        </button>
      ))}
    </div>
  );
}

export const emptyIcon = (name: 'disc' | 'user' | 'music' | 'grid' | 'play') => <Mark name={name} size={32} />;
