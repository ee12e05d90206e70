import './BootScreen.css';

export function BootScreen() {
  return (
    <div className="cv-boot" role="status">
      Loading…
    </div>
  );
}
