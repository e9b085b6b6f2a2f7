// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { ReportButtons, type ReportDeps } from "./ReportButtons";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());
const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel)!;

function deps(patch: Partial<ReportDeps> = {}): ReportDeps {
  return {
    writeText: vi.fn(async () => undefined),
    pickSaveFile: vi.fn(async () => "/tmp/r.txt"),
    writeFile: vi.fn(async () => undefined),
    collect: vi.fn(async () => ({ net: "сеть: ok", diag: { os: "Debian", actions: [] }, graphics: "\nграфика:", renderer: "llvmpipe" })),
    ...patch,
  };
}
const click = (sel: string) => act(async () => $(sel).click());

describe("report buttons", () => {
  it("a cancelled save dialog writes nothing and changes no label", async () => {
    const d = deps({ pickSaveFile: vi.fn(async () => null) });
    view.render(<ReportButtons deps={d} />);
    await click("[data-report-save]");
    expect(d.pickSaveFile).toHaveBeenCalledWith(expect.stringMatching(/^qn-designer-report-\d{4}-\d\d-\d\d-\d{4}\.txt$/), "txt");
    expect(d.collect).not.toHaveBeenCalled();
    expect(d.writeFile).not.toHaveBeenCalled();
    expect($("[data-report-save]").textContent).toBe("Сохранить отчёт в файл");
  });

  it("the copy puts the digest with a line feed on the clipboard, then the label falls back after 2.5 s", async () => {
    const d = deps();
    view.render(<ReportButtons deps={d} />);
    await click("[data-report-copy]");
    const text = (d.writeText as ReturnType<typeof vi.fn>).mock.calls[0]![0] as string;
    expect(text.startsWith("QN Veduzade — отчёт (кратко)\n")).toBe(true);
    expect(text).toContain("видеокарта: llvmpipe");
    expect(text.endsWith("».\n")).toBe(true);
    expect($("[data-report-copy]").textContent).toBe("Отчёт в буфере");
    act(() => vi.advanceTimersByTime(2500));
    expect($("[data-report-copy]").textContent).toBe("Скопировать отчёт");
  });

  it("a refused clipboard says nothing; a failed save says why for 5 s", async () => {
    const d = deps({ writeText: vi.fn(async () => Promise.reject(new Error("no"))), writeFile: vi.fn(async () => Promise.reject(new Error("диск полон"))) });
    view.render(<ReportButtons deps={d} />);
    await click("[data-report-copy]");
    expect($("[data-report-copy]").textContent).toBe("Скопировать отчёт");
    await click("[data-report-save]");
    expect($("[data-report-save]").textContent).toBe("Не удалось сохранить отчёт: диск полон");
    act(() => vi.advanceTimersByTime(4999));
    expect($("[data-report-save]").dataset.reportSave).toBe("failed");
    act(() => vi.advanceTimersByTime(1));
    expect($("[data-report-save]").textContent).toBe("Сохранить отчёт в файл");
  });

  it("a saved report is the full one", async () => {
    const d = deps();
    view.render(<ReportButtons deps={d} />);
    await click("[data-report-save]");
    const [path, content] = (d.writeFile as ReturnType<typeof vi.fn>).mock.calls[0]! as [string, string];
    expect(path).toBe("/tmp/r.txt");
    expect(content).toContain("\nсеть: ok\n\nграфика:\n");
    expect($("[data-report-save]").textContent).toBe("Отчёт сохранён");
  });
});
