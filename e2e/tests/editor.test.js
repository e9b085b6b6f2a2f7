// The editor in the real window: its pages, inspector, compositions, timeline, viewer, export, GPU path, audio and dock.
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/editor-pages.js";
import "../suites/editor-inspector.js";
import "../suites/editor-composition.js";
import "../suites/editor-media.js";
import "../suites/editor-timeline.js";
import "../suites/editor-viewer.js";
import "../suites/viewer-gl-stage.js";
import "../suites/editor-export.js";
import "../suites/editor-gpu.js";
import "../suites/editor-audio.js";
import "../suites/editor-dock.js";

shareStarts();
