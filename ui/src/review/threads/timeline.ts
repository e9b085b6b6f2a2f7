// What the discussion lists besides the messages: the thread's versions and
// its closing, each at its time, and how times and moments read.
import type { InboxThread } from "../client/inbox";
import type { Message } from "./messages";

export type ChatEvent = { kind: "version"; at: number; n: number; mine: boolean } | { kind: "closed"; at: number };

export function threadEvents(th: InboxThread): ChatEvent[] {
  const out: ChatEvent[] = [];
  for (const v of th.versions) if (v.created_at !== null && v.n !== null) out.push({ kind: "version", at: v.created_at, n: v.n, mine: th.direction === "out" });
  if (th.status === "closed" && th.closed_at !== null) out.push({ kind: "closed", at: th.closed_at });
  return out.sort((a, b) => a.at - b.at);
}

export type ChatEntry = { kind: "message"; message: Message } | { kind: "event"; event: ChatEvent };

/** Messages in their id order with each event placed before the first message that is later than it. */
export function interleave(messages: readonly Message[], events: readonly ChatEvent[]): ChatEntry[] {
  const out: ChatEntry[] = [];
  let e = 0;
  for (const message of messages) {
    while (e < events.length && events[e]!.at <= message.at) out.push({ kind: "event", event: events[e++]! });
    out.push({ kind: "message", message });
  }
  while (e < events.length) out.push({ kind: "event", event: events[e++]! });
  return out;
}

const two = (n: number): string => String(n).padStart(2, "0");

/** "HH:MM" today, else the day, the short month and the time, in local time. */
export function chatTime(unixSeconds: number, now: Date = new Date(), locale = "ru"): string {
  const d = new Date(unixSeconds * 1000);
  const hm = `${two(d.getHours())}:${two(d.getMinutes())}`;
  if (d.toDateString() === now.toDateString()) return hm;
  const month = new Intl.DateTimeFormat(locale, { month: "short" }).format(d);
  return `${d.getDate()} ${month} ${hm}`;
}

/** A moment of a video as h:mm:ss from an hour on, else m:ss. */
export function momentText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}
