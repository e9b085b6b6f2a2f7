// Files, media, exports, the 3D area, effect parity and uploads on documents
// of their own (saved versions, notes blocks and the review area are in
// review-notes.test.js).
// One program serves the suites below in turn, each on its own settings
// folder with its page loaded anew (see shareStarts).
import { shareStarts } from "../lib/session.js";
import "../suites/area-documents.js";
import "../suites/asset-protocol.js";
import "../suites/export.js";
import "../suites/export-animation.js";
import "../suites/share-copies.js";
import "../suites/files.js";
import "../suites/media-decode.js";
import "../suites/media-import.js";
import "../suites/media-player.js";
import "../suites/three.js";
import "../suites/fx-parity.js";
import "../suites/uploads.js";

shareStarts();
