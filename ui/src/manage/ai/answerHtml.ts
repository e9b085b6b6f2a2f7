// A model's answer turned into the HTML of a note, line by line. The answer
// is outside text: it is escaped before it becomes markup.
import { escapeHtml } from "../money/clientDoc";

export function answerLinesHtml(answer: string): string {
  return answer
    .split(/\r?\n/)
    .map((raw) => {
      const line = raw.trim();
      if (line === "") return "<div><br></div>";
      const heading = /^##\s+(.*)$/.exec(line);
      if (heading) return `<h3>${escapeHtml(heading[1]!)}</h3>`;
      const bullet = /^[-*]\s+(.*)$/.exec(line);
      if (bullet) return `<div>• ${escapeHtml(bullet[1]!)}</div>`;
      return `<div>${escapeHtml(line)}</div>`;
    })
    .join("");
}
