import { Mark } from '../../components/marks';
import { TabList } from '../../components/TabList';
import type { Navigate } from '../../components/routes';

export interface ViewProps {
  navigate: Navigate;
}

export function Tabs<K extends string>({ tabs, active, onChange }: { tabs: [K, string][]; active: K; onChange: (k: K) => void }) {
  return (
    <TabList
      className="cv-lib-tabs"
      tabs={tabs.map(([key, content]) => ({ key, content }))}
      active={active}
      onChange={onChange}
      tabClass={(on) => `cv-lib-tab-btn${on ? ' is-active' : ''}`}
    />
  );
}

export const emptyIcon = (name: 'disc' | 'user' | 'music' | 'grid' | 'play') => <Mark name={name} size={32} />;
