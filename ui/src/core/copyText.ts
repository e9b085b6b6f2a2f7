// Copies text through the web view's own copy command, from a hidden field,
// and gives the focus back to where it was.

/** True when the web view copied the text; false sends the caller to a manual-copy box. */
export function copyText(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  Object.assign(area.style, { position: "fixed", left: "-9999px", top: "0", opacity: "0" });
  document.body.appendChild(area);
  const before = document.activeElement as HTMLElement | null;
  area.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  }
  area.remove();
  before?.focus?.();
  return ok;
}
