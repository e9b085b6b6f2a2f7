// Imported once, by the entry module: the font faces of the whole interface.
import "./fonts.css";
