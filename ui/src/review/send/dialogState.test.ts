import { describe, expect, it } from "vitest";
import { normalizeSession } from "../model/session";
import { dialogState, type DialogInput } from "./dialogState";
import { limitsOf } from "./plan";
import { sessionContent } from "./sending";
import type { Target, ThreadOption } from "./targets";

const MiB = 1024 * 1024;
const target: Target = { link_id: 5, title: "Ира", name: "Ира", code: "Q", until: "2030-01-31", expired: false };
const option = (over: Partial<ThreadOption> = {}): ThreadOption => ({ id: "new", threadId: null, title: "", n: null, sentAt: null, blocked: null, ...over });
const withVideo = normalizeSession({ id: "s", versions: [{ id: "v", kind: "video", src: "/a.mp4" }] })!;
const withPictures = normalizeSession({ id: "s", versions: [1, 2, 3].map((i) => ({ id: `p${i}`, kind: "image", src: `/${i}.png` })) })!;

const input = (over: Partial<DialogInput> = {}): DialogInput => ({
  content: sessionContent(withVideo),
  what: "video",
  preset: "standard",
  limits: limitsOf({ limits: { video_bytes: 50 * MiB, image_bytes: 10 * MiB, images_max: 2 } }),
  target,
  option: option(),
  title: "Работа",
  pictures: [],
  facts: new Map([["v", { exists: true, size: 80 * MiB }]]),
  probe: { w: 1920, h: 1080, dur: 90 },
  frames: null,
  busy: false,
  ...over,
});

describe("the send dialog's state", () => {
  it.each([
    ["everything chosen", {}, true],
    ["a new thread with a blank title", { title: "   " }, false],
    ["a blocked option", { option: option({ id: "current", blocked: "kind_mismatch" }) }, false],
    ["no target", { target: null }, false],
    ["busy", { busy: true }, false],
    ["the video's facts not known yet", { facts: new Map() }, false],
    ["a plan below the floor", { probe: { w: 1920, h: 1080, dur: 900 } }, false],
    ["a continued thread needs no title", { option: option({ id: "continue", threadId: 7 }), title: "" }, true],
  ] as const)("%s", (_, over, enabled) => expect(dialogState(input(over as Partial<DialogInput>)).enabled).toBe(enabled));

  it("plans a video over the limit and says so", () => {
    const view = dialogState(input());
    expect(view.asIs).toBe(false);
    expect(view.estimate).toBe("Примерно 47,5 МБ при лимите 50,0 МБ");
    expect(view.notes).toEqual([
      "Видео больше 50,0 МБ — перед отправкой пережмём копию по выбранному качеству. Исходный файл не меняется.",
      "Доступ до 31.01.2030 включительно",
    ]);
    expect(view.presets.map((p) => [p.id, p.available, p.text])).toEqual([
      ["standard", true, "≈ 47,5 МБ из 50,0 МБ"],
      ["high", false, "недоступно"],
    ]);
    expect(view.highOff).toBe(true);
  });

  it("sends a video within the limit as it is", () => {
    const view = dialogState(input({ facts: new Map([["v", { exists: true, size: 3 * MiB }]]) }));
    expect([view.asIs, view.estimate, view.enabled]).toEqual([true, "Файлов: 1, 3,0 МБ", true]);
  });

  it("counts pictures against the limits", () => {
    const pictures = withPictures.versions;
    const facts = new Map(pictures.map((p, i) => [p.id, { exists: true, size: i === 0 ? 20 * MiB : MiB }]));
    const view = dialogState(input({ content: sessionContent(withPictures), what: "images", pictures, facts }));
    expect(view.kind).toBe("images");
    expect(view.enabled).toBe(false);
    expect(view.notes.slice(0, 2)).toEqual([
      "Картинок больше 10,0 МБ: 1. Отправим уменьшенные до 4K по длинной стороне копии.",
      "Картинок 3, а за одну отправку можно не больше 2. Уберите лишние.",
    ]);
    expect(dialogState(input({ content: sessionContent(withPictures), what: "images", pictures: pictures.slice(1), facts })).enabled).toBe(true);
  });

  it("refuses canvas frames above the picture limit with the advice", () => {
    const canvas = { kind: "canvas" as const, planFor: () => [], render: async () => ({ files: [], layout: null }) };
    const frame = (id: string, kids: number) => ({ id, name: id, box: [0, 0, 100, 100] as [number, number, number, number], kids: Array.from({ length: kids }, (_, i) => ({ id: `${id}${i}`, box: [i, i, 5, 5] as [number, number, number, number] })) });
    // A frame counts its whole picture, its background and each element.
    const limits = limitsOf({ limits: { images_max: 5 } });
    const fits = dialogState(input({ content: canvas, limits, frames: [frame("a", 1)] }));
    expect([fits.blocker, fits.estimate, fits.enabled]).toEqual(["", "Фреймов: 1 · картинок: 3", true]);
    const parts = dialogState(input({ content: canvas, limits, frames: [frame("a", 1), frame("b", 1)] }));
    expect(parts.blocker).toBe("Картинок 6, а за один раз можно 5. Отправьте фреймы частями — понадобится отправок: 2.");
    expect(parts.enabled).toBe(false);
    const big = dialogState(input({ content: canvas, limits, frames: [frame("a", 5)] }));
    expect(big.blocker).toMatch(/^В одном фрейме больше картинок, чем можно за раз \(5\)/);
  });
});
