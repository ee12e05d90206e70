import { useRef, type KeyboardEvent, type ReactNode } from 'react';
import { menuMove } from './gridKeys';

export interface TabItem<K extends string> {
  key: K;
  /** What the tab shows; its text is the tab's name. */
  content: ReactNode;
}

/**
 * A row of tabs that is one tab stop: the selected tab takes the focus, Left and Right (wrapping),
 * Home and End select another and move the focus with it.
 */
export function TabList<K extends string>({
  tabs,
  active,
  onChange,
  label,
  className,
  tabClass,
}: {
  tabs: TabItem<K>[];
  active: K;
  onChange: (key: K) => void;
  label?: string;
  className: string;
  /** The class of a tab, selected or not. */
  tabClass: (selected: boolean) => string;
}) {
  const row = useRef<HTMLDivElement>(null);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const at = tabs.findIndex((t) => t.key === active);
    const next = menuMove(e.key, at, tabs.length, true);
    if (next === null) return;
    e.preventDefault();
    onChange(tabs[next].key);
    row.current?.querySelectorAll<HTMLElement>('[role="tab"]')[next]?.focus();
  };
  return (
    <div ref={row} className={className} role="tablist" aria-label={label} onKeyDown={onKeyDown}>
      {tabs.map((t) => (
        <button key={t.key} type="button" role="tab" aria-selected={t.key === active} tabIndex={t.key === active ? 0 : -1} className={tabClass(t.key === active)} onClick={() => onChange(t.key)}>
          {t.content}
        </button>
      ))}
    </div>
  );
}
