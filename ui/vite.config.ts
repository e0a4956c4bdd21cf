import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { readdirSync, readFileSync, statSync } from 'node:fs';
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

export default defineConfig({
  base: '/',
  plugins: [react(), desktopFiles()],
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
  },
});
