import type { ReactNode } from 'react';
import { Icon } from '../../components/icons';

export function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="cv-settings-section" aria-label={title}>
      <h2 className="cv-settings-title">{title}</h2>
      <div className="cv-card">{children}</div>
    </section>
  );
}

/** A settings row; with `onSubmit` its body is a form, so Enter in one of its fields submits it. */
export function Row({ label, children, onSubmit }: { label?: string; children: ReactNode; onSubmit?: () => void }) {
  return (
    <div className="cv-row">
      {label && <div className="cv-row-label">{label}</div>}
      {onSubmit ? (
        <form
          className="cv-row-body"
          onSubmit={(e) => {
            e.preventDefault();
            onSubmit();
          }}
        >
          {children}
        </form>
      ) : (
        <div className="cv-row-body">{children}</div>
      )}
    </div>
  );
}

export function Hint({ children }: { children: ReactNode }) {
  return <p className="cv-hint">{children}</p>;
}

export type PillLook = 'on' | 'wait' | 'off';

export function Pill({ look, children, tip }: { look: PillLook; children: ReactNode; tip?: string }) {
  return (
    <span className={`cv-pill cv-pill-${look}`} data-tip={tip}>
      {children}
    </span>
  );
}

const NOT_FOUND_TIP = 'Not found at the last scan: moved, renamed or unplugged. Its tracks are kept and shown as unavailable until it is back.';

/** Folder rows with a remove button each, or the empty text; the folders in `missing` are marked not found. */
export function FolderList({
  folders,
  empty,
  removeLabel,
  onRemove,
  missing = [],
}: {
  folders: string[];
  empty: string;
  removeLabel: string;
  onRemove: (path: string) => void;
  missing?: string[];
}) {
  if (folders.length === 0) return <p className="cv-hint">{empty}</p>;
  return (
    <ul className="cv-folder-list">
      {folders.map((path) => (
        <li key={path} className={`cv-settings-folder${missing.includes(path) ? ' is-missing' : ''}`}>
          <Icon name="folder" />
          <span className="cv-folder-path cv-ellipsis" title={path}>
            {path}
          </span>
          {missing.includes(path) && (
            <Pill look="off" tip={NOT_FOUND_TIP}>
              Not found
            </Pill>
          )}
          <button
            type="button"
            className="cv-icon-btn"
            aria-label={`${removeLabel}${path}`}
            onClick={() => onRemove(path)}
          >
            <Icon name="close" size={14} />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function Check({
  label,
  line,
  checked,
  onChange,
}: {
  label: string;
  line?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="cv-check-row">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        <strong>{label}</strong>
        {line && <span className="cv-check-line">{line}</span>}
      </span>
    </label>
  );
}

/** The user-name and password fields of a sign-in row; the password is never autofilled. */
export function CredentialFields({
  service,
  username,
  password,
  onUsername,
  onPassword,
}: {
  service: string;
  username: string;
  password: string;
  onUsername: (value: string) => void;
  onPassword: (value: string) => void;
}) {
  return (
    <>
      <input
        className="cv-input cv-grow"
        placeholder={`${service} username`}
        aria-label={`${service} username`}
        autoComplete="off"
        value={username}
        onChange={(e) => onUsername(e.target.value)}
      />
      <input
        className="cv-input cv-grow"
        type="password"
        placeholder={`${service} password`}
        aria-label={`${service} password`}
        autoComplete="new-password"
        value={password}
        onChange={(e) => onPassword(e.target.value)}
      />
    </>
  );
}
