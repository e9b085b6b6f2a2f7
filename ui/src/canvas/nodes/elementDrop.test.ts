import { describe, expect, it, vi } from "vitest";
import { dropSource, pagePorts } from "./elementDrop";

const rows: Record<string, { name: string; mime?: string }> = { a: { name: "кот.png" }, b: { name: "ролик.mp4" }, c: { name: "без имени", mime: "image/webp" } };
vi.mock("../../core/media/mediaApi", () => ({ libraryRowOf: (id: string) => rows[id] }));

const data = (types: Record<string, string>, files: File[] = []) => ({ types: [...Object.keys(types), ...(files.length ? ["Files"] : [])], get: (t: string) => types[t] ?? "", files });

describe("a drop onto an elements node", () => {
  it("brings library rows, a project file or files, and nothing else", () => {
    const files = [new File(["x"], "ёлка.jpg", { type: "image/jpeg" })];
    expect(dropSource(data({ "application/x-qnm-media-multi": "a b c" }))).toEqual({ kind: "media", ids: ["a", "b", "c"] });
    expect(dropSource(data({ "application/x-qnm-disk-path": "/w/Исходники/фон.png" }))).toEqual({ kind: "path", path: "/w/Исходники/фон.png" });
    expect(dropSource(data({}, files))).toEqual({ kind: "files", files });
    expect(dropSource(data({ "text/plain": "привет" }))).toBeNull();
  });

  it("tells library pictures by their name or type", () => {
    const ports = pagePorts({});
    expect(["a", "b", "c", "zz"].map(ports.isPicture)).toEqual([true, false, true, false]);
  });
});
