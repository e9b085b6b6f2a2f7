// @vitest-environment node
// The parser and the interpreter under random input for a fixed time
// (QN_EXPR_FUZZ_MS per property: 1 s by default, some thousands of inputs,
// a long run in make fuzz): random text, and programs built from the grammar
// with the back doors a hostile project file would try.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parseExpression } from "./parse";
import { compileExpression, runExpression } from "./run";
import { tokenize } from "./tokens";
import { Builtin, Closure, MAX_UNITS, PropRef, hostRecord, propertyRef, type Value } from "./values";

const FUZZ_MS = Number(process.env.QN_EXPR_FUZZ_MS) || 1000;
const settings = { interruptAfterTimeLimit: FUZZ_MS, numRuns: Number.MAX_SAFE_INTEGER };
const LIMITS = { steps: 20_000, ms: 20 };

const NAMES = ["a", "b", "f", "o", "s", "time", "value", "M", "layer", "keys", "i", "x"];
const MEMBERS = ["length", "map", "filter", "reduce", "push", "concat", "join", "slice", "split", "repeat", "padStart", "replace",
  "sort", "fill", "toFixed", "name", "sin", "max", "floor", "numKeys", "pos", "constructor", "__proto__", "prototype",
  "__defineGetter__", "__lookupGetter__", "hasOwnProperty", "toString", "valueOf", "call", "apply", "bind"];
const BIN = ["+", "-", "*", "/", "%", "**", "==", "!=", "===", "!==", "<", ">", "<=", ">=", "&&", "||", "??", "&", "|", "^", "<<", ">>", ">>>"];
const ASSIGN = ["=", "+=", "-=", "*=", "**=", "<<="];

const name = fc.constantFrom(...NAMES);
const member = fc.constantFrom(...MEMBERS);
const literal = fc.oneof(
  fc.integer({ min: -5, max: 600_000 }).map(String),
  fc.constantFrom("0.5", "1e9", "-0", "NaN", "true", "false", "null", "undefined", "''", "'ab'", "\"x\"", "[]", "{}"),
);

const { expr } = fc.letrec<{ expr: string; args: string }>((tie) => ({
  expr: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    literal,
    name,
    fc.tuple(tie("expr"), fc.constantFrom(...BIN), tie("expr")).map(([a, op, b]) => `(${a} ${op} ${b})`),
    fc.tuple(fc.constantFrom("-", "+", "!", "~", "typeof "), tie("expr")).map(([op, a]) => `${op}(${a})`),
    fc.tuple(tie("expr"), member).map(([o, m]) => `(${o}).${m}`),
    fc.tuple(tie("expr"), member).map(([o, m]) => `(${o})?.${m}`),
    fc.tuple(tie("expr"), tie("expr")).map(([o, k]) => `(${o})[${k}]`),
    fc.tuple(tie("expr"), member, tie("args")).map(([o, m, a]) => `(${o}).${m}(${a})`),
    fc.tuple(name, tie("args")).map(([f, a]) => `${f}(${a})`),
    fc.tuple(tie("args")).map(([a]) => `[${a}]`),
    fc.tuple(fc.constantFrom("k", "constructor", "'__proto__'", "1", "n"), tie("expr")).map(([k, v]) => `({${k}: ${v}})`),
    fc.tuple(name, tie("expr")).map(([p, b]) => `((${p}) => ${b})`),
    fc.tuple(tie("expr"), tie("expr"), tie("expr")).map(([c, a, b]) => `(${c} ? ${a} : ${b})`),
    fc.tuple(name, fc.constantFrom(...ASSIGN), tie("expr")).map(([n, op, v]) => `(${n} ${op} ${v})`),
    fc.tuple(tie("expr")).map(([e]) => `\`a\${${e}}b\``),
  ),
  args: fc.array(tie("expr"), { maxLength: 3 }).map((xs) => xs.join(", ")),
}));

const statement: fc.Arbitrary<string> = fc.letrec<{ stmt: string }>((tie) => ({
  stmt: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    expr,
    fc.tuple(fc.constantFrom("let", "const", "var"), name, expr).map(([k, n, e]) => `${k} ${n} = ${e}`),
    fc.tuple(expr, tie("stmt"), tie("stmt")).map(([c, a, b]) => `if (${c}) { ${a} } else { ${b} }`),
    fc.tuple(expr, tie("stmt")).map(([c, b]) => `while (${c}) { ${b} }`),
    fc.tuple(expr, tie("stmt")).map(([n, b]) => `for (let i = 0; i < ${n}; i++) { ${b} }`),
    fc.tuple(expr, tie("stmt")).map(([it, b]) => `for (const x of ${it}) { ${b} }`),
    fc.tuple(name, tie("stmt")).map(([n, b]) => `function ${n}(a, b = 1) { ${b}; return ${n}(a) }`),
    fc.tuple(tie("stmt"), tie("stmt")).map(([a, b]) => `try { ${a} } catch (e) { ${b}; e.message } finally { }`),
    expr.map((e) => `throw ${e}`),
    expr.map((e) => `return ${e}`),
    fc.constantFrom("break", "continue", "s = s + s", "a = [a, a]", "o = {o}"),
  ),
})).stmt;

const program = fc.array(statement, { minLength: 1, maxLength: 6 }).map((xs) => `let s = 'ab'; let a = [1, 2]; let o = {};\n${xs.join(";\n")}`);

function environment(): object {
  const M = hostRecord({ sin: Math.sin, max: Math.max, floor: Math.floor, PI: Math.PI });
  return {
    time: 1.5,
    M,
    keys: [0, 1, 2],
    layer: hostRecord({ name: "Слой", pos: propertyRef(() => [10, 20], { numKeys: 2 }), inner: hostRecord({ x: 1 }) }),
    get value() {
      return propertyRef(() => 5, { numKeys: 0, name: "Позиция" });
    },
  };
}

const FORBIDDEN_OBJECTS = new Set<unknown>([Object.prototype, Array.prototype, Function.prototype, String.prototype, globalThis]);

/** A value of the language's kinds all the way down, within the size limits, with no page function or prototype in it. */
function checkValue(v: unknown, seen = new Set<unknown>()): void {
  if (v === undefined || v === null || typeof v === "number" || typeof v === "boolean") return;
  if (typeof v === "string") {
    expect(v.length).toBeLessThanOrEqual(MAX_UNITS);
    return;
  }
  expect(typeof v).toBe("object");
  expect(FORBIDDEN_OBJECTS.has(v)).toBe(false);
  if (seen.has(v) || v instanceof Closure || v instanceof Builtin || v instanceof PropRef) return;
  seen.add(v);
  if (Array.isArray(v)) {
    expect(v.length).toBeLessThanOrEqual(MAX_UNITS);
    for (const el of v) checkValue(el, seen);
    return;
  }
  expect(Object.getPrototypeOf(v)).toBeNull();
  for (const key of Object.keys(v as object)) checkValue((v as Record<string, Value>)[key], seen);
}

function checkRun(src: string): void {
  const started = performance.now();
  const r = runExpression(compileExpression(src), environment(), LIMITS);
  const took = performance.now() - started;
  // The deadline is looked at every 256 steps; the rest is slack for a loaded machine.
  expect(took).toBeLessThan(LIMITS.ms + 2000);
  if (r.ok) checkValue(r.value);
  else expect(typeof r.error).toBe("string");
}

const isTreeOrError = (r: unknown) =>
  typeof r === "object" && r !== null && ((r as { type?: string }).type === "Program" || (typeof (r as { message?: unknown }).message === "string" && typeof (r as { line?: unknown }).line === "number"));

describe("fuzzing", () => {
  it("tokenize and parseExpression answer a tree or an error for any text", () => {
    const text = fc.oneof(fc.string({ maxLength: 200 }), fc.string({ unit: fc.constantFrom(..."(){}[]`'\"$\\/*+-=.?:;,\n abc019xé"), maxLength: 200 }));
    fc.assert(
      fc.property(text, (src) => {
        const tokens = tokenize(src);
        expect(Array.isArray(tokens) || isTreeOrError(tokens)).toBe(true);
        expect(isTreeOrError(parseExpression(src))).toBe(true);
      }),
      settings,
    );
  }, FUZZ_MS + 10_000);

  it("runExpression stays inside its limits and hands out only the language's values", () => {
    fc.assert(fc.property(program, checkRun), settings);
  }, FUZZ_MS + 10_000);

  it("runExpression survives mangled programs", () => {
    const mangled = fc.tuple(program, fc.nat(), fc.nat({ max: 8 })).map(([p, at, cut]) => p.slice(0, at % (p.length + 1)) + p.slice((at % (p.length + 1)) + cut));
    fc.assert(fc.property(mangled, checkRun), settings);
  }, FUZZ_MS + 10_000);
});
