// Notes pages, the settings pages, task work units and the manage views, each
// on a document of its own; the cases that check what a restart keeps quit
// the program, and the suites after them share the one started anew.
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/notes-pages.js";
import "../suites/settings-pages.js";
import "../suites/units.js";
import "../suites/manage-views.js";

shareStarts();
