import { beforeEach, describe, expect, it } from "vitest";
import type { ActionEntry } from "../../core/native/shell";
import { diagLines, registerDiagLine, resetDiagLinesForTests } from "../../core/diagLines";
import { adapterLines, graphicsLines, webviewVersion, type GraphicsProbe } from "./graphicsReport";
import { collectReportInputs, fullReport, reportDigest, reportFileName } from "./reportText";

const now = new Date("2026-03-05T07:08:09.010Z");
const entry = (i: number, patch: Partial<ActionEntry> = {}): ActionEntry => ({ t: now.getTime() + i * 1000, area: "app", kind: "ui", name: `n${i}`, ...patch });

describe("reportDigest", () => {
  it("keeps the newest entries that fit within 4,000 units and counts them", () => {
    const actions = Array.from({ length: 200 }, (_, i) => entry(i, { detail: "x".repeat(300) }));
    const text = reportDigest({ app_version: "1.2.3", os: "Debian", gpu: "llvmpipe", actions }, { now });
    expect(text.length).toBeLessThanOrEqual(4000);
    const kept = Number(/последние действия \((\d+)\):/.exec(text)![1]);
    expect(kept).toBeGreaterThan(0);
    expect(kept).toBeLessThan(30);
    expect(text.split("\n").filter((l) => l.startsWith("  ")).length).toBe(kept);
    expect(text).toContain(" · n199  ");
    expect(text).not.toContain(" · n169 ");
    expect(text.endsWith("Полный отчёт — кнопкой «Сохранить отчёт в файл».")).toBe(true);
  });

  it("names the newest failure and keeps the last 30 actions", () => {
    const actions = [entry(0, { kind: "error", name: "old" }), ...Array.from({ length: 40 }, (_, i) => entry(i + 1)), entry(50, { ok: false, name: "bad" }), entry(51)];
    const text = reportDigest({ actions }, { now });
    expect(text).toMatch(/^последняя ошибка: \d\d:\d\d:\d\d {2}app · ui · bad ✗$/m);
    expect(text).toContain("последние действия (30):");
  });

  it("an empty log, and missing values as dashes", () => {
    const text = reportDigest({}, { now });
    expect(text.split("\n").slice(0, 8)).toEqual([
      "QN Veduzade — отчёт (кратко)",
      "версия: —",
      "система: —",
      "видеокарта: —",
      "время: 2026-03-05T07:08:09.010Z",
      "последняя ошибка: нет",
      "",
      "последние действия (0):",
    ]);
  });

  it.each([
    [{ gpu: "Radeon" }, "llvmpipe", "видеокарта: Radeon"],
    [{}, "llvmpipe", "видеокарта: llvmpipe"],
    [{}, "", "видеокарта: —"],
  ])("graphics card of %o with fallback %s", (diag, gpuFallback, line) => {
    expect(reportDigest(diag, { gpuFallback, now }).split("\n")).toContain(line);
  });

  it("cuts a head longer than the limit", () => {
    expect(reportDigest({ os: "y".repeat(5000) }, { now }).length).toBe(4000);
  });
});

describe("fullReport", () => {
  it("an empty log and context: a dash line, 0 actions, ends with an empty line", () => {
    const text = fullReport({ net: "сеть:\nok\n\n", graphics: "\nграфика:\nWebGL2: нет\n", diag: { context: {} }, renderer: "", now });
    expect(text).toContain("\nсеть:\nok\n\nграфика:\nWebGL2: нет\n\nобстановка:\n  —\n\nпоследние действия (0):\n");
    expect(text.endsWith("последние действия (0):\n")).toBe(true);
    expect(text).not.toContain("Полный отчёт");
  });

  it("every action and every context member", () => {
    const actions = Array.from({ length: 60 }, (_, i) => entry(i));
    const text = fullReport({ net: "", graphics: "", diag: { actions, context: { tabs: 3, window: "1920x1200@100%" } }, renderer: "llvmpipe", now });
    expect(text).toContain("видеокарта: llvmpipe");
    expect(text).toContain("обстановка:\n  tabs: 3\n  window: 1920x1200@100%\n");
    expect(text).toContain("последние действия (60):");
    expect(text.split("\n").filter((l) => / · n\d+$/.test(l))).toHaveLength(60);
  });
});

describe("collectReportInputs", () => {
  it("reads the system name and the renderer; failed parts are empty", async () => {
    let asked = "?";
    const graphics = async (name: string) => {
      asked = name;
      return "\nграфика:\nUNMASKED_RENDERER_WEBGL: llvmpipe (LLVM 15)\nWebGL2: есть";
    };
    const inputs = await collectReportInputs({ net: async () => "сеть\nсистема: Debian GNU/Linux 12\n", diag: () => Promise.reject(new Error("x")), graphics });
    expect(asked).toBe("Debian GNU/Linux 12");
    expect(inputs).toMatchObject({ diag: {}, renderer: "llvmpipe (LLVM 15)" });

    const bare = await collectReportInputs({ net: () => Promise.reject(new Error("x")), diag: async () => ({ os: "x" }), graphics: () => Promise.reject(new Error("y")) });
    expect(bare).toEqual({ net: "", diag: { os: "x" }, graphics: "", renderer: "" });
  });
});

const probe = (patch: Partial<GraphicsProbe> = {}): GraphicsProbe => ({
  webview: "605.1.15",
  cores: 2,
  gl: { gl2: true, renderer: "llvmpipe", maxTexture: 8192, colorFloat: true },
  gpu: { api: false, adapter: false },
  ...patch,
});
const noChoice = { pref: "power" as const, choice: false, warned_for: null, adapters: [] };

describe("graphics report", () => {
  it("the lines of a WebGL2 page without WebGPU and without a system name", () => {
    expect(graphicsLines(probe(), "", noChoice, ["движок: ok"])).toEqual([
      "",
      "графика:",
      "WebKitGTK: 605.1.15",
      "UNMASKED_RENDERER_WEBGL: llvmpipe",
      "WebGL2: есть, MAX_TEXTURE_SIZE 8192, EXT_color_buffer_float есть",
      "WebGPU: navigator.gpu нет",
      "логических ядер: 2",
      "движок: ok",
    ]);
  });

  it.each([
    [{ api: true, adapter: false }, "WebGPU: navigator.gpu есть, адаптер нет"],
    [
      { api: true, adapter: true, vendor: "", architecture: "x", features: 4, f32blend: true, f32filter: false },
      "WebGPU: navigator.gpu есть, адаптер есть, vendor —, architecture x, возможностей 4, float32-blendable есть, float32-filterable нет",
    ],
  ])("WebGPU %o", (gpu, line) => {
    expect(graphicsLines(probe({ gpu }), "Debian", noChoice, [])).toContain(line);
  });

  it("no WebGL2, a system name, and an adapter of 0 MB named alone", () => {
    const lines = graphicsLines(probe({ gl: { gl2: false, renderer: "", maxTexture: 0, colorFloat: false } }), "Debian 12", noChoice, []);
    expect(lines).toContain("Система: Debian 12");
    expect(lines).toContain("UNMASKED_RENDERER_WEBGL: неизвестно");
    expect(lines).toContain("WebGL2: нет");
    const adapters = [
      { name: "Intel UHD", vram_mb: 0, vendor: 0, software: false },
      { name: "RTX 4070", vram_mb: 12282, vendor: 0, software: false },
    ];
    expect(adapterLines({ ...noChoice, adapters })).toEqual(["Карты в системе: Intel UHD · RTX 4070 (12282 MB)", "Выбор карты: power"]);
  });

  it.each([
    ["Mozilla/5.0 AppleWebKit/537.36 Chrome/120.0.1 Safari/537.36 Edg/120.0.2210.61", "120.0.2210.61"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "605.1.15"],
    ["Mozilla/5.0", "неизвестно"],
  ])("web view version of %s", (ua, version) => {
    expect(webviewVersion(ua)).toBe(version);
  });
});

describe("diagLines", () => {
  beforeEach(resetDiagLinesForTests);

  it("skips throwing and empty providers, flattens line breaks, cuts at 400", () => {
    registerDiagLine("a", () => "один\r\n\nдва\nтри");
    registerDiagLine("b", () => {
      throw new Error("broken");
    });
    registerDiagLine("c", () => "");
    registerDiagLine("d", () => "z".repeat(500));
    expect(diagLines()).toEqual(["один два три", "z".repeat(400)]);
  });

  it("a second registration replaces the first in place; a stale remover does nothing", () => {
    const removeFirst = registerDiagLine("a", () => "first");
    registerDiagLine("b", () => "b");
    const removeSecond = registerDiagLine("a", () => "second");
    expect(diagLines()).toEqual(["second", "b"]);
    removeFirst();
    expect(diagLines()).toEqual(["second", "b"]);
    removeSecond();
    expect(diagLines()).toEqual(["b"]);
  });
});

it("reportFileName uses local time", () => {
  expect(reportFileName(new Date(2026, 0, 2, 3, 4))).toBe("qn-designer-report-2026-01-02-0304.txt");
});
