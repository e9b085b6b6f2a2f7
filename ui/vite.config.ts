/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import { configDefaults } from "vitest/config";
import react from "@vitejs/plugin-react";
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, sep } from "node:path";

const TESTS = "src/**/*.test.{ts,tsx}";
// A test file that needs the DOM says so on its first line.
const DOM_LINE = "// @vitest-environment jsdom\n";
// DOM files that need their own process all the same: the VM context's
// ArrayBuffer is not the one Node's Blob hands out.
const OWN_PROCESS = new Set(["src/core/bridge.test.ts"]);

function testFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return testFiles(path);
    return /\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

const domFiles = testFiles(join(import.meta.dirname, "src"))
  .filter((f) => readFileSync(f, "utf8").startsWith(DOM_LINE))
  .map((f) => relative(import.meta.dirname, f).split(sep).join("/"))
  .filter((f) => !OWN_PROCESS.has(f));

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
    restoreMocks: true,
    unstubGlobals: true,
    projects: [
      // The files that render or need the DOM, each in a fresh VM context of
      // a process that serves many files: starting jsdom in a new process for
      // every file costs more than most of these files' own tests.
      { extends: true, test: { name: "dom", include: domFiles, environment: "jsdom", pool: "vmForks" } },
      // Everything else, each file in a process of its own.
      { extends: true, test: { name: "node", include: [TESTS], exclude: [...configDefaults.exclude, ...domFiles], environment: "node", pool: "forks" } },
    ],
  },
});
