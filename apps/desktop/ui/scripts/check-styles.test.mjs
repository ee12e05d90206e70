// @vitest-environment node
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { classUseProblems, readModules, readSheets, styleProblems } from './check-styles.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const script = path.join(here, 'check-styles.mjs');

describe('style ownership', () => {
  it('holds for the page as it is', () => {
    const src = path.join(here, '..', 'src');
    const sheets = readSheets(src);
    expect(styleProblems(sheets)).toEqual([]);
    expect(classUseProblems(sheets, readModules(src))).toEqual([]);
  });

  const base = { file: 'styles/controls.css', text: '.cv-btn { color: red; }\n' };
  it.each([
    ['two features define one class', [{ file: 'features/a/a.css', text: '.cv-row {}' }, { file: 'features/b/b.css', text: '.cv-row:hover {}' }], 1],
    ['a feature redefines a base class', [base, { file: 'features/a/a.css', text: '.cv-btn { color: blue; }' }], 1],
    ['a component and the frame define one class', [{ file: 'components/Card.css', text: '.cv-card {}' }, { file: 'frame/Shell.css', text: 'div.cv-card {}' }], 1],
    ['the second of a selector list', [{ file: 'features/a/a.css', text: '.cv-a,\n.cv-row {}' }, { file: 'features/b/b.css', text: '.cv-row {}' }], 1],
    ['inside a media query', [{ file: 'features/a/a.css', text: '@media (max-width: 600px) { .cv-row { gap: 0; } }' }, { file: 'features/b/b.css', text: '.cv-row {}' }], 1],
    ['a feature styles another feature\'s class in place', [{ file: 'features/a/a.css', text: '.cv-a .cv-row {}' }, { file: 'features/b/b.css', text: '.cv-row {}' }], 1],
    ['two sheets of one feature', [{ file: 'features/a/a.css', text: '.cv-row {}' }, { file: 'features/a/Dialog.css', text: '.cv-row > span {}' }], 0],
    ['state modifiers on owned classes', [{ file: 'features/a/a.css', text: '.cv-a.is-on {}' }, { file: 'features/b/b.css', text: '.cv-b.is-on {}' }], 0],
    ['a base class styled in place under an owned one', [base, { file: 'features/a/a.css', text: '.cv-a > .cv-btn {}' }], 0],
    ['another component styles the track grid\'s class in place', [{ file: 'components/tracks/tracks.css', text: '.cv-track-row {}' }, { file: 'components/dialogs/dialogs.css', text: '.cv-mb .cv-track-row {}' }], 1],
    ['classes inside :not(), attributes and comments', [{ file: 'features/a/a.css', text: '/* .cv-row */ .cv-a:not(.cv-row)[data-x=".cv-row"] {}' }, { file: 'features/b/b.css', text: '.cv-row {}' }], 0],
  ])('%s', (_what, sheets, problems) => {
    expect(styleProblems(sheets)).toHaveLength(problems);
  });

  const owned = [
    base,
    { file: 'features/soulseek/soulseek.css', text: '.cv-slsk-count {}' },
    { file: 'components/Card.css', text: '.cv-card {}' },
    { file: 'components/tracks/tracks.css', text: '.cv-track-row {}' },
  ];
  it.each([
    ['another feature\'s class', 'features/library/HistoryView.tsx', '<span className="cv-slsk-count" />', ['features/library/HistoryView.tsx uses .cv-slsk-count, which belongs to features/soulseek']],
    ['a feature\'s class in the frame', 'frame/TopBar.tsx', 'const c = `cv-slsk-count${on ? \' is-on\' : \'\'}`;', ['frame/TopBar.tsx uses .cv-slsk-count, which belongs to features/soulseek']],
    ['its own class', 'features/soulseek/SearchTab.tsx', '<p className="cv-slsk-count" />', []],
    ['the track grid\'s class in another component', 'components/dialogs/AutoTagDialog.tsx', '<tr className="cv-track-row" />', ['components/dialogs/AutoTagDialog.tsx uses .cv-track-row, which belongs to components/tracks']],
    ['the track grid\'s class in the grid', 'components/tracks/TrackTable.tsx', '<div className="cv-track-row" />', []],
    ['shared classes and classes no sheet defines', 'features/library/HomeView.tsx', '<div className="cv-card cv-btn cv-home-anything" />', []],
  ])('a module writing %s', (_what, file, text, problems) => {
    expect(classUseProblems(owned, [{ file, text }])).toEqual(problems);
  });

  it('fails the lint run on a planted duplicate class', () => {
    const src = fs.mkdtempSync(path.join(os.tmpdir(), 'cv-styles-'));
    try {
      fs.mkdirSync(path.join(src, 'features', 'library'), { recursive: true });
      fs.mkdirSync(path.join(src, 'features', 'soulseek'), { recursive: true });
      fs.writeFileSync(path.join(src, 'features', 'library', 'library.css'), '.cv-tabs {\n  gap: 4px;\n}\n');
      expect(execFileSync(process.execPath, [script, src], { encoding: 'utf8' })).toBe('');
      fs.writeFileSync(path.join(src, 'features', 'soulseek', 'soulseek.css'), '.cv-x {}\n.cv-tabs {\n  gap: 8px;\n}\n');
      let failure;
      try {
        execFileSync(process.execPath, [script, src], { encoding: 'utf8', stdio: 'pipe' });
      } catch (e) {
        failure = e;
      }
      expect(failure?.status).toBe(1);
      expect(failure?.stderr).toBe(
        'styles: .cv-tabs is defined by 2 owners: features/library/library.css:1, features/soulseek/soulseek.css:2\n',
      );
    } finally {
      fs.rmSync(src, { recursive: true, force: true });
    }
  });
});
