// The printed forecast for the client.
import { t } from "../../core/texts";
import { clientPage, escapeHtml as esc, longDate, sumLine } from "./clientDoc";
import { forecastGroups, forecastSums, plainHours, reserveHoursText, upperHours, type ForecastInput } from "./forecastModel";
import { stageLabel } from "./moneyModel";
import { reservePct } from "./estimateModel";

export function forecastDocument({ fullName, rows, money, own, fmt }: ForecastInput): string {
  const s = forecastSums(rows, money, own);
  const r = money.rate;
  const groups = forecastGroups(rows);
  const range = (a: number, b: number) => `${fmt(a)} — ${fmt(b)}`;
  const parts = [`<h1>${esc(`${t("fc.doc.title")} · ${fullName}`)}</h1>`, `<p class="sub">${esc(longDate())}</p>`];
  for (const g of groups) {
    if (groups.length > 1) parts.push(`<h2>${esc(stageLabel(g.phase))}</h2>`);
    const head = `<tr><th>${esc(t("fc.html.stage_th"))}</th><th class="n">${esc(t("est.html.hours_th"))}</th>${r > 0 ? `<th class="n">${esc(t("fc.html.cost_th"))}</th>` : ""}</tr>`;
    const body = g.rows
      .map((row) => {
        const note = row.note ? `<div class="small">${esc(row.note)}</div>` : "";
        const hours = `${plainHours(row.hMin)}–${plainHours(upperHours(row))} ${t("unit.hour_short")}`;
        const cost = r > 0 ? `<td class="n">${esc(range(row.hMin * r, upperHours(row) * r))}</td>` : "";
        return `<tr><td>${esc(row.name)}${note}</td><td class="n">${esc(hours)}</td>${cost}</tr>`;
      })
      .join("");
    parts.push(`<table>${head}${body}</table>`);
  }
  const totals = [sumLine(esc(t("fc.scope")), esc(`${plainHours(s.Hmin)}–${plainHours(s.Hmax)} ${t("unit.hour_short")}`))];
  if (r > 0) totals.push(sumLine(esc(t("fc.html.rate")), esc(`${fmt(r)}${t("est.per_hour")}`)), sumLine(esc(t("fc.html.work")), esc(range(s.Wmin, s.Wmax))));
  if (s.G > 0) totals.push(sumLine(esc(t("fc.gen")), esc(fmt(s.G))));
  for (const e of own) totals.push(sumLine(esc(e.name), esc(fmt(e.amount))));
  if (s.Rmax > 0) totals.push(sumLine(esc(t("fc.html.rev")), esc(r > 0 ? range(s.RAmin, s.RAmax) : reserveHoursText(s))));
  totals.push(sumLine(esc(t("est.approx")), esc(range(s.Tmin, s.Tmax)), "sum total"));
  parts.push(`<div class="box">${totals.join("")}</div>`);
  if (s.Rmax > 0) {
    const amounts = r > 0 ? ` · ${range(s.RAmin, s.RAmax)}` : "";
    const head = t("fc.html.resv", { v0: reservePct(money, " "), v1: reserveHoursText(s), v2: amounts });
    parts.push(`<div class="box"><b>${esc(head)}</b><div>${esc(t("fc.html.resv_note"))}</div></div>`);
  }
  parts.push(`<p class="note">${esc(t("fc.doc.note"))}</p>`);
  return clientPage(esc(t("fc.doc.title")), parts.join("\n"), 18, 760);
}
