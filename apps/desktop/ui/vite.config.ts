import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  // Relative URLs: the page is served from the native asset scheme, not a web server.
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The polyfill is an inline script, which the page's CSP refuses.
    modulePreload: { polyfill: false },
    // Every asset stays a file the native side serves; nothing becomes a data: URL.
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    setupFiles: ['src/test/setup.ts'],
    // Tests wait for conditions; the time limit only stops a hung one. A loaded machine makes a
    // whole view's render take seconds, which must not fail a test.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
