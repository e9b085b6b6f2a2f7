import { describe, expect, it } from "vitest";
import { emptyProject, normalizeClip, normalizeComposition, type MontageProject } from "../../montage";
import { gpuNoteText } from "./gpuNote";

const tracks = [{ id: "v1", kind: "video" }];
const project: MontageProject = {
  ...emptyProject(),
  sources: [{ id: "s1", name: "Закат.mp4", kind: "video" } as never],
  timelines: [
    normalizeComposition({ id: "root", name: "Композиция 1", w: 640, h: 360, fps: 25, tracks, clips: [
      normalizeClip({ id: "jnffxsroja", trackId: "v1", at: 0, in: 0, out: 2, sourceId: "s1" }),
      normalizeClip({ id: "named", name: "Титр", trackId: "v1", at: 2, in: 0, out: 2, gen: { type: "solid", color: "#fff" } }),
    ] }, 0),
    normalizeComposition({ id: "inner", name: "Вставка", w: 640, h: 360, fps: 25, tracks, clips: [normalizeClip({ id: "deep", name: "Пятно", trackId: "v1", at: 0, in: 0, out: 1, gen: { type: "solid", color: "#000" } })] }, 0),
  ],
};

describe("the GPU export's fall-back note", () => {
  it.each([
    ["jnffxsroja: fx-legacy: blur", "клип «Закат.mp4» — эффект «Размытие» движок пока не считает"],
    ["named: track-matte fx-legacy: invert", "клип «Титр» — эффект «Инверсия» на слое-маске движок пока не считает"],
    ["named > deep: precomp-fx-legacy: blur", "клип «Титр» › клип «Пятно» — эффект «Размытие» движок пока не считает"],
    ["jnffxsroja: no-source: still (decode failed)", "клип «Закат.mp4» — картинку не удалось прочитать"],
    ["named: adjust-scope-one", "клип «Титр» — корректирующий слой действует на один слой, а так движок не умеет"],
    ["native: нет видеокарты", "движок недоступен (нет видеокарты)"],
    // Words it does not know stay as they are rather than being lost.
    ["named: something new", "клип «Титр» — something new"],
    ["gone: fx-legacy: blur", "gone: fx-legacy: blur"],
  ])("tells %j as %j", (reason, want) => {
    expect(gpuNoteText(reason, project)).toBe(want);
  });
});
