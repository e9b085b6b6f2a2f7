// A composition and an export folder in memory for the flattening checks.
import { registerEffect, effectDef } from "../effects";
import type { EffectDef } from "../effects/types";
import type { ExportIo } from "./io";
import type { AtlasDef } from "./effects";

export { tl, clip } from "../fixture.test-util";

export interface MemoryIo extends ExportIo {
  saved: string[];
  linked: [string, string][];
  drawn: number;
}

/** Files land in /x/_export; media ids starting with "gone" have no file. */
export function memoryIo(o: { failSave?: (name: string) => boolean } = {}): MemoryIo {
  const io: MemoryIo = {
    saved: [],
    linked: [],
    drawn: 0,
    save: async (name) => {
      if (o.failSave?.(name)) throw new Error("disk");
      io.saved.push(name);
      return `/x/_export/${name}`;
    },
    link: async (from, to) => {
      io.linked.push([from, to]);
      return `/x/_export/${to}`;
    },
    colorProfile: async () => false,
    mediaPath: async (id) => {
      if (id.startsWith("gone")) throw new Error("no file");
      return `/x/media/${id}.mp4`;
    },
    srgbStill: async () => null,
    generator: () => {
      io.drawn++;
      return "data:image/png;base64,AA==";
    },
    masks: (layer) => ((layer.masks ?? []).length ? "data:image/png;base64,AA==" : null),
  };
  return io;
}

export const media = (id: string, extra: Record<string, unknown> = {}) => ({ id, kind: "media", mediaId: `m-${id}`, name: id, duration: 100, w: 640, h: 360, fps: 25, hasAudio: true, hasVideo: true, ...extra });

/** Test effect types: a plain filter, one that takes a picture, and a paint atlas. */
export function registerFixtureEffects(): void {
  if (effectDef("tfx")) return;
  const base = effectDef("invert")!;
  const def = (type: string, extra: Partial<AtlasDef>): EffectDef => ({ ...base, type, label: type, hint: "", ...extra }) as EffectDef;
  registerEffect(def("tfx", { ffmpeg: (fx, o) => `tfx=${String(fx.v ?? 0)}:${o.tag}` }));
  registerEffect(def("timg", { ffmpeg: (_fx, o) => `timg=${o.img ?? "none"}`, image: () => "data:image/png;base64,AA==", imageKind: "clut" }));
  registerEffect(
    def("tpaint", {
      ffmpeg: (_fx, o) => `paint=${o.img ?? "none"}`,
      image: () => "data:image/png;base64,AA==",
      imageKind: "atlas",
      atlasChanges: () => true,
      atlasFrame: (_fx, o) => ({ url: "data:image/png;base64,AA==", key: String(Math.floor(o.t)) }),
    }),
  );
}
