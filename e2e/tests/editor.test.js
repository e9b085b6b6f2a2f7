// The editor in the real window: its pages, inspector, composition mode, compositions and sources, timeline and
// dock. Its viewer, export and audio are in editor-playback.test.js, its GPU path in editor-gpu.test.js.
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/editor-pages.js";
import "../suites/editor-inspector.js";
import "../suites/editor-composition.js";
import "../suites/editor-media.js";
import "../suites/editor-timeline.js";
import "../suites/editor-dock.js";

shareStarts();
