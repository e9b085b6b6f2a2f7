// Files, media, 3D, versions, notes blocks, uploads and a review session on
// documents of their own.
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
import "../suites/versions.js";
import "../suites/notes-blocks.js";
import "../suites/fx-parity.js";
import "../suites/uploads.js";
import "../suites/review-session.js";

shareStarts();
