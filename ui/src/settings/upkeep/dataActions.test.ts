import { describe, expect, it } from "vitest";
import { SCHEMA_VERSION } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { createDataActions, type DataActionDeps, type FolderChoice } from "./dataActions";
import type { BackupResult } from "./externalBackup";

function setup(over: { mainText?: string | null; choice?: FolderChoice; copyOk?: boolean; backup?: BackupResult; wipeAnyway?: boolean; snapshot?: string } = {}) {
  const log: string[] = [];
  let doc = { tasks: [{ id: "a", title: "A" }], projects: [], notes: [], pages: [], archive: [], settings: {} } as unknown as KestrixDocument;
  const deps: DataActionDeps = {
    doc: () => doc,
    persist: (next) => {
      log.push(`persist ${next.tasks.length}`);
      doc = next;
    },
    undoable: (label) => log.push(`undo ${label}`),
    message: (text) => log.push(`msg ${text}`),
    closeSettings: () => log.push("close"),
    clearFilter: () => log.push("clear filter"),
    backups: () => [{ date: "2026-03-05", filename: "b1.json", tasks: 2 }],
    readBackup: async () => over.snapshot ?? "{}",
    savePicture: async () => "local-media://x.png",
    backupNow: async () => over.backup ?? null,
    confirmWipeWithoutCopy: async () => (log.push("ask no copy"), over.wipeAnyway === true),
    storage: {
      pick: async () => "/new",
      current: async () => "/old",
      flush: async () => void log.push("flush"),
      init: async (p) => void log.push(`init ${p}`),
      readMain: async () => over.mainText ?? null,
      load: async () => void log.push("load"),
      backupOnce: async (tag) => (log.push(`backup ${tag.slice(0, 9)}`), over.copyOk !== false),
      askOpenOrReplace: async () => (log.push("ask"), over.choice ?? null),
    },
  };
  return { actions: createDataActions(deps), log, doc: () => doc };
}

const newer = JSON.stringify({ schemaVersion: SCHEMA_VERSION + 1, tasks: [] });
const same = JSON.stringify({ schemaVersion: SCHEMA_VERSION, tasks: [] });

describe("storage folder", () => {
  it.each([
    ["an empty folder keeps the tasks and writes them there", null, null, ["flush", "init /new", "persist 1", "msg Папка хранения изменена"]],
    ["a newer document is loaded (read-only by the store)", newer, null, ["flush", "init /new", "load", "msg Папка хранения изменена"]],
    ["the same schema asks; open loads it", same, "open", ["flush", "init /new", "ask", "load", "msg Папка хранения изменена"]],
    ["replace copies the found file before the first write", same, "replace", ["flush", "init /new", "ask", "backup replaced-", "persist 1", "msg Папка хранения изменена"]],
    ["no answer goes back to the old folder", same, null, ["flush", "init /new", "ask", "init /old"]],
  ] as const)("%s", async (_name, mainText, choice, expected) => {
    const { actions, log } = setup({ mainText, choice });
    await actions.changeStorageRoot();
    expect(log).toEqual(expected);
  });

  it("a failing copy undoes the change and says so", async () => {
    const { actions, log } = setup({ mainText: same, choice: "replace", copyOk: false });
    expect(await actions.changeStorageRoot()).toBeNull();
    expect(log.slice(-2)).toEqual(["init /old", "msg Не удалось изменить папку"]);
    expect(log).not.toContain("persist 1");
  });
});

describe("snapshots, import and wipe", () => {
  it("a newer snapshot is refused; an older one is restored with an undo entry", async () => {
    const refused = setup({ snapshot: newer });
    await refused.actions.restoreSnapshot("2026-03-05");
    expect(refused.log).toEqual(["msg Этот снимок сделан более новой версией QN Veduzade — обновите программу, чтобы восстановить его без потерь"]);
    const ok = setup({ snapshot: JSON.stringify({ schemaVersion: 1, tasks: [{ id: "x" }, { id: "y" }] }) });
    await ok.actions.restoreSnapshot("2026-03-05");
    expect(ok.log).toEqual(["undo восстановление снимка", "persist 2", "close", "msg Восстановлено состояние на 5 марта"]);
    await ok.actions.restoreSnapshot("2020-01-01");
    expect(ok.log).toHaveLength(4);
  });

  it("a broken file says it cannot be read and keeps the document", async () => {
    const s = setup();
    await s.actions.importText("{nope");
    expect([s.log, s.doc().tasks.length]).toEqual([["msg Не удалось прочитать файл"], 1]);
  });

  it("a wipe names the copy written just before; a failed copy asks and 'no' stops it", async () => {
    const named = setup({ backup: { name: "qn-2026.json", at: "x" } });
    await named.actions.wipe();
    expect(named.log).toEqual(["undo очистку приложения", "persist 0", "close", "clear filter", "msg Приложение очищено · внешняя копия qn-2026.json"]);
    const stopped = setup({ backup: { error: "read-only" } });
    await stopped.actions.wipe();
    expect(stopped.log).toEqual(["ask no copy"]);
    const anyway = setup({ backup: { error: "read-only" }, wipeAnyway: true });
    await anyway.actions.wipe();
    expect(anyway.log.at(-1)).toBe("msg Приложение очищено — чистый лист");
  });
});
