// Fills the board's drawing slots with the effects, the colour corrections
// and the adjustment layers.
import { setDrawSlots } from "../draw/slots";
import { stackAdjusted, wrapContent } from "./AdjustWrap";
import { wrapEffects } from "./EffectsWrap";

export function installEffects(): void {
  setDrawSlots({ effects: wrapEffects, adjust: wrapContent, stack: stackAdjusted });
}
