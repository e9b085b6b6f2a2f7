// The manage area, the object windows, the canvas document, the graph board
// and the hand-offs between areas on documents of their own (the canvas
// board has a file of its own).
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/manage.js";
import "../suites/manage-money.js";
import "../suites/manage-storage.js";
import "../suites/object-tabs.js";
import "../suites/canvas-document.js";
import "../suites/graph-board.js";
import "../suites/handoffs.js";
import "../suites/reminders.js";

shareStarts();
