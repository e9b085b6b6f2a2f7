// The advertised keys of the work areas and the first steps in notes, in
// the real window with keys through the X server.
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/work-keys.js";

shareStarts();
