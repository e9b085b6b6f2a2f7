// The printed estimate for the client.
import { dayMonthText } from "../../core/days";
import { t } from "../../core/texts";
import { projectFullName } from "../../core/model/projectTree";
import { formatLoggedHours } from "../window/timeLog";
import { clientPage, escapeHtml as esc, longDate, sumLine } from "./clientDoc";
import { estimateSums, reservePct, rowGroups, shownHours, type EstimateInput, type EstimateRow } from "./estimateModel";
import { stageLabel, withTax } from "./moneyModel";

function rowSmallLines(r: EstimateRow, mode: EstimateInput["mode"]): string[] {
  if (mode === "actual")
    return r.log.map(
      (e) => `${dayMonthText(e.d)} · ${formatLoggedHours(e.h)}${e.note ? ` — ${e.note}` : ""}${e.bill === false ? t("est.not_billed_suffix") : ""}`,
    );
  return r.log.filter((e) => e.bill !== false && e.note).map((e) => e.note!);
}

function rowHtml(r: EstimateRow, input: EstimateInput): string {
  const h = shownHours(r, input.mode);
  const title = esc(r.title) + (r.sub ? ` <span class="light">· ${esc(r.sub)}</span>` : "");
  const note = r.note ? `<div>${esc(r.note)}</div>` : "";
  const small = rowSmallLines(r, input.mode)
    .map((line) => `<div class="small">${esc(line)}</div>`)
    .join("");
  const amount = input.money.rate > 0 ? `<td class="n">${esc(input.fmt(h * input.money.rate))}</td>` : "";
  return `<tr><td>${title}${note}${small}</td><td class="n">${esc(formatLoggedHours(h))}</td>${amount}</tr>`;
}

export function estimateDocument(input: EstimateInput): string {
  const { doc, pid, rows, mode, money, fmt } = input;
  const s = estimateSums(rows, mode, money);
  const rate = money.rate > 0;
  const groups = rowGroups(rows.filter((r) => !r.off));
  const parts: string[] = [
    `<h1>${esc(`${t("est.doc.title")} · ${projectFullName(doc.projects, pid)}`)}</h1>`,
    `<p class="sub">${esc(longDate())}</p>`,
  ];
  for (const g of groups) {
    parts.push(`<h2>${esc(groups.length > 1 ? stageLabel(g.phase) : t("est.html.work_h2"))}</h2>`);
    const head = `<tr><th>${esc(t("est.html.task_th"))}</th><th class="n">${esc(t("est.html.hours_th"))}</th>${rate ? `<th class="n">${esc(t("est.html.amount_th"))}</th>` : ""}</tr>`;
    parts.push(`<table>${head}${g.rows.map((r) => rowHtml(r, input)).join("")}</table>`);
  }
  if (rate) {
    const disc = money.discount > 0 ? t("est.discount_suffix", { v0: money.discount }) : "";
    parts.push(sumLine(esc(t("est.html.work_sum", { v0: formatLoggedHours(s.H), v1: fmt(money.rate), v2: disc })), esc(fmt(s.Wd))));
  } else parts.push(sumLine(esc(t("est.html.total_hours")), esc(formatLoggedHours(s.H))));
  if (money.expenses.length > 0) {
    const items = money.expenses.map((e) => `<tr><td>${esc(e.name)}</td><td class="n">${esc(fmt(withTax(e.amount, money.tax)))}</td></tr>`).join("");
    parts.push(
      `<h2>${esc(t("est.html.expenses_h2"))}</h2>`,
      `<table><tr><th>${esc(t("est.html.item_th"))}</th><th class="n">${esc(t("est.html.amount_th"))}</th></tr>${items}</table>`,
      sumLine(esc(t("est.html.expenses")), esc(fmt(s.Et))),
    );
    if (money.tax > 0) parts.push(`<p class="note">${esc(t("est.html.tax_note", { v0: money.tax }))}</p>`);
  }
  if (s.Ra > 0)
    parts.push(
      `<h2>${esc(t("est.html.revisions_h2"))}</h2>`,
      sumLine(esc(t("est.html.revisions", { v0: reservePct(money, " · "), v1: formatLoggedHours(s.Rh) })), esc(fmt(s.Ra))),
      `<p class="note">${esc(t("est.html.revisions_note"))}</p>`,
    );
  const totals = [
    rate ? sumLine(esc(t("est.html.row_work")), esc(fmt(s.Wd))) : "",
    money.expenses.length > 0 ? sumLine(esc(t("est.html.row_exp")), esc(fmt(s.Et))) : "",
    s.Ra > 0 ? sumLine(esc(t("est.html.row_rev")), esc(fmt(s.Ra))) : "",
    sumLine(esc(t("est.doc.payable")), esc(fmt(s.P)), "sum total"),
  ];
  parts.push(`<div class="box">${totals.join("")}</div>`, `<p class="note">${esc(t("est.doc.note"))}</p>`);
  return clientPage(esc(t("est.doc.title")), parts.join("\n"), 16, 780);
}
