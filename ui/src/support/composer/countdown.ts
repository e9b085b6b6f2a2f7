// A wait the service named ("net:cooldown:{seconds}") counts down on the
// screen from the moment it was told, instead of standing at its first value.
import { useEffect, useState } from "react";
import { messageOf } from "../../core/native/errors";

const COOLDOWN = /^net:cooldown:(\d+)$/;

/** The code with the seconds left at `now`; other codes as they are. */
export function liveCode(code: string, at: number, now: number): string {
  const m = COOLDOWN.exec(code);
  if (!m || at <= 0) return code;
  const left = Math.max(0, Number(m[1]) - Math.floor(Math.max(0, now - at) / 1000));
  return `net:cooldown:${left}`;
}

/** The seconds a code still asks to wait at `now`; 0 for any other code. */
export function waitLeft(code: string, at: number, now: number): number {
  const m = COOLDOWN.exec(liveCode(code, at, now));
  return m ? Number(m[1]) : 0;
}

/** `liveCode` kept current: renders again every second while a wait is left. */
export function useLiveCode(code: string, at: number): string {
  const [now, setNow] = useState(() => Date.now());
  const left = waitLeft(code, at, now);
  useEffect(() => {
    if (left <= 0) return;
    const timer = setTimeout(() => setNow(Date.now()), 1000 - ((Date.now() - at) % 1000) + 1);
    return () => clearTimeout(timer);
  }, [left, at, now]);
  // A new code starts its own count at once.
  useEffect(() => setNow(Date.now()), [code, at]);
  return liveCode(code, at, now);
}

/** A failure as its code and the moment it was told. */
export interface Failure {
  code: string;
  at: number;
  suffix: string;
}

export const failureOf = (error: unknown, suffix = ""): Failure => ({ code: messageOf(error), at: Date.now(), suffix });
