// One export through the editor's export dialog (Mod+M), answered with the
// route it took, the file, the note of a route not taken and any error; an
// earlier file of the same name is replaced when the dialog asks.
import { Key } from "selenium-webdriver";
import { until } from "./x11.js";

const attr = (s, css, name) => s.executeScript(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
const has = (s, css) => s.executeScript(`return !!document.querySelector(${JSON.stringify(css)});`);
const textOf = (s, css) => s.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null;`);

/** `fields` sets the dialog's choices first, by field name (for example { codec: "png" }). */
export async function exportThroughDialog(session, timeoutMs = 600000, fields = {}) {
  await session.actions().keyDown(Key.CONTROL).sendKeys("m").keyUp(Key.CONTROL).perform();
  await until(() => has(session, "[data-deliver='idle']"), "Mod+M did not open the export dialog", 60000);
  for (const [field, value] of Object.entries(fields)) {
    const set = await session.executeScript(
      `const s = document.querySelector("[data-deliver-field='" + arguments[0] + "']");
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, arguments[1]);
       s.dispatchEvent(new Event("change", { bubbles: true })); return s.value;`,
      field,
      value,
    );
    if (set !== value) throw new Error(`the export dialog did not take ${field} = ${value}`);
  }
  await until(async () => (await attr(session, "[data-deliver-start]", "disabled")) === null, "the start button stayed disabled", 60000);
  const started = Date.now();
  await session.executeScript("document.querySelector('[data-deliver-start]').click(); return true;");
  // An earlier file of the same name is replaced when the dialog asks.
  await until(() => has(session, "[data-deliver='running'], [data-deliver='done'], [data-deliver='failed'], .qn-confirm__box"), "the export did not start", 60000);
  if (await has(session, ".qn-confirm__box")) {
    await session.executeScript("document.querySelector('.qn-confirm__ok').click(); return true;");
    await until(async () => !(await has(session, ".qn-confirm__box")), "the replace question did not close", 60000);
  }
  await until(() => has(session, "[data-deliver='done'], [data-deliver='failed']"), "the export did not end", timeoutMs);
  const out = {
    ms: Date.now() - started,
    route: await attr(session, "[data-deliver-path]", "data-deliver-route"),
    file: await attr(session, "[data-deliver-path]", "data-deliver-path"),
    note: await textOf(session, "[data-deliver-gpu-note]"),
    error: await textOf(session, "[data-deliver-error]"),
  };
  await session.executeScript("document.querySelector('[data-deliver-close]').click(); return true;");
  await until(async () => !(await has(session, "[data-deliver]")), "the export dialog did not close", 60000);
  return out;
}
