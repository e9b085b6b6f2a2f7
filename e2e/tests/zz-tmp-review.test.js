import { shareStarts } from "../lib/session.js";
import "../suites/review-session.js";
shareStarts();
