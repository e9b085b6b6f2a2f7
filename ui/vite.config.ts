/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The native side serves dist/ from its own origin and its content policy
// allows no inline script, so nothing may be inlined into index.html and
// every asset (fonts included) stays a separate file under assets/.
export default defineConfig({
  base: "/",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    // Most files test plain code; a file that renders or needs the DOM says
    // so with a `// @vitest-environment jsdom` first line, since setting up
    // jsdom costs more than most files' own tests.
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    unstubGlobals: true,
    // A process of its own for every file. Worker threads share one process's
    // time zone, which some files set; the VM pools let a module mocked in one
    // file come back unmocked in the next file of the same process; and
    // without isolation files see each other's module state.
    pool: "forks",
  },
});
