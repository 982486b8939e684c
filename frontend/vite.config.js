import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The page's lists of commands and events are the program's own catalogue, printed at
// build time into the build tree (target corvane_catalogue). The build and the test run
// name the file in CORVANE_CATALOGUE; by hand, the release build's file is used.
const catalogue = process.env.CORVANE_CATALOGUE
  ? resolve(process.env.CORVANE_CATALOGUE)
  : fileURLToPath(new URL('../build/release/gui/catalogue.json', import.meta.url));
if (!existsSync(catalogue)) {
  throw new Error(
    `The program's command catalogue ${catalogue} is missing: build the target corvane_catalogue_json first ` +
      '(or name the file in CORVANE_CATALOGUE)',
  );
}

// The built page is compiled into the executable and served from memory on the
// program's own URI scheme, so every asset path is relative and file names are stable.
export default defineConfig({
  base: './',
  plugins: [svelte()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: 'safari15',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
  // Component tests mount the client build of Svelte in a DOM (files that ask for it
  // with a `@vitest-environment jsdom` comment).
  resolve: {
    alias: { $catalogue: catalogue },
    ...(process.env.VITEST ? { conditions: ['browser'] } : {}),
  },
  test: {
    include: ['src/**/*.test.js'],
    environment: 'node',
    // Only a hang guard: mounting components is slow on a busy machine (tests of 2-3 s at
    // load 30 can pass 30 s at load 40), and the default 5 s is a timing, not a check.
    testTimeout: 120000,
  },
});
