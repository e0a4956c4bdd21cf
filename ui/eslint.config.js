// Lint of the page code. Its main job is the web view's browser: the desktop shows the page in
// Chromium 102, so a web or language API that came later must not reach shipped code unguarded.
// Tests and build scripts run in Node and are left out of that check. The TypeScript and React
// hook rules hold for all of it; the type checker itself runs separately (tsc), so no rule here
// needs type information and the lint stays quick.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import compat from 'eslint-plugin-compat';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

const pageFiles = ['src/**/*.{ts,tsx,js}', 'boot/**/*.js'];
const testFiles = ['src/**/*.test.{ts,tsx}', 'src/**/testing/**'];
const nodeFiles = ['vite.config.ts', 'bench/**/*.ts', 'scripts/**/*.mjs'];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: [...pageFiles, ...nodeFiles],
    extends: [js.configs.recommended, ...tseslint.configs.strict],
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // The type checker already reports these, with the project's own settings.
      'no-undef': 'off',
      // A leading underscore marks an argument an interface hands over that this code does not need.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_', caughtErrors: 'none' },
      ],
      '@typescript-eslint/no-unsafe-function-type': 'off',
      '@typescript-eslint/no-empty-object-type': 'off',
    },
  },
  {
    files: pageFiles,
    plugins: { compat, 'react-hooks': reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    settings: {
      browsers: ['chrome 102'],
      // Language built-ins too (Array.prototype.toSorted, Promise.withResolvers ...), not only web APIs.
      lintAllEsApis: true,
    },
    rules: {
      'compat/compat': 'error',
      // Static built-ins newer than the web view that the compatibility data does not flag.
      'no-restricted-properties': [
        'error',
        ...[
          ['Promise', 'withResolvers'],
          ['Object', 'groupBy'],
          ['Map', 'groupBy'],
          ['Array', 'fromAsync'],
          ['URL', 'canParse'],
          ['URL', 'parse'],
        ].map(([object, property]) => ({ object, property, message: 'not in Chromium 102, the web view of the desktop' })),
      ],
      // Hooks as React defines them, and the render rules its compiler checks (refs, purity,
      // state set in effects ...), although the page is not compiled with it.
      ...reactHooks.configs.flat.recommended.rules,
    },
  },
  {
    files: testFiles,
    rules: { 'compat/compat': 'off' },
  },
  {
    // A test's or benchmark's fixture is known: asserting what it holds is no hidden risk.
    files: [...testFiles, 'bench/**/*.ts'],
    rules: { '@typescript-eslint/no-non-null-assertion': 'off' },
  },
  {
    files: nodeFiles,
    languageOptions: { globals: { ...globals.node } },
  },
);
