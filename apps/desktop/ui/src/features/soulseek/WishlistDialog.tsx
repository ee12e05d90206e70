import { useState } from 'react';
import { Dialog } from '../../components/Dialog';
import { useSlskActions } from '../../stores/slsk';
import type { WatchRequest } from './viewContext';
import { canSubmit, entryOf, fieldsOf, type WishlistFields } from './wishlist';

function NumberField({ label, unit, value, onChange }: { label: string; unit: string; value: string; onChange: (v: string) => void }) {
  return (
    <label className="cv-slsk-field-row">
      <span>{label}</span>
      <span className="cv-slsk-unit">
        <input className="cv-input" type="number" min={0} placeholder="Any" value={value} onChange={(e) => onChange(e.target.value)} />
        {unit}
      </span>
    </label>
  );
}

/** Adds a watch, or edits the criteria of one. */
export function WishlistDialog({ request, onClose }: { request: WatchRequest; onClose: () => void }) {
  const slsk = useSlskActions();
  const item = request && 'item' in request ? request.item : null;
  const [fields, setFields] = useState<WishlistFields>(() => fieldsOf(item, request && !('item' in request) ? request : undefined));
  const [saving, setSaving] = useState(false);
  const set = (patch: Partial<WishlistFields>) => setFields((f) => ({ ...f, ...patch }));

  const submit = async () => {
    if (saving || !canSubmit(fields)) return;
    setSaving(true);
    const entry = entryOf(fields);
    try {
      if (item) await slsk.updateWishlist({ ...entry, id: item.id, enabled: item.enabled });
      else await slsk.addWishlist(entry);
    } finally {
      setSaving(false);
      onClose();
    }
  };

  return (
    <Dialog title={item ? `Edit watch — ${item.title}` : 'Watch for a release'} className="cv-slsk-dialog" onClose={onClose}>
      <form
        className="cv-slsk-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label className="cv-slsk-field-row">
          <span>Title</span>
          <input className="cv-input" autoFocus placeholder="Album or song title" value={fields.title} onChange={(e) => set({ title: e.target.value })} />
        </label>
        <label className="cv-slsk-field-row">
          <span>Artist</span>
          <input className="cv-input" placeholder="Optional" value={fields.artist} onChange={(e) => set({ artist: e.target.value })} />
        </label>
        <NumberField label="Min bitrate" unit="kbps" value={fields.minBitrate} onChange={(v) => set({ minBitrate: v })} />
        <NumberField label="Min size" unit="MB" value={fields.minSize} onChange={(v) => set({ minSize: v })} />
        <NumberField label="Max size" unit="MB" value={fields.maxSize} onChange={(v) => set({ maxSize: v })} />
        <label className="cv-slsk-check">
          <input type="checkbox" checked={fields.losslessOnly} onChange={(e) => set({ losslessOnly: e.target.checked })} />
          Lossless only (FLAC/ALAC/WAV)
        </label>
        <p className="cv-hint">
          Corvane checks the network every ~15 minutes and downloads the best matching copy into your Soulseek download folder. Files you already own are skipped.
        </p>
        <div className="cv-dialog-actions">
          <button type="button" className="cv-btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="cv-btn cv-btn-primary" disabled={saving || !canSubmit(fields)}>
            {saving ? 'Saving…' : item ? 'Save changes' : 'Start watching'}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
