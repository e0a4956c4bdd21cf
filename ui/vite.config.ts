import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join, relative, resolve } from 'node:path';

// The desktop's web view is Chromium 102: no newer syntax or CSS may reach it.
const webViewTarget = 'chrome102';
const here = new URL('.', import.meta.url).pathname;

function filesBelow(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

// The bridge modules stay plain files at /native/ (the desktop injects and tests import them by that
// URL, so there is one bridge instance per page), and the translations are fetched at /locales/.
function desktopFiles(): Plugin {
  const copies: Array<[string, string]> = [
    [resolve(here, 'src/native'), 'native'],
    [resolve(here, 'src/locales'), 'locales'],
  ];
  return {
    name: 'velmor-desktop-files',
    apply: 'build',
    generateBundle() {
      for (const [folder, target] of copies) {
        for (const file of filesBelow(folder)) {
          if (!/\.(js|json)$/.test(file) || /\.test\./.test(file)) continue;
          this.emitFile({ type: 'asset', fileName: `${target}/${relative(folder, file)}`, source: readFileSync(file) });
        }
      }
    },
  };
}

const alphaTabDist = resolve(here, 'node_modules/@coderline/alphatab/dist');

// alphaTab's workers and audio worklet are started from its own module files, not from our bundle:
// the script, worker and worklet go to /alphatab/, the music font to /font/ and the SoundFont to
// /soundfont/ (ui/src/score/alphaTabAssets.ts names them). The bundled module looks for its worker
// and worklet beside itself, in /assets/, so small copies there import the core from /alphatab/.
// The render worker gets Velmor's additions (ui/src/score/renderWorkerAdditions.js): the echo of the
// page's render fences and scores read again from their source.
const renderWorkerAdditions = `
// Velmor's additions to the render worker.
${readFileSync(resolve(here, 'src/score/renderWorkerAdditions.js'), 'utf8')}
installRenderWorkerAdditions(alphaTab, globalThis);
`;

// alphaTab's synthesizer counts the audio output's reports of played samples into its time position
// even after a pause or stop, when reports still in flight arrive: the head crept on past the start
// a stop had rewound it to. Reports that arrive while it does not play are dropped.
const playedSamplesWhilePlaying: [string, string] = [
  '_onSamplesPlayed(sampleCount) {\n\t\tif (sampleCount === 0) return;',
  '_onSamplesPlayed(sampleCount) {\n\t\tif (sampleCount === 0 || this.state !== PlayerState.Playing) return;',
];

function alphaTabFiles(): Plugin {
  const modules = ['alphaTab.core.mjs', 'alphaTab.worker.mjs', 'alphaTab.worklet.mjs'];
  const entries = ['alphaTab.worker.mjs', 'alphaTab.worklet.mjs'];
  return {
    name: 'velmor-alphatab-files',
    apply: 'build',
    generateBundle() {
      for (const name of modules) {
        let source: string | Buffer = readFileSync(join(alphaTabDist, name));
        if (name === 'alphaTab.core.mjs') {
          const text = source.toString('utf8');
          source = text.replace(...playedSamplesWhilePlaying);
          if (source === text) this.error("alphaTab's synthesizer no longer reads played samples as it did");
        }
        this.emitFile({ type: 'asset', fileName: `alphatab/${name}`, source });
      }
      for (const name of entries) {
        const text = readFileSync(join(alphaTabDist, name), 'utf8');
        let source = text.replace(/from "\.\/alphaTab\.core\.mjs"/g, 'from "../alphatab/alphaTab.core.mjs"');
        if (source === text) this.error(`alphaTab's ${name} no longer imports ./alphaTab.core.mjs`);
        if (name === 'alphaTab.worker.mjs') source += renderWorkerAdditions;
        this.emitFile({ type: 'asset', fileName: `assets/${name}`, source });
      }
      for (const file of filesBelow(join(alphaTabDist, 'font'))) {
        if (!/\.(woff2?|otf|eot|svg)$/.test(file)) continue;
        this.emitFile({ type: 'asset', fileName: `font/${relative(join(alphaTabDist, 'font'), file)}`, source: readFileSync(file) });
      }
      this.emitFile({
        type: 'asset',
        fileName: 'soundfont/sonivox.sf2',
        source: readFileSync(join(alphaTabDist, 'soundfont/sonivox.sf2')),
      });
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [react(), desktopFiles(), alphaTabFiles()],
  esbuild: { target: webViewTarget },
  build: {
    target: webViewTarget,
    cssTarget: webViewTarget,
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    rollupOptions: { external: [/^\/native\//] },
  },
  resolve: {
    alias: [{ find: /^\/native\/(.*)$/, replacement: resolve(here, 'src/native/$1') }],
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    // The ceilings of waits (src/testSetup.ts) and of a test or hook are generous: the suite runs
    // beside other work, on a loaded machine a test takes many times as long, and a ceiling only
    // guards against a hang.
    setupFiles: [new URL('./src/testSetup.ts', import.meta.url).pathname],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    teardownTimeout: 60_000,
    // Vitest keeps a core for itself and would run one file at a time on two cores.
    maxWorkers: Math.max(2, availableParallelism() - 1),
  },
});
