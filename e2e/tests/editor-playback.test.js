// The editor's viewer on the page-element path, its export and its audio engine, in the real window.
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/editor-viewer.js";
import "../suites/editor-export.js";
import "../suites/editor-audio.js";

shareStarts();
