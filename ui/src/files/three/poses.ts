// The camera pose of each scene, written 400 ms after the last change.
import { saveSceneView, sceneView, type SceneView } from "../../core/settings/ui";

export const POSE_SAVE_MS = 400;

export interface PoseSaver {
  /** The pose changed; it is written once the changes pause. */
  changed(pose: SceneView): void;
  /** Writes a waiting pose now (the scene closes). */
  flush(): void;
}

export function poseSaver(key: string, save: (key: string, pose: SceneView) => void = saveSceneView, delay = POSE_SAVE_MS): PoseSaver {
  let waiting: SceneView | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = (): void => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (waiting) save(key, waiting);
    waiting = null;
  };
  return {
    changed(pose) {
      waiting = pose;
      if (timer) clearTimeout(timer);
      timer = setTimeout(flush, delay);
    },
    flush,
  };
}

export const savedPose = (key: string): SceneView | null => sceneView(key);
