// The inline marks of help and release texts: "**" pairs bold, backquote
// pairs code. Everything else is plain text, never markup.
import { Fragment, type ReactNode } from "react";

const MARKS = /\*\*([^*]+?)\*\*|`([^`]+)`/g;

export function marked(text: string, code = true): ReactNode {
  const out: ReactNode[] = [];
  let at = 0;
  for (const m of text.matchAll(MARKS)) {
    if (m[2] !== undefined && !code) continue;
    if (m.index > at) out.push(text.slice(at, m.index));
    out.push(m[1] !== undefined ? <strong key={m.index}>{m[1]}</strong> : <code key={m.index}>{m[2]}</code>);
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return <Fragment>{out}</Fragment>;
}
