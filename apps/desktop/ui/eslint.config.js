import path from 'node:path';
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const SRC = path.join(path.dirname(fileURLToPath(import.meta.url)), 'src');

// Layers below the views: they never reach up into a feature or the frame.
const SHARED_LAYERS = new Set(['components', 'bridge', 'stores']);

/** The top folder under src and, for features, the feature's name; null outside src. */
function place(file) {
  const rel = path.relative(SRC, file);
  if (rel.startsWith('..') || path.isAbsolute(rel)) return null;
  const [layer, feature] = rel.split(path.sep);
  return { layer, feature: layer === 'features' ? feature : null };
}

/** Why an import from `from` of `target` crosses a boundary, or null when it may. */
function crossing(from, target) {
  if (!from || !target) return null;
  if (from.layer === 'features' && target.layer === 'features' && from.feature !== target.feature)
    return `features/${from.feature} may not import from features/${target.feature}; move what they share to src/components`;
  if (SHARED_LAYERS.has(from.layer) && (target.layer === 'features' || target.layer === 'frame'))
    return `src/${from.layer} may not import from src/${target.layer}`;
  return null;
}

// Resolves relative imports against the importing file, so the rule holds at any folder depth.
const boundaries = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    const from = place(context.filename);
    const check = (node) => {
      const specifier = node.source?.value;
      if (typeof specifier !== 'string' || !specifier.startsWith('.')) return;
      const reason = crossing(from, place(path.resolve(path.dirname(context.filename), specifier)));
      if (reason) context.report({ node: node.source, message: reason });
    };
    return {
      ImportDeclaration: check,
      ImportExpression: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
    };
  },
};

export default defineConfig([
  globalIgnores(['dist']),
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    plugins: { layers: { rules: { boundaries } } },
    rules: {
      'layers/boundaries': 'error',
      // Modules import what they use from where it is defined: no barrels, no re-exports.
      'no-restricted-syntax': [
        'error',
        { selector: 'ExportAllDeclaration', message: 'Import from the defining module instead of re-exporting it.' },
        { selector: 'ExportNamedDeclaration[source]', message: 'Import from the defining module instead of re-exporting it.' },
      ],
    },
  },
]);
