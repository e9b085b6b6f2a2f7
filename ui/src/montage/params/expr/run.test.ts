import { describe, expect, it } from "vitest";
import { compileExpression, runExpression, type RunOptions } from "./run";
import { hostRecord, propertyRef } from "./values";

function run(src: string, env: object = {}, opts: RunOptions = {}) {
  return runExpression(compileExpression(src), env, opts);
}

const value = (src: string, env: object = {}) => {
  const r = run(src, env);
  if (!r.ok) throw new Error(`${src}: ${r.error}`);
  return r.value;
};

const error = (src: string, env: object = {}) => {
  const r = run(src, env);
  if (r.ok) throw new Error(`${src} gave ${String(r.value)}`);
  return r.error;
};

describe("values and operators", () => {
  it.each([
    ["1 + 2", 3],
    ['"a" + [1, 2]', "a1,2"],
    ["[1, 2] + [10]", [11, 2]],
    ["[1, 2] * 2", [2, 4]],
    ["2 - [1, 2]", [1, 0]],
    ["-[1, 2]", [-1, -2]],
    ['[1, "x"] - [0, 1]', [1, -1]],
    ["2 ** 3 ** 2", 512],
    ["-2 ** 2", 4],
    ["null ?? 0 || 5", 5],
    ["7 % 3 + (5 >>> 1) + (1 << 3)", 11],
    ["`a${1 + 1}b${[1, 2]}`", "a2b1,2"],
    ['[1] == "1"', true],
    ["null == undefined", true],
    ["null == 0", false],
    ["typeof nope + typeof [1] + typeof (x => x)", "undefinedobjectfunction"],
    ["var a = 1; var a = 2; a", 2],
    ["let s = 0; for (let i = 0; i < 5; i++) { if (i == 3) continue; s += i } s", 7],
    ["let s = ''; for (const c of 'ab') s += c + c; s", "aabb"],
    ["let n = 0; do { n++ } while (n < 3); n", 3],
    ["function f(a, b = a * 2) { return a + b } f(2)", 6],
    ["const fact = function me(n) { return n <= 1 ? 1 : n * me(n - 1) }; fact(5)", 120],
    ["g(); function g() { return 1 }", 1],
    ["let o = {a: 1, 'b c': 2}; o.a + o['b c']", 3],
    ["if (true) { 5 } else { 6 }", 5],
    ["1; break; 2", 1],
    ["let x; x?.y", undefined],
    ["[1, 2, 3].map(x => x * 2)", [2, 4, 6]],
    ["[3, 1, 2].sort()", [1, 2, 3]],
    ["[10, 9, 1].sort((a, b) => a - b)", [1, 9, 10]],
    ["[1, 2, 3].reduce((a, b) => a + b)", 6],
    ["[1, 2, 3].filter(x => x > 1).concat([9], 8)", [2, 3, 9, 8]],
    ["[1, 2, 3].slice(-2).join('-')", "2-3"],
    ["let a = [1]; a.push(2, 3); a.reverse()", [3, 2, 1]],
    ["'a,b'.split(',').length + 'abc'.indexOf('c')", 4],
    ["'$x'.replace('x', '$&$&')", "$$&$&"],
    ["(1.005).toFixed(1) + 'ab'.padStart(4, '.')", "1.0..ab"],
    ["try { throw 'boom' } catch (e) { e.message }", "boom"],
    ["try { throw {message: 'm'} } catch (e) { e.message + e.line }", "m1"],
    ["try { null.x } catch (e) { e.message }", 'cannot read "x" of null'],
    ["function f() { try { return 1 } finally { return 2 } } f()", 2],
    ["let r = 0; try { r = 1 } finally { r += 1 } r", 2],
  ])("%s", (src, expected) => {
    expect(value(src)).toEqual(expected);
  });

  it.each([
    ["2 / [1, 2]", 'cannot apply "/" to number and array'],
    ["[1] * [2]", "cannot multiply an array by an array"],
    ["[1] / [2]", "cannot divide an array by an array"],
    ["null + [1]", 'cannot apply "+" to null and array'],
    ["let a = 1; let a = 2", '"a" is already declared'],
    ["const c = 1; var c = 2", '"c" is already declared'],
    ["{ let x = 1 } x", "x is not defined"],
    ["const c = 1; c = 2", 'cannot assign to "c"'],
    ["time = 2", 'cannot assign to "time"'],
    ["x = 5", "x is not defined"],
    ["({}).constructor", 'property "constructor" is not available'],
    ["[].constructor", 'property "constructor" is not available'],
    ["''['__proto__']", 'property "__proto__" is not available'],
    ["({prototype: 1})", 'property "prototype" is not available'],
    ["let f = x => x; f.prototype", 'property "prototype" is not available'],
    ["Math.constructor", 'property "constructor" is not available'],
    ['"ab".repeat(600000)', "repeat is too long"],
    ["'x'.padStart(1e9)", "string is too long"],
    ["'ß'.repeat(600000).toUpperCase()", "string is too long"],
    ["let s = 'ab'; for (let i = 0; i < 30; i++) s = s + s", "string is too long"],
    ["let s = 'ab'; for (let i = 0; i < 30; i++) s = `${s}${s}`", "string is too long"],
    ["let a = []; a[599999] = 0; a.concat(a)", "array is too long"],
    ["let a = []; a[1000000] = 1", "array is too long"],
    ["let a = []; a[-1] = 1", "array index out of range"],
    ["Math.PI = 3", 'cannot set "PI"'],
    ["let q = 'ab'; q.x = 1", 'cannot set "x"'],
    ["({})[[1]]", "property key must be a number or a string"],
    ["5()", "number is not a function"],
    ["[1].map(3)", "callback must be a function"],
    ["for (const x of 5) {}", "for…of needs an array or a string"],
    ["'a'.replace(1, 'b')", "replace takes two strings"],
    ["try { nope } catch (e) { e.message = 1 }", 'cannot set "message"'],
  ])("%s fails with %j", (src, message) => {
    expect(error(src, { Math: { PI: Math.PI }, time: 0 })).toBe(message);
  });

  it("reports the line of the failing node", () => {
    expect(run("let a = 1\n\nnope + a")).toEqual({ ok: false, error: "nope is not defined", line: 3, limit: false });
    expect(runExpression(compileExpression("1 +"), {})).toEqual({ ok: false, error: "unexpected end of expression", line: 1 });
  });
});

describe("limits", () => {
  it("stops endless work by the step or the time limit and says it was a limit", () => {
    expect(run("while (true) {}", {}, { ms: 1e9 })).toMatchObject({ ok: false, error: "expression took too long (step limit)", limit: true });
    let clock = 0;
    const slow = run("let i = 0; while (true) { i++ }", {}, { steps: 1e9, now: () => (clock += 1) });
    expect(slow).toMatchObject({ ok: false, error: "expression took too long (time limit)", limit: true });
    // Work inside built-ins counts too.
    const wide = run("let a = []; a[999999] = 0; while (true) a.slice()", {}, { ms: 1e9 });
    expect(wide).toMatchObject({ error: "expression took too long (step limit)", limit: true });
    // Shared sub-arrays: short to build, a million leaves to turn into text.
    const shared = run("let b = [[]]; for (let i = 0; i < 21; i++) b = [b, b]; b.join('')", {}, { ms: 1e9 });
    expect(shared).toMatchObject({ ok: false, limit: true });
    const sorting = run("let s = 'x'.repeat(900000); let a = []; for (let i = 0; i < 300; i++) a.push(s); a.sort()", {}, { ms: 1e9 });
    expect(sorting).toMatchObject({ ok: false, limit: true });
  });

  it("does not let try catch a limit", () => {
    const r = run("function f(n) { return f(n + 1) } let c = 0; try { f(0) } catch (e) { c = 1 } c");
    expect(r).toMatchObject({ ok: false, error: "too much recursion", limit: true });
    expect(run("try { while (true) {} } catch (e) { 1 }")).toMatchObject({ ok: false, limit: true });
  });
});

describe("the environment", () => {
  it("reads names lazily, once, and unwraps property references where a value is needed", () => {
    let reads = 0;
    const env = {
      get heavy() {
        reads++;
        return 10;
      },
      get unused() {
        throw new Error("must not be read");
      },
      pos: propertyRef(() => [3, 4], { numKeys: 2, name: "Позиция" }),
      add: (a: unknown, b: unknown) => (a as number) + (b as number),
    };
    expect(value("heavy + heavy + add(1, 2)", env)).toBe(23);
    expect(reads).toBe(1);
    expect(value("pos + [1, 1]", env)).toEqual([4, 5]);
    expect(value("pos.numKeys + pos.length", env)).toBe(4);
    expect(value("let p = pos; p[0]", env)).toBe(3);
    expect(value("pos", env)).toEqual([3, 4]);
  });

  it("hands the program copies and frozen records, never the host's own objects", () => {
    const keys = [1, 2];
    const env = { keys, layer: hostRecord({ name: "A", size: [1, 2] }), plain: { n: 1 } };
    expect(value("keys.push(3); keys[0] = 9; keys", env)).toEqual([9, 2, 3]);
    expect(keys).toEqual([1, 2]);
    expect(error("layer.name = 'B'", env)).toBe('cannot set "name"');
    expect(error("plain.n = 2", env)).toBe('cannot set "n"');
    expect(value("plain.hasOwnProperty", env)).toBeUndefined();
  });

  it("turns host failures into results", () => {
    const env = {
      boom: () => {
        throw new Error("host broke");
      },
      odd: () => new Map(),
    };
    expect(run("boom()", env)).toEqual({ ok: false, error: "host broke", line: 0, limit: false });
    expect(run("odd()", env)).toMatchObject({ ok: false, error: "value of an unsupported kind" });
  });
});
