// Saved versions, notes blocks, a review session and a walkthrough recording
// on documents of their own (files, media and the 3D area are in
// files-media.test.js).
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/versions.js";
import "../suites/notes-blocks.js";
import "../suites/review-session.js";
import "../suites/review-record.js";

shareStarts();
