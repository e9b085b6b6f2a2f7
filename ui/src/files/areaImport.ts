// An area that takes a work's imports itself (the 3D area adds the models it
// gets to its scene) claims them while it shows that work; Mod+I, the
// palette's import and the explorer's then go to it instead of the plain
// project import.
/** Imports the given paths, or asks the user for files without them. */
type ImportRun = (paths?: readonly string[]) => void;

let claim: { unitId: string; run: ImportRun } | null = null;

/** Claims the imports of the unit; the answer gives the claim up (only its own). */
export function claimImport(unitId: string, run: ImportRun): () => void {
  const mine = { unitId, run };
  claim = mine;
  return () => {
    if (claim === mine) claim = null;
  };
}

/** The claimed import of the unit, or null when no area claims it. */
export function claimedImport(unitId: string): ImportRun | null {
  return claim && claim.unitId === unitId ? claim.run : null;
}
