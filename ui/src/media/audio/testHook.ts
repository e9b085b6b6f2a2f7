// The audio engine's face for end-to-end tests (automation mode only).
import { currentEngine } from "./binding";
import { chainStates } from "./chain";
import { existingContext } from "./context";
import { VOICE_MODULE } from "./modules";
import { setWholeMaxPcm } from "./pcm";
import { startWavRecording } from "./wavRecorder";

export function audioTestHook() {
  let tapStat: unknown = null;
  return {
    /** The voice processor's module, for the render benchmark. */
    audioModules: { voice: VOICE_MODULE },
    audio: () => {
      const e = currentEngine();
      return { stats: e?.stats() ?? null, now: e?.now() ?? null, tap: tapStat, context: existingContext()?.state ?? null, chains: chainStates() };
    },
    /** Records the chosen microphone for `ms` into a WAV file of the native side; answers its rec_finish. */
    recordWav: async (ms: number) => {
      const recording = await startWavRecording({ processing: "raw" });
      await new Promise((r) => setTimeout(r, ms));
      return recording.finish();
    },
    /**
     * Bounds the decoded samples of a file the engine decodes whole (bytes of floats at 48 kHz); null
     * restores the default. A short file over the bound takes the road of a long one: refused, then its audio copy.
     */
    wholeBound: (bytes: number | null): boolean => (setWholeMaxPcm(bytes), true),
    /** Inserts (or removes) the measuring tap and keeps its last report. */
    audioTap: (on: boolean): boolean => {
      const node = currentEngine()?.tap(on) ?? null;
      if (!node) return false;
      node.port.onmessage = (m) => {
        if ((m.data as { type?: string }).type === "stat") tapStat = m.data;
      };
      node.port.postMessage({ type: "reset" });
      return true;
    },
  };
}
