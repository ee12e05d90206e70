// Every sheet is global once the page loads it, so the import wall between features has to be
// kept in the class names: a class belongs to one owner (a feature, a shared component, the
// frame, or the base styles), and only its owner's sheets define it.
//
// A rule defines the first class of its first compound that names a class (`.cv-a.is-on .cv-b`
// defines `cv-a`); later compounds name classes it only styles in place. Those must be the
// owner's own, a shared one, or nobody's, never another feature's (nor a private component's,
// PRIVATE_OWNERS). The same holds for the class names the page's own modules write: a feature
// renders none of another feature's classes.
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

/** The owner of a sheet given by its path under src, with '/' separators. */
export function ownerOf(file) {
  const parts = file.split('/');
  if (parts[0] === 'features' && parts.length > 2) return `features/${parts[1]}`;
  if (parts[0] === 'components') {
    const name = parts.length > 2 ? parts[1] : parts[1].replace(/\.css$/, '');
    return `components/${name}`;
  }
  return parts[0];
}

/**
 * Shared components whose classes are theirs alone: the track grid places its rows for its own
 * scrolling body, so its classes on another table draw that table wrong.
 */
export const PRIVATE_OWNERS = new Set(['components/tracks']);

/** Owners whose classes any sheet may style in place and any module may write. */
function isShared(owner) {
  return owner === 'styles' || (owner.startsWith('components/') && !PRIVATE_OWNERS.has(owner));
}

/** Blanks out what may hold dots or combinators without being a class: strings, [..] and (..). */
function blankNested(selector) {
  let out = '';
  let depth = 0;
  let quote = null;
  for (const ch of selector) {
    if (quote) {
      if (ch === quote) quote = null;
      out += ' ';
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      out += ' ';
    } else if (ch === '(' || ch === '[') {
      depth += 1;
      out += ch;
    } else if (ch === ')' || ch === ']') {
      depth -= 1;
      out += ch;
    } else out += depth > 0 ? ' ' : ch;
  }
  return out;
}

/** The selectors of every style rule in a sheet, with the line each starts on. */
export function selectorsOf(text) {
  const css = text.replace(/\/\*[\s\S]*?\*\//g, (c) => c.replace(/[^\n]/g, ' '));
  const found = [];
  const head = /([^{};]+)\{/g;
  let m;
  while ((m = head.exec(css))) {
    const prelude = m[1].trim();
    if (!prelude || prelude.startsWith('@')) continue;
    const line = css.slice(0, m.index + m[1].indexOf(prelude)).split('\n').length;
    // Commas inside :is(...) or :not(...) are blanked, so they do not split the list.
    const flat = blankNested(prelude);
    let start = 0;
    for (const part of flat.split(',')) {
      found.push({ selector: prelude.slice(start, start + part.length).trim(), flat: part.trim(), line });
      start += part.length + 1;
    }
  }
  return found;
}

/** The class a selector defines and the classes it styles in place. */
export function classesOf(flat) {
  const compounds = flat
    .split(/\s*[>+~]\s*|\s+/)
    .map((c) => [...c.replace(/\([^)]*\)|\[[^\]]*\]/g, '').matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].map((x) => x[1]))
    .filter((classes) => classes.length > 0);
  if (compounds.length === 0) return { defines: null, styles: [] };
  return { defines: compounds[0][0], styles: compounds.slice(1).map((classes) => classes[0]) };
}

/** Every breach of class ownership in the given sheets ({ file, text }, file relative to src). */
export function styleProblems(sheets) {
  const definers = new Map(); // class -> Map(owner -> 'file:line')
  const uses = [];
  for (const { file, text } of sheets) {
    const owner = ownerOf(file);
    for (const { flat, line } of selectorsOf(text)) {
      const { defines, styles } = classesOf(flat);
      if (defines) {
        if (!definers.has(defines)) definers.set(defines, new Map());
        const byOwner = definers.get(defines);
        if (!byOwner.has(owner)) byOwner.set(owner, `${file}:${line}`);
      }
      for (const name of styles) uses.push({ name, owner, where: `${file}:${line}` });
    }
  }
  const problems = [];
  for (const [name, byOwner] of definers) {
    if (byOwner.size > 1)
      problems.push(`.${name} is defined by ${byOwner.size} owners: ${[...byOwner.values()].join(', ')}`);
  }
  for (const { name, owner, where } of uses) {
    const byOwner = definers.get(name);
    if (!byOwner || byOwner.has(owner)) continue;
    const foreign = [...byOwner.keys()].filter((o) => !isShared(o));
    if (foreign.length > 0) problems.push(`${where} styles .${name}, which belongs to ${foreign.join(', ')}`);
  }
  return problems;
}

/** The owner of each class, by the first sheet that defines it. */
function ownersOf(sheets) {
  const owners = new Map();
  for (const { file, text } of sheets) {
    for (const { flat } of selectorsOf(text)) {
      const { defines } = classesOf(flat);
      if (defines && !owners.has(defines)) owners.set(defines, ownerOf(file));
    }
  }
  return owners;
}

/** Every class name a module ({ file, text }, file relative to src) writes that belongs to another feature. */
export function classUseProblems(sheets, modules) {
  const owners = ownersOf(sheets);
  const problems = [];
  for (const { file, text } of modules) {
    const owner = ownerOf(file.replace(/\.tsx?$/, '.css'));
    const seen = new Set();
    for (const [name] of text.matchAll(/\bcv-[\w-]*\w/g)) {
      const definer = owners.get(name);
      if (!definer || definer === owner || isShared(definer) || seen.has(name)) continue;
      seen.add(name);
      problems.push(`${file} uses .${name}, which belongs to ${definer}`);
    }
  }
  return problems;
}

/** The files under a source folder whose names pass a test, paths relative to it. */
function readFiles(srcDir, wanted) {
  const files = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else {
        const file = path.relative(srcDir, full).split(path.sep).join('/');
        if (wanted(file)) files.push({ file, text: fs.readFileSync(full, 'utf8') });
      }
    }
  };
  walk(srcDir);
  return files.sort((a, b) => a.file.localeCompare(b.file));
}

/** The sheets under a source folder. */
export function readSheets(srcDir) {
  return readFiles(srcDir, (file) => file.endsWith('.css'));
}

/** The page's modules under a source folder; tests and their helpers may name any class. */
export function readModules(srcDir) {
  return readFiles(srcDir, (file) => /\.tsx?$/.test(file) && !/\.(test|bench)\.tsx?$/.test(file) && !file.startsWith('test/'));
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const srcDir = process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src');
  const sheets = readSheets(srcDir);
  const problems = [...styleProblems(sheets), ...classUseProblems(sheets, readModules(srcDir))];
  for (const p of problems) process.stderr.write(`styles: ${p}\n`);
  process.exit(problems.length > 0 ? 1 : 0);
}
