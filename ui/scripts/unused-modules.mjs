// Lists the page's source modules that no entry point reaches through imports. Entry points are
// the page (index.html's module script), the tests, the benchmarks (bench/), the build config and
// the files the desktop loads by URL (the bridge modules under /native/, the translations).
// Run from ui/: node scripts/unused-modules.mjs
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';

const root = resolve(new URL('..', import.meta.url).pathname);
const sourceExt = /\.(ts|tsx|js|mjs|json|css|alphatex)$/;

function filesBelow(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

const sources = filesBelow(join(root, 'src')).filter((f) => sourceExt.test(f));
const isEntry = (f) =>
  /\.(test|bench)\.tsx?$/.test(f) || f === join(root, 'src/main.tsx') || /\/src\/native\/[^/]+\.js$/.test(f) || /\/src\/locales\//.test(f);

const specifier = /(?:import|export)\s[^'"`;]*?from\s*['"]([^'"]+)['"]|import\s*\(\s*['"]([^'"]+)['"]\s*\)|import\s+['"]([^'"]+)['"]|new URL\(\s*['"]([^'"]+)['"]\s*,\s*import\.meta\.url|@import\s+['"]([^'"]+)['"]|composes:[^;]*from\s+['"]([^'"]+)['"]/g;

function resolveSpecifier(from, spec) {
  let base;
  if (spec.startsWith('/native/')) base = join(root, 'src/native', spec.slice('/native/'.length));
  else if (spec.startsWith('.')) base = resolve(dirname(from), spec.replace(/\?.*$/, ''));
  else return null;
  const stem = base.replace(/\.js$/, '');
  for (const candidate of [base, `${stem}.ts`, `${stem}.tsx`, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  // A .js bridge module imported as .js has its declarations beside it.
  return existsSync(`${stem}.d.ts`) ? `${stem}.d.ts` : null;
}

const outsideEntries = [...filesBelow(join(root, 'bench')).filter((f) => /\.[jt]sx?$/.test(f)), join(root, 'vite.config.ts')];

const reached = new Set();
const queue = [...sources.filter(isEntry), ...outsideEntries];
const unresolved = [];
while (queue.length > 0) {
  const file = queue.pop();
  if (reached.has(file)) continue;
  reached.add(file);
  if (!/\.(ts|tsx|js|mjs|css)$/.test(file)) continue;
  const text = readFileSync(file, 'utf8');
  for (const match of text.matchAll(specifier)) {
    const spec = match.slice(1).find(Boolean);
    // A folder's own URL (new URL('.', import.meta.url)) names no module.
    if (spec === '.' || spec.endsWith('/')) continue;
    const target = resolveSpecifier(file, spec);
    if (target) queue.push(target);
    else if (spec.startsWith('.') || spec.startsWith('/native/')) unresolved.push(`${relative(root, file)}: ${spec}`);
  }
  // A .js bridge module's declarations belong to it.
  if (file.endsWith('.js') && existsSync(file.replace(/\.js$/, '.d.ts'))) queue.push(file.replace(/\.js$/, '.d.ts'));
}

const unused = sources.filter((f) => !reached.has(f)).map((f) => relative(root, f));
for (const line of unresolved) console.log(`unresolved ${line}`);
for (const file of unused) console.log(`unused ${file}`);
process.exitCode = unused.length > 0 || unresolved.length > 0 ? 1 : 0;
