import './BootScreen.css';

// Shown while the library opens, which on a first open of a large one builds its indexes first.
export function BootScreen() {
  return (
    <div className="cv-boot" role="status" aria-busy="true">
      <span className="cv-boot-spinner" aria-hidden="true" />
      Loading…
    </div>
  );
}
