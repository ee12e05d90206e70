// The smart-playlist editor's rows and the rules text stored for them.
// The rules engine reads and checks the rules; nothing here validates them.

export type MatchMode = 'all' | 'any';

/** One editor row: three texts, sent as typed. */
export interface RuleRow {
  field: string;
  op: string;
  value: string;
}

export interface RuleField {
  field: string;
  label: string;
  ops: readonly string[];
  placeholder: string;
}

const TEXT_OPS = ['contains', 'equals'] as const;
const NUMBER_OPS = ['gt', 'lt', 'equals'] as const;
const DATE_OPS = ['gt', 'lt'] as const;
const DATE_HINT = 'e.g. 30d (last 30 days) or a date';

export const SMART_RULE_FIELDS: readonly RuleField[] = [
  { field: 'title', label: 'Title', ops: TEXT_OPS, placeholder: 'value' },
  { field: 'artist', label: 'Artist', ops: TEXT_OPS, placeholder: 'value' },
  { field: 'album', label: 'Album', ops: TEXT_OPS, placeholder: 'value' },
  { field: 'genre', label: 'Genre', ops: TEXT_OPS, placeholder: 'value' },
  { field: 'path', label: 'File path', ops: ['contains'], placeholder: 'value' },
  { field: 'format', label: 'Format', ops: ['equals'], placeholder: 'FLAC' },
  { field: 'year', label: 'Year', ops: NUMBER_OPS, placeholder: 'e.g. 1994' },
  { field: 'play_count', label: 'Play count', ops: NUMBER_OPS, placeholder: 'value' },
  { field: 'rating', label: 'Rating', ops: NUMBER_OPS, placeholder: 'value' },
  { field: 'date_added', label: 'Date added', ops: DATE_OPS, placeholder: DATE_HINT },
  { field: 'last_played', label: 'Last played', ops: DATE_OPS, placeholder: DATE_HINT },
  { field: 'loved', label: 'Loved', ops: ['equals'], placeholder: 'true / false' },
];

/** The table entry of a field; an unknown field is shown as a title rule. */
export function ruleField(field: string): RuleField {
  return SMART_RULE_FIELDS.find((f) => f.field === field) ?? SMART_RULE_FIELDS[0];
}

export function newRuleRow(): RuleRow {
  return { field: 'title', op: 'contains', value: '' };
}

/** A new field takes that field's first operator; the value stays. */
export function withField(row: RuleRow, field: string): RuleRow {
  return { field, op: ruleField(field).ops[0], value: row.value };
}

/** The rows that are saved: those whose value is not blank, in order, values untrimmed. */
export function keptRows(rows: RuleRow[]): RuleRow[] {
  return rows.filter((r) => r.value.trim() !== '');
}

/** The stored rules text: {"match", "rules"} with every row as field, op, value strings. */
export function rulesText(match: MatchMode, rows: RuleRow[]): string {
  return JSON.stringify({ match, rules: rows.map(({ field, op, value }) => ({ field, op, value })) });
}

export interface StoredRules {
  rules: RuleRow[];
  match: MatchMode;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : '');

// Hand-edited or foreign rules may hold entries that are not rule objects or
// values that are not strings; the editor only ever holds three texts per row.
function rowsOf(list: unknown): RuleRow[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((r): r is Record<string, unknown> => typeof r === 'object' && r !== null && !Array.isArray(r))
    .map((r) => ({ field: text(r.field), op: text(r.op), value: text(r.value) }));
}

/** The editor's starting rules and match for a stored rules text (a bare list means "all"). */
export function readStoredRules(stored: string | null | undefined): StoredRules {
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored ?? '');
  } catch {
    return { rules: [], match: 'all' };
  }
  if (Array.isArray(parsed)) return { rules: rowsOf(parsed), match: 'all' };
  if (typeof parsed === 'object' && parsed !== null) {
    const obj = parsed as Record<string, unknown>;
    return { rules: rowsOf(obj.rules), match: obj.match === 'any' ? 'any' : 'all' };
  }
  return { rules: [], match: 'all' };
}
