// The interface's floors, lowest first. A file may import its own floor and
// the floors below it, never one above:
//
//   core      document model, store, native wrappers, texts
//   montage   the domain models several areas share: montage, clips, tracks,
//             time mapping, effect registry and definitions, frame
//             description, parameter evaluation
//   media     the engine: decoding, audio, planning, the viewer component
//   areas     files, manage, notes, editor, settings, support, assistant,
//             review, canvas, bench; each reaches another only through that
//             area's index.ts
//   frame     the window around the areas; it imports an area only through
//             its index.ts. The areas reach its services (dialogs, menus,
//             pickers, the notice and toast hosts) only through
//             frame/index.ts; the channels below them (toasts, notices,
//             hotkeys) live in core, so the engine needs no frame.
//   main.tsx  starts it all
//
// No import circles anywhere. Tests may reach what they test, and the
// helpers of src/testing serve tests only.
const AREAS = "files|manage|notes|editor|settings|support|assistant|review|canvas|bench";
const ABOVE_CORE = `montage|media|${AREAS}|frame`;
const TEST = "(\\.test\\.tsx?|\\.bench\\.tsx?)$|^src/testing/";

module.exports = {
  forbidden: [
    {
      name: "no-circle",
      comment: "An import circle: break it by moving the shared piece down, or by a callback or registry in place of the upward import.",
      severity: "error",
      from: { path: "^src/" },
      to: { circular: true },
    },
    {
      name: "core-is-the-ground",
      comment: "core sits below everything else and imports none of it.",
      severity: "error",
      from: { path: "^src/core/", pathNot: TEST },
      to: { path: `^src/(${ABOVE_CORE})/|^src/main\\.tsx$` },
    },
    {
      name: "montage-below-media",
      comment: "The shared models import only core.",
      severity: "error",
      from: { path: "^src/montage/", pathNot: TEST },
      to: { path: `^src/(media|${AREAS}|frame)/|^src/main\\.tsx$` },
    },
    {
      name: "media-below-the-areas",
      comment: "The engine imports core and the shared models, never an area or frame.",
      severity: "error",
      from: { path: "^src/media/", pathNot: TEST },
      to: { path: `^src/(${AREAS}|frame)/|^src/main\\.tsx$` },
    },
    {
      name: "areas-meet-through-their-index",
      comment: "An area, or frame, reaches another area only through that area's index.ts.",
      severity: "error",
      from: { path: `^src/(${AREAS}|frame)/`, pathNot: TEST },
      to: { path: `^src/(${AREAS})/`, pathNot: [`^src/$1/`, `^src/(${AREAS})/index\\.ts$`] },
    },
    {
      name: "frame-services-through-its-index",
      comment: "The areas reach frame's services only through frame/index.ts.",
      severity: "error",
      from: { path: `^src/(${AREAS})/`, pathNot: TEST },
      to: { path: "^src/frame/", pathNot: "^src/frame/index\\.ts$" },
    },
    {
      name: "nothing-imports-main",
      severity: "error",
      from: { path: "^src/" },
      to: { path: "^src/main\\.tsx$" },
    },
    {
      name: "imports-resolve",
      comment: "An import that leads to no file: the floors cannot be judged for it, so it is refused here as well as by tsc.",
      severity: "error",
      from: { path: "^src/" },
      to: { couldNotResolve: true },
    },
    {
      name: "testing-helpers-serve-tests",
      comment: "src/testing holds stand-ins for tests; the program never imports them.",
      severity: "error",
      from: { path: "^src/", pathNot: TEST },
      to: { path: "^src/testing/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "\\.css$" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".mjs"], conditionNames: ["import", "require", "node", "default", "types"], exportsFields: ["exports"] },
  },
};
