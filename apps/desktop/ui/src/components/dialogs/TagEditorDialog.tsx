import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { EditableTags } from '../../bridge/records';
import { useToast } from '../../stores/toasts';
import { Dialog } from '../Dialog';
import { useAnswer } from '../useAnswer';
import './dialogs.css';

type TextKey = 'title' | 'artist' | 'album' | 'album_artist' | 'genre';
type NumberKey = 'track_no' | 'year';

const TEXT_FIELDS: [TextKey, string][] = [
  ['title', 'Title'],
  ['artist', 'Artist'],
  ['album', 'Album'],
  ['album_artist', 'Album artist'],
  ['genre', 'Genre'],
];
const NUMBER_FIELDS: [NumberKey, string][] = [
  ['track_no', 'Track #'],
  ['year', 'Year'],
];

// Empty inputs become null, which leaves the file's item as it was.
const textValue = (v: string): string | null => (v === '' ? null : v);
const numberValue = (v: string): number | null => {
  if (v.trim() === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

/** The tag editor for one track, opened by the track table's "Edit tags" button. */
export function TagEditorDialog({ trackId, title, onClose }: { trackId: number; title: string; onClose: () => void }) {
  const toast = useToast();
  const [tags, setTags] = useState<EditableTags | null>(null);
  const [saving, setSaving] = useState(false);

  useAnswer(trackId, () => call('tag_editor_load', { trackId }), setTags, { onError: (e) => toast(errorText(e), 'error') });

  const save = async () => {
    if (!tags) return;
    setSaving(true);
    try {
      await call('tag_editor_save', {
        trackId,
        fields: {
          title: tags.title === '' ? null : tags.title,
          artist: tags.artist,
          album: tags.album,
          album_artist: tags.album_artist,
          track_no: tags.track_no,
          year: tags.year,
          genre: tags.genre,
        },
      });
      toast('Tags saved — library refreshed', 'success');
      onClose();
    } catch (e) {
      toast(errorText(e), 'error');
      setSaving(false);
    }
  };

  return (
    <Dialog title={`Edit tags — ${title}`} label="Edit tags" className="cv-tag-dialog" onClose={onClose}>
      {!tags ? (
        <p className="cv-tag-loading">Loading tags…</p>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <div className="cv-tag-grid">
            {TEXT_FIELDS.map(([key, label]) => (
              <label key={key} className="cv-tag-field">
                <span>{label}</span>
                <input className="cv-input" type="text" value={tags[key] ?? ''} onChange={(e) => setTags({ ...tags, [key]: textValue(e.target.value) })} />
              </label>
            ))}
            {NUMBER_FIELDS.map(([key, label]) => (
              <label key={key} className="cv-tag-field">
                <span>{label}</span>
                <input className="cv-input" type="number" min={0} value={tags[key] ?? ''} onChange={(e) => setTags({ ...tags, [key]: numberValue(e.target.value) })} />
              </label>
            ))}
          </div>
          <p className="cv-tag-format">Format: {tags.format}</p>
          <div className="cv-dialog-actions">
            <button type="button" className="cv-btn" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="cv-btn cv-btn-primary" disabled={saving}>
              {saving ? 'Saving…' : 'Save tags'}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
