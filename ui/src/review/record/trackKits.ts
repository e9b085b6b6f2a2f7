// The side tracks of a walkthrough recording: flat number arrays (pointer
// and playback with 4 numbers a sample, view with 7) and the look-switch
// list. Each kit is one self-contained function so that a player outside
// the program can carry its source text: it uses no outside names.

export interface PointerAt {
  x: number;
  y: number;
  down: boolean;
}

export interface PointerKit {
  SAMPLE_MS: 50;
  KEEP_MS: 250;
  MIN_MOVE: 0.002;
  GAP_SEC: 0.6;
  MOVE: 0;
  DOWN: 1;
  OUT: 2;
  add(list: number[], t: number, x: number, y: number, state: number): boolean;
  at(list: readonly number[], t: number): PointerAt | null;
  count(list: readonly number[]): number;
}

/**
 * Pointer samples: one kept at most every 50 ms, and only when the pointer
 * moved by 0.002 of the frame, changed its state, or 250 ms passed (so a
 * resting pointer stays alive); "out" is kept once. At a time it stands at
 * the last sample, moving toward the next; it is gone when out or when the
 * last sample is more than 0.6 s old.
 */
export function pointerKit(): PointerKit {
  const S = 4;
  const r2 = (v: number) => Math.round(v * 100) / 100;
  const r3 = (v: number) => Math.round(v * 1000) / 1000;
  const last = (list: readonly number[], t: number): number => {
    let lo = 0;
    let hi = list.length / S - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid * S]! <= t + 1e-9) (found = mid), (lo = mid + 1);
      else hi = mid - 1;
    }
    return found;
  };
  const kit: PointerKit = {
    SAMPLE_MS: 50,
    KEEP_MS: 250,
    MIN_MOVE: 0.002,
    GAP_SEC: 0.6,
    MOVE: 0,
    DOWN: 1,
    OUT: 2,
    add(list, t, x, y, state) {
      const out = state === kit.OUT;
      const s = [r2(t), out ? 0 : r3(x), out ? 0 : r3(y), state];
      const n = list.length;
      if (n >= S) {
        const dt = s[0]! - list[n - S]!;
        const was = list[n - 1]!;
        if (dt < 0) return false;
        if (out && was === kit.OUT) return false;
        if (state === was) {
          const moved = Math.max(Math.abs(s[1]! - list[n - S + 1]!), Math.abs(s[2]! - list[n - S + 2]!));
          if (dt * 1000 < kit.SAMPLE_MS) return false;
          if (moved < kit.MIN_MOVE && dt * 1000 < kit.KEEP_MS) return false;
        }
      }
      list.push(...s);
      return true;
    },
    at(list, t) {
      const i = last(list, t);
      if (i < 0) return null;
      const at = i * S;
      if (list[at + 3] === kit.OUT || t - list[at]! > kit.GAP_SEC) return null;
      let x = list[at + 1]!;
      let y = list[at + 2]!;
      const next = at + S;
      if (next < list.length && list[next + 3] !== kit.OUT) {
        const span = list[next]! - list[at]!;
        if (span > 0 && span <= kit.GAP_SEC) {
          const k = (t - list[at]!) / span;
          x += (list[next + 1]! - x) * k;
          y += (list[next + 2]! - y) * k;
        }
      }
      return { x, y, down: list[at + 3] === kit.DOWN };
    },
    count: (list) => Math.floor(list.length / S),
  };
  return kit;
}

export interface PlaybackAt {
  sec: number;
  playing: boolean;
  ver: number;
}

export interface PlaybackKit {
  BEAT: 1;
  DRIFT: 0.08;
  PLAY: 1;
  STOP: 0;
  add(list: number[], t: number, sec: number, playing: boolean, ver: number): boolean;
  at(list: readonly number[], t: number): PlaybackAt | null;
  count(list: readonly number[]): number;
}

/**
 * Playback samples: a sample is kept when the play state or the version
 * changes, when the position strays by 0.08 s from where the last sample
 * puts it, or a second after the last one. At a time a playing sample runs
 * on from its position.
 */
export function playbackKit(): PlaybackKit {
  const S = 4;
  const r2 = (v: number) => Math.round(v * 100) / 100;
  const r3 = (v: number) => Math.round(v * 1000) / 1000;
  const kit: PlaybackKit = {
    BEAT: 1,
    DRIFT: 0.08,
    PLAY: 1,
    STOP: 0,
    add(list, t, sec, playing, ver) {
      const s = [r2(t), r3(Math.max(0, sec)), playing ? kit.PLAY : kit.STOP, ver];
      const n = list.length;
      if (n >= S) {
        const dt = s[0]! - list[n - S]!;
        if (dt < 0) return false;
        if (list[n - 2] === s[2] && list[n - 1] === ver && dt < kit.BEAT - 1e-9) {
          const expected = list[n - S + 1]! + (playing ? dt : 0);
          if (Math.abs(s[1]! - expected) < kit.DRIFT) return false;
        }
      }
      list.push(...s);
      return true;
    },
    at(list, t) {
      let found = -1;
      for (let lo = 0, hi = list.length / S - 1; lo <= hi; ) {
        const mid = (lo + hi) >> 1;
        if (list[mid * S]! <= t + 1e-9) (found = mid), (lo = mid + 1);
        else hi = mid - 1;
      }
      if (found < 0) return null;
      const at = found * S;
      const playing = list[at + 2] === kit.PLAY;
      return { sec: list[at + 1]! + (playing ? t - list[at]! : 0), playing, ver: list[at + 3]! };
    },
    count: (list) => Math.floor(list.length / S),
  };
  return kit;
}

export interface ViewAt {
  mode: number;
  ver: number;
  a: number;
  b: number;
  c: number;
  d: number;
}

export interface ViewKit {
  STRIDE: 7;
  BOARD: 1;
  SINGLE: 0;
  MIN_DT: 0.09;
  GAP: 1.5;
  add(list: number[], t: number, mode: number, ver: number, a: number, b: number, c: number, d: number): boolean;
  at(list: readonly number[], t: number): ViewAt | null;
  count(list: readonly number[]): number;
}

/**
 * View samples: at most one per 0.09 s, an unchanged view only every 1.5 s.
 * At a time the view moves from one sample to the next of the same mode
 * and version when they lie at most 1.5 s apart.
 */
export function viewKit(): ViewKit {
  const S = 7;
  const r2 = (v: number) => Math.round(v * 100) / 100;
  const r4 = (v: number) => Math.round(v * 10000) / 10000;
  const kit: ViewKit = {
    STRIDE: 7,
    BOARD: 1,
    SINGLE: 0,
    MIN_DT: 0.09,
    GAP: 1.5,
    add(list, t, mode, ver, a, b, c, d) {
      const s = [r2(t), mode, ver, r4(a), r4(b), r4(c), r4(d)];
      const n = list.length;
      if (n >= S) {
        const dt = s[0]! - list[n - S]!;
        if (dt < kit.MIN_DT - 1e-9) return false;
        const same = s.every((v, i) => i === 0 || v === list[n - S + i]);
        if (same && dt < kit.GAP) return false;
      }
      list.push(...s);
      return true;
    },
    at(list, t) {
      let found = -1;
      for (let lo = 0, hi = list.length / S - 1; lo <= hi; ) {
        const mid = (lo + hi) >> 1;
        if (list[mid * S]! <= t + 1e-9) (found = mid), (lo = mid + 1);
        else hi = mid - 1;
      }
      if (found < 0) return null;
      const at = found * S;
      const v = list.slice(at + 3, at + 7);
      const next = at + S;
      if (next < list.length && list[next + 1] === list[at + 1] && list[next + 2] === list[at + 2]) {
        const span = list[next]! - list[at]!;
        if (span > 0 && span <= kit.GAP) {
          const k = (t - list[at]!) / span;
          for (let i = 0; i < 4; i++) v[i] = v[i]! + (list[next + 3 + i]! - v[i]!) * k;
        }
      }
      return { mode: list[at + 1]!, ver: list[at + 2]!, a: v[0]!, b: v[1]!, c: v[2]!, d: v[3]! };
    },
    count: (list) => Math.floor(list.length / S),
  };
  return kit;
}

export type Switch = [number, string, 0 | 1];

export interface LookSwitchKit {
  stateAt(list: readonly Switch[], id: string, t: number): { t: number; on: boolean } | null;
  diff(before: Readonly<Record<string, boolean>>, after: Readonly<Record<string, boolean>>, t: number, out: Switch[]): number;
  shift(list: readonly Switch[], dt: number): Switch[];
}

/** The look-switch list: [time, effect id, 1 on / 0 off], in time order. */
export function lookSwitchKit(): LookSwitchKit {
  const r3 = (v: number) => Math.round(v * 1000) / 1000;
  return {
    stateAt(list, id, t) {
      let got: { t: number; on: boolean } | null = null;
      for (const [at, which, on] of list) if (which === id && at <= t + 1e-6) got = { t: at, on: on === 1 };
      return got;
    },
    diff(before, after, t, out) {
      let n = 0;
      for (const id of Object.keys(after)) {
        if ((before[id] ?? false) !== after[id]) (out.push([r3(t), id, after[id] ? 1 : 0]), n++);
      }
      for (const id of Object.keys(before)) {
        if (!(id in after) && before[id]) (out.push([r3(t), id, 0]), n++);
      }
      return n;
    },
    shift: (list, dt) => list.map(([at, id, on]) => [r3(at + dt), id, on] as Switch),
  };
}
