// The canvas board's nodes, spaces, exports, comments and review in the real
// window, its cases on one program: apart from canvas-board.test.js, so that
// two workers can take the board's cases.
import "../suites/canvas-board-nodes.js";
