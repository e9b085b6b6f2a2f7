import { shareStarts } from "../lib/session.js";
import "../suites/manage-money.js";
import "../suites/manage-upkeep.js";
shareStarts();
