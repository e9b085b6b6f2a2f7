// The page's web process ending under a live window: the program notes it in
// the action log and loads the interface again at once; after three reloads
// within two minutes it asks in a native dialog instead. Commands still in
// flight for the ended page do no harm, and the program keeps answering.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { inPage, invokeValue, processEnded, startProgram, waitForBridge } from "../lib/session.js";

// The interface is back: a new page (the mark set on the old one is gone)
// with its bridge, showing its first screen (the first-run wizard of a fresh
// settings folder, or the manage area). WebDriver drops its session with the
// ended page, so the test reaches the program again first.
async function pageBack(program) {
  const session = await program.reattach();
  await waitForNewPage(session);
  return session;
}

async function waitForNewPage(session, timeoutMs = 60000) {
  let last = null;
  await session.wait(async () => {
    try {
      last = await session.executeScript("return [!!window.__qnOldPage, !!window.__qnTest, document.readyState, location.href]");
      return await session.executeScript(
        "return !window.__qnOldPage && !!window.__qnTest && " +
        "!!document.querySelector('[data-screen=\"wizard\"], [data-manage-area]');");
    } catch (error) {
      last = `${error.name}: ${error.message}`;
      return false;
    }
  }, timeoutMs, "the interface did not come back after its web process ended").catch((error) => {
    throw new Error(`${error.message} (last seen: ${JSON.stringify(last)})`);
  });
}

const markPage = (session) => session.executeScript("window.__qnOldPage = true; return true;");

const pageEnds = async (session) => {
  const log = await invokeValue(session, "actionlog_snapshot", {});
  return log.filter((entry) => entry.name === "app.webprocess");
};

// Ends the page's process and waits until WebDriver has dropped the session
// with it, so that the next session is made on the page that follows.
const endPage = async (session) => {
  await markPage(session);
  assert.equal(await invokeValue(session, "qn_test_end_page", {}), null);
  await session.wait(async () => {
    try {
      await session.executeScript("return true;");
      return false;
    } catch (error) {
      return error.name === "NoSuchSessionError";
    }
  }, 30000, "WebDriver kept its session on the ended page");
};

const dialogTitle = "Интерфейс перестал отвечать";

// The ids of the visible windows with that title; none yet is an empty list.
function windowsNamed(title) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8", timeout: 10000 })
      .split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

describe("a web process that ends", { timeout: 300000 }, () => {
  let program;
  let session;

  before(async () => {
    program = await startProgram();
    session = program.session;
    await waitForBridge(session);
    await waitForNewPage(session);
  });

  after(async () => {
    await program?.stop();
  });

  test("is noted and the interface comes back at once, with commands in flight harmless", async () => {
    // A call that answers after the page has gone: its reply has no page to reach.
    await session.executeScript("window.__qnTest.invoke('qn_test_wait', { ms: 1500, tag: 'late' }); return true;");
    await endPage(session);
    session = await pageBack(program);
    const ends = await pageEnds(session);
    assert.equal(ends.length, 1, JSON.stringify(ends));
    assert.equal(ends[0].kind, "error");
    assert.equal(ends[0].area, "app");
    assert.equal(ends[0].detail, "reason=terminated_by_api next=reload");
    // The late reply has come and gone: the program is alive and answers the new page.
    const waited = await invokeValue(session, "qn_test_wait", { ms: 1600, tag: "after" });
    assert.equal(waited.tag, "after");
    assert.deepEqual(await invokeValue(session, "qn_test_main", {}), { mainThread: true });
    assert.equal(processEnded(program.pid()), false);
  });

  test("a fourth end within two minutes asks, and the dialog's reload brings the interface back", async () => {
    // One reload happened in the test above: two more reload, the next asks.
    for (let i = 0; i < 2; i++) {
      await endPage(session);
      session = await pageBack(program);
    }
    assert.deepEqual(windowsNamed(dialogTitle), []);
    await endPage(session);
    const dialog = await session.wait(async () => windowsNamed(dialogTitle)[0] ?? null, 30000,
      "the program did not ask after the fourth end");
    // "Перезагрузить" is the dialog's default button; the key goes through
    // the X server to the focused dialog (GTK ignores keys sent to a window).
    execFileSync("xdotool", ["windowactivate", "--sync", dialog], { timeout: 10000 });
    execFileSync("xdotool", ["key", "Return"], { timeout: 10000 });
    session = await pageBack(program);
    assert.deepEqual(windowsNamed(dialogTitle), []);
    const details = (await pageEnds(session)).map((entry) => entry.detail);
    assert.deepEqual(details, [
      "reason=terminated_by_api next=reload",
      "reason=terminated_by_api next=reload",
      "reason=terminated_by_api next=reload",
      "reason=terminated_by_api next=ask",
    ]);
    assert.deepEqual(await invokeValue(session, "qn_test_main", {}), { mainThread: true });
  });
});
