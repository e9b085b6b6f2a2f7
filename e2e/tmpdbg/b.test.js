import { shareStarts } from "../lib/session.js";
import "../suites/manage.js";
import "../suites/manage-upkeep.js";
shareStarts();
