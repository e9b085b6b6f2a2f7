// The printed token calculation for the client.
import { dayMonthText, todayKey } from "../../core/days";
import { t } from "../../core/texts";
import { clientPage, escapeHtml as esc, sumLine } from "./clientDoc";
import { maxTries, rowCost, sampleCost, tokenCount, tokenMoney, tokenTotals, type TokenMode, type Tokens } from "./tokenModel";

const unitText = (unit: number): string => t(unit === 1 ? "tok.token" : unit === 1000 ? "tok.per_1000" : "tok.per_million");

export function tokenDocument(tk: Tokens, mode: TokenMode, fullName: string): string {
  const m = (x: number) => tokenMoney(tk, x);
  const plan = mode === "plan";
  const tot = tokenTotals(tk, mode);
  const parts = [
    `<h1>${esc(`${t("tok.title")} · ${fullName}`)}</h1>`,
    `<p class="sub">${esc(`${t(plan ? "tok.preliminary" : "tok.actual")} · ${dayMonthText(todayKey())}`)}</p>`,
  ];
  const head = ["tok.shot_scene", "tok.doc.len", "tok.attempts", "tok.doc.tokens", "tok.doc.cost"]
    .map((k, i) => `<th${i > 0 ? ' class="n"' : ""}>${esc(t(k))}</th>`)
    .join("");
  const rows = tk.rows
    .map((r) => {
      const range = plan && maxTries(r) !== r.tries;
      const note = r.note ? `<div class="small">${esc(r.note)}</div>` : "";
      const len = r.sec !== null ? `${r.sec}${t("time.s_suffix")}` : "—";
      const tries = range ? `${r.tries}–${maxTries(r)}` : String(r.tries);
      const cost = range ? `${m(rowCost(tk, r, r.tries))} — ${m(rowCost(tk, r, maxTries(r)))}` : m(rowCost(tk, r, r.tries));
      return `<tr><td>${esc(r.name)}${note}</td><td class="n">${esc(len)}</td><td class="n">${esc(tries)}</td><td class="n">${esc(tokenCount(r.tokens))}</td><td class="n">${esc(cost)}</td></tr>`;
    })
    .join("");
  parts.push(`<table><tr>${head}</tr>${rows}</table>`);
  const total = plan && m(tot.B) !== m(tot.O) ? `${m(tot.B)} — ${m(tot.O)}` : m(tot.B);
  parts.push(
    `<div class="box">${[
      sumLine(esc(t("tok.doc.total_tokens")), esc(tokenCount(tot.U))),
      sumLine(esc(t("tok.price")), esc(`${m(tk.price)} / ${unitText(tk.unit)}`)),
      sumLine(esc(t(plan ? "est.approx" : "common.total")), esc(total), "sum total"),
    ].join("")}</div>`,
  );
  if (tk.samples.length > 0) {
    const lines = tk.samples
      .map((s) => sumLine(esc(`${s.name}${s.sec ? ` · ${s.sec}${t("time.s_suffix")}` : ""} — ${t("tok.html.tokens_n", { v0: tokenCount(s.tokens) })}`), esc(m(sampleCost(tk, s)))))
      .join("");
    parts.push(`<div class="box"><b>${esc(t("tok.html.scale"))}</b>${lines}</div>`);
  }
  parts.push(`<p class="note">${esc(t(plan ? "tok.note.forecast" : "tok.note.actual"))}</p>`);
  return clientPage(esc(t("tok.title")), parts.join("\n"), 18, 760);
}
