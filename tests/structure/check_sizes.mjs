// No source of ours over 700 lines and no function over 100: a file is split by job and a
// function by what its parts do, so neither grows into a second copy of the tree's design.
//
// C++ functions are found by matching braces over the source with comments, strings and the
// preprocessor blanked out: a brace outside any function whose head ends in a parameter list
// (with its qualifiers, a trailing return type or a constructor's initialisers) opens a
// function, and every brace inside it (lambdas, blocks) belongs to it. TypeScript functions come
// from the compiler's own parse; a callback handed to describe() only groups tests and is not
// counted, the tests inside it are.
//
// Usage: node check_sizes.mjs <source root>
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export const MAX_FILE_LINES = 700;
export const MAX_FUNCTION_LINES = 100;

// Written by a tool, not by us.
const GENERATED = ['apps/desktop/ui/src/bridge/records.gen.ts'];

const ROOTS = ['apps', 'libs', 'tools', 'tests', 'bench'];
const SKIP_DIRS = new Set(['node_modules', 'dist', 'build', '.git']);
const CPP = /\.(cpp|hpp|h|cc)$/;
const TS = /\.(ts|tsx)$/;

function* walk(dir) {
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) {
    if (SKIP_DIRS.has(entry.name)) continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* walk(full);
    else if (CPP.test(entry.name) || TS.test(entry.name)) yield full;
  }
}

/** The source with comments, string and character literals and preprocessor lines blanked. */
export function blankCpp(text) {
  const out = text.split('');
  const blank = (from, to) => {
    for (let k = from; k < to; k++) if (out[k] !== '\n') out[k] = ' ';
  };
  let i = 0;
  let lineStart = true;
  while (i < text.length) {
    const c = text[i];
    if (c === '\n') {
      lineStart = true;
      i++;
      continue;
    }
    if (lineStart && c === '#') {
      let j = i;
      while (j < text.length && (text[j] !== '\n' || text[j - 1] === '\\')) j++;
      blank(i, j);
      i = j;
      continue;
    }
    if (c !== ' ' && c !== '\t') lineStart = false;
    if (c === '/' && text[i + 1] === '/') {
      let j = i;
      while (j < text.length && text[j] !== '\n') j++;
      blank(i, j);
      i = j;
    } else if (c === '/' && text[i + 1] === '*') {
      const j = text.indexOf('*/', i + 2);
      const end = j < 0 ? text.length : j + 2;
      blank(i, end);
      i = end;
    } else if (c === 'R' && text[i + 1] === '"' && !/[\w]/.test(text[i - 1] ?? '')) {
      const open = text.indexOf('(', i + 2);
      const delim = text.slice(i + 2, open);
      const close = text.indexOf(`)${delim}"`, open);
      const end = close < 0 ? text.length : close + delim.length + 2;
      blank(i, end);
      i = end;
    } else if (c === '"' || (c === "'" && !/[0-9a-fA-F]/.test(text[i - 1] ?? ''))) {
      let j = i + 1;
      while (j < text.length && text[j] !== c && text[j] !== '\n') j += text[j] === '\\' ? 2 : 1;
      blank(i, j + 1);
      i = j + 1;
    } else {
      i++;
    }
  }
  return out.join('');
}

const QUALIFIED_END =
  /\)\s*(?:(?:const|volatile|noexcept(?:\s*\([^()]*\))?|override|final|mutable|&&?|->\s*[\w:<>,\s*&]+?|try)\s*)*$/;
const INITIALISERS = /\)\s*(?:noexcept\s*)?:(?!:)/;

/** Functions of a C++ source: { name, line, lines }, line being where its head starts. */
export function cppFunctions(text) {
  const src = blankCpp(text);
  const lineAt = [];
  let line = 1;
  for (let k = 0; k < src.length; k++) {
    lineAt.push(line);
    if (src[k] === '\n') line++;
  }
  const found = [];
  const stack = []; // { kind: 'scope' | 'function' | 'inner' | 'init', start, head }
  let headStart = 0;
  let parens = 0;
  const inFunction = () => stack.some((s) => s.kind === 'function');
  for (let k = 0; k < src.length; k++) {
    const c = src[k];
    if (inFunction()) {
      if (c === '{') stack.push({ kind: 'inner' });
      else if (c === '}') {
        const top = stack.pop();
        if (top.kind === 'function') {
          found.push({ name: top.name, line: lineAt[top.start], lines: lineAt[k] - lineAt[top.start] + 1 });
          headStart = k + 1;
        }
      }
      continue;
    }
    if (c === '(') parens++;
    else if (c === ')') parens = Math.max(0, parens - 1);
    else if (c === ';') {
      if (parens === 0) headStart = k + 1;
    } else if (c === '{') {
      const head = src.slice(headStart, k);
      const trimmed = head.trimEnd();
      const before = trimmed.at(-1) ?? '';
      const inInitialisers = INITIALISERS.test(head);
      if (parens > 0 || (inInitialisers && /[\w>]/.test(before))) {
        stack.push({ kind: 'init' }); // a braced argument or member initialiser in a head
      } else if (QUALIFIED_END.test(trimmed) || (inInitialisers && /[)}]/.test(before))) {
        if (/^\s*(?:if|for|while|switch|catch)\b/.test(head)) {
          stack.push({ kind: 'inner' });
        } else {
          const start = headStart + (head.length - head.trimStart().length);
          const name = (head.slice(0, head.indexOf('(')).trim().split(/\s+/).at(-1) ?? '?').slice(0, 80);
          stack.push({ kind: 'function', start, name });
        }
      } else {
        stack.push({ kind: 'scope' }); // namespace, class, enum, a braced value
        headStart = k + 1;
      }
    } else if (c === '}') {
      const top = stack.pop();
      if (top?.kind !== 'init') headStart = k + 1;
    }
  }
  return found;
}

// The page's own TypeScript compiler, from the tree this check lives in.
const HOME = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
let ts = null;
function typescript() {
  if (!ts) ts = createRequire(path.join(HOME, 'apps/desktop/ui/package.json'))('typescript');
  return ts;
}

/** Functions of a TypeScript source: { name, line, lines }; describe() callbacks are left out. */
export function tsFunctions(text, file) {
  const t = typescript();
  const sf = t.createSourceFile(file, text, t.ScriptTarget.Latest, true, file.endsWith('x') ? t.ScriptKind.TSX : t.ScriptKind.TS);
  const found = [];
  const grouping = (node) => {
    const call = node.parent;
    if (!call || !t.isCallExpression(call) || !call.arguments.includes(node)) return false;
    let callee = call.expression;
    while (t.isPropertyAccessExpression(callee) || t.isCallExpression(callee)) callee = callee.expression;
    return t.isIdentifier(callee) && callee.text === 'describe';
  };
  const visit = (node) => {
    const fn =
      t.isFunctionDeclaration(node) ||
      t.isFunctionExpression(node) ||
      t.isArrowFunction(node) ||
      t.isMethodDeclaration(node) ||
      t.isConstructorDeclaration(node) ||
      t.isGetAccessorDeclaration(node) ||
      t.isSetAccessorDeclaration(node);
    if (fn && node.body && !grouping(node)) {
      const start = sf.getLineAndCharacterOfPosition(node.getStart(sf)).line;
      const end = sf.getLineAndCharacterOfPosition(node.getEnd()).line;
      let name = node.name?.getText(sf);
      if (!name && node.parent && t.isVariableDeclaration(node.parent)) name = node.parent.name.getText(sf);
      found.push({ name: name ?? '(anonymous)', line: start + 1, lines: end - start + 1 });
    }
    t.forEachChild(node, visit);
  };
  visit(sf);
  return found;
}

/** Every finding under root: { rel, what, lines }. */
export function findings(root) {
  const out = [];
  for (const top of ROOTS) {
    for (const file of walk(path.join(root, top))) {
      const rel = path.relative(root, file).split(path.sep).join('/');
      if (GENERATED.includes(rel)) continue;
      const text = fs.readFileSync(file, 'utf8');
      const lines = text.split('\n').length - (text.endsWith('\n') ? 1 : 0);
      if (lines > MAX_FILE_LINES) out.push({ rel, what: `has ${lines} lines (at most ${MAX_FILE_LINES})`, lines });
      const fns = CPP.test(rel) ? cppFunctions(text) : tsFunctions(text, file);
      for (const fn of fns)
        if (fn.lines > MAX_FUNCTION_LINES)
          out.push({ rel, what: `${fn.name} at line ${fn.line} has ${fn.lines} lines (at most ${MAX_FUNCTION_LINES})`, lines: fn.lines });
    }
  }
  return out;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = process.argv[2];
  if (!root) {
    console.error('usage: check_sizes.mjs <source root>');
    process.exit(2);
  }
  let failed = false;
  for (const f of findings(root)) {
    console.log(`sizes: ${f.rel}: ${f.what}`);
    failed = true;
  }
  process.exit(failed ? 1 : 0);
}
