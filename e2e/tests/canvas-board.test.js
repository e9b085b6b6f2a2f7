// The canvas board editor in the real window, its cases on one program: a
// file of its own, so that the queue can set it beside the other long ones.
import "../suites/canvas-board.js";
