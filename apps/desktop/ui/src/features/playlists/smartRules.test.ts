import { describe, expect, it } from 'vitest';
import { keptRows, newRuleRow, readStoredRules, ruleField, rulesText, withField, type RuleRow } from './smartRules';

const row = (field: string, op: string, value: string): RuleRow => ({ field, op, value });

describe('smart rule rows', () => {
  it.each([
    { from: row('title', 'equals', 'x'), to: 'year', op: 'gt' },
    { from: row('year', 'lt', 'x'), to: 'artist', op: 'contains' },
    { from: row('year', 'lt', 'x'), to: 'loved', op: 'equals' },
    { from: row('title', 'contains', 'x'), to: 'format', op: 'equals' },
    { from: row('title', 'equals', 'x'), to: 'path', op: 'contains' },
    { from: row('title', 'contains', 'x'), to: 'last_played', op: 'gt' },
  ])('$from.field → $to takes operator $op and keeps the value', ({ from, to, op }) => {
    expect(withField(from, to)).toEqual({ field: to, op, value: 'x' });
  });

  it('shows an unknown field as a title rule', () => {
    expect(ruleField('composer')).toMatchObject({ field: 'title', ops: ['contains', 'equals'], placeholder: 'value' });
    expect(newRuleRow()).toEqual({ field: 'title', op: 'contains', value: '' });
  });

  it('saves only rows with a value, untrimmed and as strings, keys in order', () => {
    const rows = [row('title', 'contains', ''), row('genre', 'contains', ' '), row('genre', 'contains', ' rock '), row('year', 'gt', '1994'), row('loved', 'equals', 'true')];
    expect(rulesText('any', keptRows(rows))).toBe(
      '{"match":"any","rules":[{"field":"genre","op":"contains","value":" rock "},{"field":"year","op":"gt","value":"1994"},{"field":"loved","op":"equals","value":"true"}]}',
    );
    expect(keptRows([row('title', 'contains', ''), row('title', 'contains', '\t ')])).toEqual([]);
  });
});

describe('reading stored rules', () => {
  const jazz = { field: 'genre', op: 'contains', value: 'jazz' };
  it.each([
    { name: 'object with any', stored: JSON.stringify({ match: 'any', rules: [jazz] }), rules: [jazz], match: 'any' },
    { name: 'object with all', stored: JSON.stringify({ match: 'all', rules: [jazz] }), rules: [jazz], match: 'all' },
    { name: 'object, match ANY', stored: JSON.stringify({ match: 'ANY', rules: [jazz] }), rules: [jazz], match: 'all' },
    { name: 'object without match', stored: JSON.stringify({ rules: [jazz] }), rules: [jazz], match: 'all' },
    { name: 'bare list', stored: JSON.stringify([jazz]), rules: [jazz], match: 'all' },
    { name: 'text that does not parse', stored: '{"rules": [', rules: [], match: 'all' },
    { name: 'empty text', stored: '', rules: [], match: 'all' },
    { name: 'null column', stored: null, rules: [], match: 'all' },
    { name: 'a JSON scalar', stored: '42', rules: [], match: 'all' },
    { name: 'object without a rules list', stored: '{"match":"any","rules":"x"}', rules: [], match: 'any' },
    {
      name: 'entries that are not rule objects, values that are not strings',
      stored: '[null, 3, [], {"field":"year","op":"gt","value":1994}, {"field":"loved","value":true}]',
      rules: [row('year', 'gt', '1994'), row('loved', '', 'true')],
      match: 'all',
    },
  ])('$name', ({ stored, rules, match }) => {
    expect(readStoredRules(stored)).toEqual({ rules, match });
  });

  it('round-trips the editor form', () => {
    const rows = [row('date_added', 'lt', '30d'), row('date_added', 'gt', '2024-05-01')];
    expect(readStoredRules(rulesText('any', rows))).toEqual({ rules: rows, match: 'any' });
  });
});
