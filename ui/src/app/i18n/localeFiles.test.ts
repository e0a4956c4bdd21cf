import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { localeFiles } from './testLocales';

// The groups both files may hold; a group outside this list is a typo or a stray feature name.
const KNOWN_GROUPS = [
  'appName', 'toast', 'unsavedChanges', 'autosaveRecovery', 'updateModal', 'aboutModal', 'documentationModal',
  'bugReportModal', 'topMenu', 'vstModal', 'scanPluginsSettings', 'playerBar', 'metronomeSettings', 'audio',
  'audioInstrument', 'splash', 'fileDrop', 'library', 'fretboard', 'pianoRoll', 'drumPanel', 'fretboardViewSettings',
  'editTools', 'barTempoModal', 'barSizeModal', 'editBarsModal', 'tabEditContextMenu', 'barRhythmInfo', 'trillModal',
  'repeatCloseModal', 'altEndingModal', 'bendTremoloBarModal', 'percussionModal', 'tuner', 'trackContextMenu',
  'trackPanel', 'preferences', 'commonUi', 'mixerPanel', 'bars', 'layoutSelector', 'alphaTabControls', 'tabsTheme',
  'trackPanelTools',
];
const MAX_DEPTH = 5;
const PLURAL_FORMS: Record<string, string[]> = { en: ['one', 'other'], ru: ['one', 'few', 'many', 'other'] };
const PLURAL_SUFFIX = /_(zero|one|two|few|many|other)$/;

interface Leaf {
  path: string;
  text: string;
}

function leavesOf(value: unknown, path: string, depth: number, problems: string[]): Leaf[] {
  if (typeof value === 'string') return [{ path, text: value }];
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    problems.push(`${path}: not a string or group`);
    return [];
  }
  if (depth > MAX_DEPTH) problems.push(`${path}: nested deeper than ${MAX_DEPTH} levels`);
  return Object.entries(value).flatMap(([key, child]) => {
    // camelCase, or a number where the key names a count (metronomeSettings.countIn.2)
    if (!/^([a-z][a-zA-Z0-9]*|[0-9]+)(_(zero|one|two|few|many|other))?$/.test(key)) problems.push(`${path}.${key}: key is not camelCase`);
    return leavesOf(child, path ? `${path}.${key}` : key, depth + 1, problems);
  });
}

const placeholdersOf = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

describe.each(Object.entries(localeFiles))('locale file %s', (language, file) => {
  const problems: string[] = [];
  const leaves = leavesOf(file, '', 0, problems);

  it('is made of camelCase groups of strings, at most five levels deep', () => {
    expect(problems).toEqual([]);
  });

  it('holds only known top-level groups', () => {
    expect(Object.keys(file).filter((group) => !KNOWN_GROUPS.includes(group))).toEqual([]);
  });

  it('carries every plural form its language needs', () => {
    const plurals = new Map<string, Set<string>>();
    for (const { path } of leaves) {
      const match = PLURAL_SUFFIX.exec(path);
      if (!match) continue;
      const base = path.slice(0, match.index);
      if (!plurals.has(base)) plurals.set(base, new Set());
      plurals.get(base)!.add(match[1]);
    }
    const missing = [...plurals].flatMap(([base, forms]) =>
      PLURAL_FORMS[language].filter((form) => !forms.has(form)).map((form) => `${base}_${form}`),
    );
    expect(missing).toEqual([]);
  });

  it('names the application the same way', () => {
    expect(file.appName).toBe('Velmor');
  });
});

describe('English and Russian', () => {
  const baseKeys = (file: unknown) => {
    const leaves = leavesOf(file, '', 0, []);
    return new Map(leaves.map(({ path, text }) => [path.replace(PLURAL_SUFFIX, ''), text]));
  };
  const en = baseKeys(localeFiles.en);
  const ru = baseKeys(localeFiles.ru);

  it('hold the same keys', () => {
    expect([...ru.keys()].filter((key) => !en.has(key))).toEqual([]);
    expect([...en.keys()].filter((key) => !ru.has(key))).toEqual([]);
  });

  it('use the same placeholders in each text', () => {
    const differing = [...en].filter(([key, text]) => ru.has(key) && placeholdersOf(text).join() !== placeholdersOf(ru.get(key)!).join());
    expect(differing.map(([key]) => key)).toEqual([]);
  });
});

// Every key the page's code names: a text of the form group.key for one of the groups, and the first
// argument of every t(...) call. Tests, test kits and the locale files themselves are left out.
function codeFilesBelow(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return name === 'testing' || name === 'locales' ? [] : codeFilesBelow(path);
    return /\.(ts|tsx|js)$/.test(name) && !/\.(test|bench)\./.test(name) ? [path] : [];
  });
}

function keysUsedInCode(): Map<string, string> {
  const groups = KNOWN_GROUPS.join('|');
  const grouped = new RegExp(`['"\`]((?:${groups})\\.[A-Za-z0-9_.]+)['"\`]`, 'g');
  const called = /\bt\(\s*['"`]([^'"`$]+)['"`]/g;
  const used = new Map<string, string>();
  // Vitest runs in ui/.
  const src = `${join(process.cwd(), 'src')}/`;
  for (const file of codeFilesBelow(src)) {
    const text = readFileSync(file, 'utf8');
    for (const pattern of [grouped, called]) {
      for (const match of text.matchAll(pattern)) if (!used.has(match[1])) used.set(match[1], file.slice(src.length));
    }
  }
  return used;
}

function hasKey(file: unknown, key: string, language: string): boolean {
  const parts = key.split('.');
  const last = parts.pop()!;
  let group: unknown = file;
  for (const part of parts) group = (group as Record<string, unknown> | undefined)?.[part];
  const texts = group as Record<string, unknown> | undefined;
  if (typeof texts?.[last] === 'string') return true;
  return PLURAL_FORMS[language].every((form) => typeof texts?.[`${last}_${form}`] === 'string');
}

// Keys whose English fallback is their text in every language.
const KEYS_WITHOUT_ENTRY = new Set(['editTools.unavailableForMultiBeatSelection']);

describe('keys the code uses', () => {
  const used = keysUsedInCode();

  it('are found in the code at all', () => {
    expect(used.size).toBeGreaterThan(40);
  });

  it.each(Object.keys(localeFiles))('all exist in %s, with every plural form where they count', (language) => {
    const file = localeFiles[language as keyof typeof localeFiles];
    const missing = [...used].filter(([key]) => !KEYS_WITHOUT_ENTRY.has(key) && !hasKey(file, key, language)).map(([key, where]) => `${key} (${where})`);
    expect(missing).toEqual([]);
  });
});
