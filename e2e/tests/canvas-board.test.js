// The canvas board's items and their editing in the real window, its cases
// on one program: a file of its own, so that the queue can set it beside the
// other long ones (the board's nodes, spaces and exports are in
// canvas-board-nodes.test.js).
import "../suites/canvas-board.js";
