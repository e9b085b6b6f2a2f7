// Gives the board its item commands and the entries of its item menu.
import { setBoardSlots } from "../board/slots";
import { boardMenuEntries, boardMenuLabels, boardMenuOff } from "./itemMenu";
import { runCommand } from "./run";
import { cancelMerges } from "./mergeRun";
import { runMenuEntry } from "./menuActions";

export function installCommands(): void {
  setBoardSlots({ command: runCommand, menu: boardMenuEntries, menuOff: boardMenuOff, menuLabels: boardMenuLabels, entry: runMenuEntry, cancel: cancelMerges });
}
