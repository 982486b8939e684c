import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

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
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.js'],
    environment: 'node',
    // Mounting components is slow on a busy machine; the default 5 s is a timing, not a check.
    testTimeout: 30000,
  },
});
