/// <reference types="vitest/config" />
import { availableParallelism } from "node:os";
import { configDefaults } from "vitest/config";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { createHash } from "node:crypto";
import type { Plugin } from "vite";
import { ru } from "./src/core/texts/ru";

const TESTS = "src/**/*.test.{ts,tsx}";

// Test files that run in a process of their own: under `npm run bench` the
// benchmarks, whose full-size figures must not carry a VM context's cost (at
// the smoke size of a test run they only show they still work, and assert
// counts, never times, so they take a VM context like the rest: a process of
// its own costs more than most of them), and the files listed, which in a VM
// context see values of the outer realm (a Blob's ArrayBuffer), miss an API
// that only Node's globals have (performance.getEntriesByType), or run their
// hot loops several times slower (a global lookup in a VM context goes through
// the context's interceptor). Every other file runs in a VM context.
const FULL_BENCH = process.env.QN_BENCH === "full";
const OWN_PROCESS = [
  ...(FULL_BENCH ? ["src/**/*bench.test.{ts,tsx}"] : []),
  "src/core/bridge.test.ts",
  "src/core/notices/leftPage.test.ts",
  "src/support/help/HelpCentre.test.tsx",
  "src/montage/params/expr/run.test.ts",
  "src/media/audio/binding.test.ts",
  "src/montage/effects/hueTable.test.ts",
];

// The Russian texts leave the start script for a JSON file of their own,
// which the page reads before its first render (see core/texts): the web view
// keeps a script's source whole for as long as the page lives.
const RU_TEXTS = JSON.stringify(ru);
const RU_TEXTS_FILE = `assets/ru-${createHash("sha256").update(RU_TEXTS).digest("hex").slice(0, 10)}.json`;

// Tests see the whole Russian dictionary as one module parsed from JSON: the
// texts' own modules are some ninety files, which every test file that shows
// a text would otherwise import and evaluate anew in its context.
const TEST_RU_TEXTS = "virtual:qn-test-russian-texts";

function testRussianTexts(): Plugin {
  const id = `\0${TEST_RU_TEXTS}`;
  return {
    name: "qn-test-russian-texts",
    resolveId: (source) => (source === TEST_RU_TEXTS ? id : null),
    load: (source) =>
      source === id ? { code: `export const builtInRussian = JSON.parse(${JSON.stringify(RU_TEXTS)});`, map: { mappings: "" } } : null,
  };
}

function russianTexts(): Plugin {
  return {
    name: "qn-russian-texts",
    apply: "build",
    config: () => ({ define: { __QN_RU_TEXTS__: JSON.stringify(`/${RU_TEXTS_FILE}`) } }),
    generateBundle() {
      this.emitFile({ type: "asset", fileName: RU_TEXTS_FILE, source: RU_TEXTS });
    },
  };
}

// The native side serves dist/ from its own origin and its content policy
// allows no inline script, so nothing may be inlined into index.html and
// every asset (fonts included) stays a separate file under assets/.
export default defineConfig({
  base: "/",
  plugins: [react(), russianTexts(), testRussianTexts()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // Escaped Cyrillic keeps a script's text in one byte a character: a
        // single letter above Latin-1 makes the web view hold the whole
        // source in two bytes a character, for as long as the page lives.
        charset: "ascii",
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
    // The Russian texts are there from the first line, as after the program's start.
    alias: [{ find: /^\.\/builtIn$/, replacement: TEST_RU_TEXTS }],
    restoreMocks: true,
    unstubGlobals: true,
    // At least two workers even on two cores: a VM pool with a single worker
    // (also --maxWorkers=1 or --no-file-parallelism) runs all its files in one
    // context, where one file's mocks and module state reach the next. With
    // two or more, each file gets a context of its own.
    maxWorkers: Math.max(2, availableParallelism() - 1),
    // A VM pool's worker keeps some of every file's modules; by default it is
    // recycled only past its share of the machine's memory, which on a machine
    // with few cores lies above the script heap's own limit, so a long run ran
    // out of heap. Recycled well below that limit instead.
    vmMemoryLimit: "1500MB",
    projects: [
      // Each file in a fresh VM context (its own globals, its own copy of
      // every module) of a process that serves many files: a new process per
      // file costs more than most files' own tests.
      { extends: true, test: { name: "vm", include: [TESTS], exclude: [...configDefaults.exclude, ...OWN_PROCESS], pool: "vmForks" } },
      // The files of OWN_PROCESS, each in a process of its own.
      { extends: true, test: { name: "own", include: OWN_PROCESS, pool: "forks" } },
    ],
  },
});
