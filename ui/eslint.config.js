// Lint of the page code. Its main job is the web view's browser: the desktop shows the page in
// Chromium 102, so a web or language API that came later must not reach shipped code unguarded.
// Tests and build scripts run in Node and are left out of that check.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import compat from 'eslint-plugin-compat';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

const pageFiles = ['src/**/*.{ts,tsx,js}', 'boot/**/*.js'];
const nodeOnly = ['src/**/*.test.{ts,tsx}', 'src/**/testing/**', 'src/**/*.bench.ts'];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: pageFiles,
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { compat, 'react-hooks': reactHooks },
    languageOptions: { globals: { ...globals.browser } },
    settings: {
      browsers: ['chrome 102'],
      // Language built-ins too (Array.prototype.toSorted, Promise.withResolvers ...), not only web APIs.
      lintAllEsApis: true,
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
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
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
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
    files: nodeOnly,
    rules: { 'compat/compat': 'off' },
  },
);
