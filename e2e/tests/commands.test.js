// The page's bridge to the native side: commands, events, dialogs, exports and the render engine's GPU paths.
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/dialogs.js";
import "../suites/dispatch.js";
import "../suites/channel.js";
import "../suites/window-bridge.js";
import "../suites/export-args.js";
import "../suites/export-records.js";
import "../suites/project-tree.js";
import "../suites/projfs.js";
import "../suites/gpu-frame.js";
import "../suites/gpu-export-pipe.js";
import "../suites/engine-webgl.js";

shareStarts();
