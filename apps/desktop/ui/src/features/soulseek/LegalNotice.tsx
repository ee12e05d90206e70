import { useState } from 'react';

export const LEGAL_DISMISSED_KEY = 'corvane.soulseek.legal-dismissed';

const NOTICE =
  'Respect copyright: only search for and download content you have the right to obtain. Shared folders are visible to the whole Soulseek network — share only what you may legally distribute.';

// Storage may be refused (private modes); the notice then shows until dismissed this run.
function readDismissed(): boolean {
  try {
    return window.localStorage.getItem(LEGAL_DISMISSED_KEY) === '1';
  } catch {
    return false;
  }
}

/** The copyright reminder above the results, until dismissed once for good. */
export function LegalNotice() {
  const [dismissed, setDismissed] = useState(readDismissed);
  if (dismissed) return null;
  const dismiss = () => {
    try {
      window.localStorage.setItem(LEGAL_DISMISSED_KEY, '1');
    } catch {
      // kept for this run only
    }
    setDismissed(true);
  };
  return (
    <div className="cv-slsk-legal" role="note">
      <p>{NOTICE}</p>
      <button type="button" className="cv-icon-btn" aria-label="Dismiss notice" onClick={dismiss}>
        ×
      </button>
    </div>
  );
}
