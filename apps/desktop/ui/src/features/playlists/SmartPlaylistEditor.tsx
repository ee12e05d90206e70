import { useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import { Dialog } from '../../components/Dialog';
import { Icon } from '../../components/icons';
import { useLibrarySelect } from '../../stores/library';
import { useToast } from '../../stores/toasts';
import { keptRows, newRuleRow, ruleField, rulesText, SMART_RULE_FIELDS, withField, type MatchMode, type RuleRow } from './smartRules';
import './playlists.css';

export interface SmartPlaylistEditorProps {
  /** With an id the editor updates that smart playlist; without one it creates a new one. */
  playlistId?: number;
  initialName?: string;
  initialRules?: RuleRow[];
  initialMatch?: MatchMode;
  /** Runs after a successful save, before the dialog closes. */
  onSaved?: () => void;
  onClose: () => void;
}

/** One rule: its field, its operator and its value, and the button that removes it. */
function RuleLine({ row, onChange, onRemove, onEnter }: { row: RuleRow; onChange: (next: RuleRow) => void; onRemove: () => void; onEnter: () => void }) {
  const entry = ruleField(row.field);
  return (
    <div className="cv-rule-row">
      <select className="cv-select" aria-label="Rule field" value={row.field} onChange={(e) => onChange(withField(row, e.target.value))}>
        {SMART_RULE_FIELDS.map((f) => (
          <option key={f.field} value={f.field}>
            {f.label}
          </option>
        ))}
      </select>
      <select className="cv-select" aria-label="Rule operator" value={row.op} onChange={(e) => onChange({ ...row, op: e.target.value })}>
        {entry.ops.map((op) => (
          <option key={op} value={op}>
            {op}
          </option>
        ))}
      </select>
      <input
        className="cv-input cv-rule-value"
        aria-label="Rule value"
        placeholder={entry.placeholder}
        value={row.value}
        onChange={(e) => onChange({ ...row, value: e.target.value })}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          onEnter();
        }}
      />
      <button type="button" className="cv-icon-btn" aria-label="Remove rule" onClick={onRemove}>
        <Icon name="bin" size={14} />
      </button>
    </div>
  );
}

export function SmartPlaylistEditor({ playlistId, initialName, initialRules, initialMatch = 'all', onSaved, onClose }: SmartPlaylistEditorProps) {
  const refreshPlaylists = useLibrarySelect((l) => l.refreshPlaylists);
  const toast = useToast();
  const [name, setName] = useState(initialName ?? '');
  const [rows, setRows] = useState<RuleRow[]>(() => (initialRules && initialRules.length > 0 ? initialRules : [newRuleRow()]));
  const [match, setMatch] = useState<MatchMode>(initialMatch);
  const [saving, setSaving] = useState(false);
  // Two Enter presses can land before the disabled state renders.
  const busy = useRef(false);
  const editing = playlistId !== undefined;

  const patch = (index: number, next: RuleRow) => setRows((list) => list.map((r, i) => (i === index ? next : r)));

  const save = async () => {
    if (busy.current) return;
    const trimmed = name.trim();
    if (trimmed === '') {
      toast('Give the playlist a name', 'error');
      return;
    }
    const kept = keptRows(rows);
    if (kept.length === 0) {
      toast('Add at least one rule', 'error');
      return;
    }
    const rulesJson = rulesText(match, kept);
    busy.current = true;
    setSaving(true);
    try {
      if (editing) {
        await call('update_smart_playlist', { id: playlistId, name: trimmed, rulesJson });
        toast('Smart playlist updated', 'success');
      } else {
        await call('create_smart_playlist', { name: trimmed, rulesJson });
        toast('Smart playlist created', 'success');
      }
    } catch (e) {
      toast(errorText(e), 'error');
      busy.current = false;
      setSaving(false);
      return;
    }
    await refreshPlaylists();
    busy.current = false;
    setSaving(false);
    onSaved?.();
    onClose();
  };

  return (
    <Dialog title={editing ? 'Edit smart playlist' : 'New smart playlist'} label="Smart playlist" className="cv-smart-editor" onClose={onClose}>
      <input
        className="cv-input cv-smart-name"
        placeholder="Playlist name"
        aria-label="Playlist name"
        value={name}
        autoFocus
        onChange={(e) => setName(e.target.value)}
      />
      <label className="cv-smart-match">
        <span>Match</span>
        <select className="cv-select" value={match} onChange={(e) => setMatch(e.target.value === 'any' ? 'any' : 'all')}>
          <option value="all">All rules</option>
          <option value="any">Any rule</option>
        </select>
      </label>
      <div className="cv-rule-list">
        {rows.map((row, i) => (
          <RuleLine key={i} row={row} onChange={(next) => patch(i, next)} onRemove={() => setRows((list) => list.filter((_, j) => j !== i))} onEnter={() => void save()} />
        ))}
      </div>
      <button type="button" className="cv-btn cv-btn-small cv-rule-add" onClick={() => setRows((list) => [...list, newRuleRow()])}>
        <Icon name="plus" size={14} /> Add rule
      </button>
      <div className="cv-dialog-actions">
        <button type="button" className="cv-btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="cv-btn cv-btn-primary" disabled={saving} onClick={() => void save()}>
          {saving ? 'Saving…' : 'Save playlist'}
        </button>
      </div>
    </Dialog>
  );
}
