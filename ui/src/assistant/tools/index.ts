// Registers the application's tools in the order the model is shown them:
// manage, notes, generation and canvas, past chats, the interface, Blender.
import { registerTool } from "../tools";
import { blenderTools } from "./bridge";
import { canvasTool } from "./canvasTool";
import { chatTools } from "./chatTools";
import { toolContext } from "./context";
import { generateTool } from "./generate";
import { interfaceTools, setLookups, type Lookups } from "./interfaceTools";
import { manageTools } from "./manage";
import { notesTools } from "./notes";

export { beginToolTurn } from "./turnState";
export { mcpTurnTools } from "./mcp";
export { rememberGenChoice } from "./generate";
export { rememberPicture } from "./canvasTool";
export type { Lookups } from "./interfaceTools";

export function registerAppTools(lookups: Lookups | null): () => void {
  setLookups(lookups);
  const all = [
    ...manageTools(toolContext),
    ...notesTools(toolContext),
    generateTool(),
    canvasTool(),
    ...chatTools(),
    ...interfaceTools(),
    ...blenderTools(),
  ];
  const offs = all.map(registerTool);
  return () => {
    offs.forEach((off) => off());
    setLookups(null);
  };
}
