// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { recentCommands, resetUiPrefsForTests } from "../../core/settings/ui";
import { buildSections, type PaletteContext } from "./sections";

afterEach(() => resetUiPrefsForTests());

function context(extra: Partial<PaletteContext> = {}): PaletteContext {
  return {
    doc: {
      projects: [{ id: "p1", name: "Кино" }],
      tasks: [{ id: "t1", title: "Кастинг", projectId: "p1", date: "2025-03-13", done: false }],
      notes: [],
      pages: [{ id: "g1", title: "Кадр", content: "", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null }],
    },
    history: ["open_report"],
    areas: [{ id: "manage", label: "Менеджмент" }, { id: "canvas", label: "Холст" }],
    currentArea: "manage",
    hints: { "manage.quickAdd": "Ctrl Space" },
    now: new Date(2025, 2, 12, 12).getTime(),
    actions: {
      switchArea: vi.fn(), openQuickAdd: vi.fn(), newProject: vi.fn(), openHelp: vi.fn(), openCheats: vi.fn(),
      openChangelog: vi.fn(), openSettings: vi.fn(), runItem: vi.fn(), openPage: vi.fn(),
    },
    ...extra,
  };
}

const shape = (ctx: PaletteContext, text: string, tab: Parameters<typeof buildSections>[2] = "all") =>
  buildSections(ctx, text, tab).map((s) => `${s.id}:${s.rows.length}`);

describe("buildSections", () => {
  it("empty text on tab all: go, create, five commands from the history first, help", () => {
    const sections = buildSections(context(), "", "all");
    expect(sections.map((s) => `${s.id}:${s.rows.length}`)).toEqual(["go:1", "create:2", "cmd:5", "help:4"]);
    expect(sections[0]?.rows[0]).toMatchObject({ label: "Перейти: Холст", hint: "Alt 2" });
    expect(sections[2]?.rows[0]?.label).toBe("Отчёт");
  });

  it("puts the recently closed tabs first in a document area, with the clear row", () => {
    const entries = [{ key: "a", title: "Ролик", page: "Таймлайн", scope: "Кино", closedAt: new Date(2025, 2, 12, 11, 55).getTime(), reopen: vi.fn() }];
    const sections = buildSections(context({ recent: { entries, clear: vi.fn() } }), "", "all");
    expect(sections[0]?.id).toBe("recent");
    expect(sections[0]?.rows.map((r) => r.label)).toEqual(["Ролик", "Очистить список"]);
    expect(sections[0]?.rows[0]?.sub).toBe("Таймлайн · Кино · 5 мин назад");
  });

  it.each([
    ["к", "all", ["cmd", "create", "tasks"]],
    ["ка", "all", ["cmd", "create", "tasks", "pages", "settings"]],
    ["", "pages", []],
  ] as const)("text %j on tab %s gives %j", (text, tab, ids) => {
    expect(buildSections(context(), text, tab).map((s) => s.id)).toEqual(ids);
  });

  it("shows a task's project and day, and cuts a long create label", () => {
    const sections = buildSections(context(), "кастинг актёров на главную роль", "all");
    expect(sections.find((s) => s.id === "create")?.rows[0]?.label).toBe("Задача «кастинг актёров на главн…»");
    expect(buildSections(context(), "каст", "tasks")[0]?.rows[0]?.sub).toBe("Кино · завтра");
  });

  it("a command row records the history, switches to manage for a view, then hands the item over", () => {
    const ctx = context({ currentArea: "canvas" });
    const row = buildSections(ctx, "неделя", "cmd")[0]?.rows.find((r) => r.label === "Неделя");
    row?.run();
    expect(recentCommands()).toEqual(["view_week"]);
    expect(ctx.actions.switchArea).toHaveBeenCalledWith("manage");
    expect(ctx.actions.runItem).toHaveBeenCalledWith(expect.objectContaining({ kind: "view", id: "view_week" }));
  });

  it("a settings row opens its exact place and names the label to find", () => {
    const ctx = context();
    const row = buildSections(ctx, "масштаб", "settings").find((sec) => sec.id === "settings")?.rows[0];
    expect(row?.label).toBe("Масштаб интерфейса");
    // The palette names the place without its sub-place, so the breadcrumb is the tab's first item.
    expect(row?.sub).toBe("Общие › Основное");
    row?.run();
    expect(ctx.actions.openSettings).toHaveBeenCalledWith("app/general#scale", "Масштаб интерфейса");
  });

  it("limits the tab all sections to five rows", () => {
    const tasks = Array.from({ length: 9 }, (_, i) => ({ id: `t${i}`, title: `Кастинг ${i}`, done: false }));
    const ctx = context({ doc: { tasks } });
    expect(shape(ctx, "кастинг")).toContain("tasks:5");
    expect(shape(ctx, "кастинг", "tasks")).toEqual(["tasks:9"]);
  });

  it("lists the unit's files section only for a unit tab, without dialogs that are not there", () => {
    const unit = {
      items: [{ id: "i1", name: "Интервью.mp4", kind: "video" }],
      hasFolder: true,
      importFiles: vi.fn(),
      showFolder: vi.fn(),
      openItem: vi.fn(),
    };
    const files = (ctx: PaletteContext) => buildSections(ctx, "", "files").find((s) => s.id === "files");
    const rows = files(context({ currentArea: "canvas", unit }))!.rows;
    expect(rows.map((r) => [r.label, r.sub ?? ""])).toEqual([
      ["Импорт…", ""],
      ["Показать папку проекта", ""],
      ["Интервью.mp4", "видео"],
    ]);
    rows[0]!.run();
    expect(unit.importFiles).toHaveBeenCalledOnce();
    expect(files(context({ currentArea: "canvas" }))).toBeUndefined();
  });
});
