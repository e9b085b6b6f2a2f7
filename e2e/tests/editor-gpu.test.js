// The editor's viewer with WebGL stages and on the GPU path (the render engine on the software adapter), its
// decoder pool and its GPU export, in the real window.
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/viewer-gl-stage.js";
import "../suites/editor-gpu.js";

shareStarts();
