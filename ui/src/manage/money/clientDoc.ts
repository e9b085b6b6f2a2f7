// The frame of the documents for clients: a self-contained HTML page in the
// interface language, every text from the document escaped.
import { dayMonthText, todayKey } from "../../core/days";
import { currentLanguage } from "../../core/texts";

export const escapeHtml = (s: string): string =>
  s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");

/** "5 марта 2026". */
export const longDate = (day: string = todayKey()): string => `${dayMonthText(day)} ${day.slice(0, 4)}`;

const STYLE = `
:root{color-scheme:light}
html{background:#fff}
*{box-sizing:border-box}
body{font-family:-apple-system,"Segoe UI",Roboto,"Noto Sans",Arial,sans-serif;color:#1d1f24;margin:0 auto;padding:24px;line-height:1.45;font-size:14px}
h1{font-size:22px;margin:0 0 4px}
h2{font-size:15px;margin:22px 0 8px;color:#3a3f4a}
.sub{color:#6b7280;margin:0 0 18px}
table{width:100%;border-collapse:collapse;margin:0 0 8px}
th{text-align:left;font-weight:600;color:#6b7280;font-size:12px;border-bottom:1px solid #d8dbe2;padding:6px 4px}
td{border-bottom:1px solid #eceef2;padding:7px 4px;vertical-align:top}
td.n,th.n{text-align:right;white-space:nowrap}
.light{color:#8a909c}
.small{font-size:12px;color:#6b7280;margin-top:2px}
.sum{display:flex;justify-content:space-between;padding:4px 0}
.total{border-top:2px solid #1d1f24;margin-top:10px;padding-top:10px;font-size:18px;font-weight:700}
.note{color:#6b7280;font-size:12px;margin-top:18px}
.box{background:#f3f4f7;border-radius:8px;padding:12px 14px;margin:16px 0}
@media print{body{padding:0}}
`;

/** A whole page: `title` and `body` are HTML already escaped by the caller. */
export function clientPage(title: string, body: string, marginMm: number, widthPx: number): string {
  return `<!doctype html>
<html lang="${currentLanguage()}"><head><meta charset="utf-8"><title>${title}</title>
<style>@page{margin:${marginMm}mm}body{max-width:${widthPx}px}${STYLE}</style></head>
<body>${body}</body></html>`;
}

/** One label and value line of a total block. */
export const sumLine = (label: string, value: string, cls = "sum"): string => `<div class="${cls}"><span>${label}</span><span>${value}</span></div>`;
