// @vitest-environment jsdom
// Times the graph editor in the DOM test environment: the value and the
// speed graph of ten parameters with 1,000 keys each, and one drag step of
// 100 selected keys. Prints the figures; asserts only what was drawn.
import { act } from "react";
import { expect, it } from "vitest";
import { benchSize } from "../../../testing/benchSize";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import { normalizeKeys, type KeyKind } from "../../../montage/params/keyframes";
import { GraphEditor } from "./GraphEditor";
import { keyId, type GraphHost, type GraphKind } from "./host";

const view = mountRoot();
const KINDS: KeyKind[] = ["lin", "bez", "auto", "hold"];
const PARAMS = ["x", "y", "ax", "ay", "scale", "scaleY", "rot", "opacity", "volume", "remap"];
const KEYS = benchSize(1000, 50);
// Every tenth key of the first parameter is dragged.
const DRAGGED = KEYS / 10;

const clip: TimelineClip = {
  id: "c",
  at: 0,
  in: 0,
  out: 40,
  kf: Object.fromEntries(PARAMS.map((p, n) => [p, normalizeKeys(Array.from({ length: KEYS }, (_, i) => ({ t: i * 0.04, v: Math.sin(i + n) * 100, ki: KINDS[(i + n) % 4] })))!])),
};

function host(kind: GraphKind, selection: ReadonlySet<string>): GraphHost {
  return {
    rows: PARAMS.map((param) => ({ clip, param, label: param, colour: "#7A8FD4" })),
    kind,
    pxPerSecond: 40,
    startTime: 0,
    playhead: 0,
    snapping: true,
    snapTargets: () => [0],
    selection,
    setSelection: () => {},
    scaleMode: "space",
    onPatch: () => {},
    onSeek: () => {},
  };
}

const ms = (t0: number) => performance.now() - t0;

it(`draws ten ${KEYS.toLocaleString("en-US")}-key parameters and drags ${DRAGGED} keys`, () => {
  const report: string[] = [];
  for (const kind of ["value", "speed"] as const) {
    const t0 = performance.now();
    view.render(<GraphEditor host={host(kind, new Set())} width={1600} height={400} />);
    report.push(`${kind} graph: ${ms(t0).toFixed(1)} ms`);
    expect(view.host.querySelectorAll(".qn-graph-key").length).toBe(PARAMS.length * KEYS);
  }
  const selection = new Set(Array.from({ length: DRAGGED }, (_, i) => keyId("c", "x", clip.kf!.x![i * 10]!.t)));
  view.render(<GraphEditor host={host("value", selection)} width={1600} height={400} />);
  const first = view.host.querySelector('.qn-graph-key[data-row="0"][data-index="0"]')!;
  act(() => void first.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, clientX: 0, clientY: 100, button: 0 })));
  const t0 = performance.now();
  act(() => void window.dispatchEvent(new MouseEvent("mousemove", { clientX: 37, clientY: 90 })));
  report.push(`one drag step of ${DRAGGED} selected keys: ${ms(t0).toFixed(1)} ms`);
  act(() => void window.dispatchEvent(new MouseEvent("mouseup", { clientX: 37, clientY: 90 })));
  console.log(`graph editor: ${report.join("; ")}`);
}, 120_000);
