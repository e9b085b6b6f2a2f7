// The editor's layout in the real window: labels, lists and panels at the default window size.
import "../suites/editor-layout.js";
