// Gives the benchmark the STL loader's parse alone and the tests a scene's
// stored camera pose, only in automation mode.
import { STLLoader } from "three/examples/jsm/loaders/STLLoader.js";
import { isAutomation } from "../../core/bridge";
import { assetUrl } from "../../core/media/assetUrl";
import { shellApi } from "../../core/native";
import { savedPose } from "./poses";

export function exposeThreeForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const hook = window.__qnTest as unknown as Record<string, unknown>;
  hook.d3 = {
    /** The camera pose stored for the scene page, or null. */
    savedPose: (key: string) => savedPose(key),
    /** Reads the file, then times only the parse of its bytes. */
    async parseStl(path: string): Promise<{ ms: number; tris: number }> {
      await shellApi.allowAssetPath(path).catch(() => undefined);
      const bytes = await (await fetch(assetUrl(path))).arrayBuffer();
      const start = performance.now();
      const geometry = new STLLoader().parse(bytes);
      const ms = performance.now() - start;
      const tris = (geometry.getAttribute("position")?.count ?? 0) / 3;
      geometry.dispose();
      return { ms, tris };
    },
  };
}
