// Operators of the expression language on unwrapped values. Arithmetic on
// arrays is element-wise, so a position or a colour is one value.
import { LangError } from "./values";
import { checkText, kindName, toNumber, toPrimitive, toText, unwrap, type Value } from "./values";

const numberOr0 = (v: Value): number => {
  const u = unwrap(v);
  return typeof u === "number" ? u : 0;
};

function badOp(op: string, a: Value, b: Value): never {
  throw new LangError(`cannot apply "${op}" to ${kindName(a)} and ${kindName(b)}`);
}

function arrayArray(op: string, a: Value[], b: Value[]): number[] {
  if (op === "*") throw new LangError("cannot multiply an array by an array");
  if (op === "/") throw new LangError("cannot divide an array by an array");
  const n = Math.max(a.length, b.length);
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) {
    const x = numberOr0(a[i]);
    const y = numberOr0(b[i]);
    out[i] = op === "+" ? x + y : x - y;
  }
  return out;
}

function scalarOp(op: string, x: number, y: number): number {
  switch (op) {
    case "+":
      return x + y;
    case "-":
      return x - y;
    case "*":
      return x * y;
    default:
      return x / y;
  }
}

/** "+", "-", "*" or "/" where at least one side is an array. */
function vectorOp(op: string, a: Value, b: Value): number[] {
  const aa = Array.isArray(a);
  const ba = Array.isArray(b);
  if (aa && ba) return arrayArray(op, a, b);
  if (aa) {
    if (typeof b !== "number") badOp(op, a, b);
    return a.map((el) => scalarOp(op, numberOr0(el), b));
  }
  if (typeof a !== "number" || op === "/") badOp(op, a, b);
  return (b as Value[]).map((el) => scalarOp(op, a, numberOr0(el)));
}

function looseEqual(a: Value, b: Value): boolean {
  const ao = a !== null && typeof a === "object";
  const bo = b !== null && typeof b === "object";
  if (ao && bo) return a === b;
  if (a === null || a === undefined || b === null || b === undefined) return (a === null || a === undefined) && (b === null || b === undefined);
  // Objects meet primitives through their text, never through page methods.
  return (ao ? toPrimitive(a) : a) == (bo ? toPrimitive(b) : b);
}

function compare(op: string, a: Value, b: Value): boolean {
  const x = toPrimitive(a);
  const y = toPrimitive(b);
  switch (op) {
    case "<":
      return (x as number) < (y as number);
    case ">":
      return (x as number) > (y as number);
    case "<=":
      return (x as number) <= (y as number);
    default:
      return (x as number) >= (y as number);
  }
}

/** A binary operator on two unwrapped values. */
export function binary(op: string, a: Value, b: Value): Value {
  switch (op) {
    case "+": {
      if (typeof a === "string" || typeof b === "string") return checkText(toText(a) + toText(b));
      if (Array.isArray(a) || Array.isArray(b)) return vectorOp(op, a, b);
      const x = toPrimitive(a);
      const y = toPrimitive(b);
      if (typeof x === "string" || typeof y === "string") return checkText(String(x) + String(y));
      return toNumber(x as Value) + toNumber(y as Value);
    }
    case "-":
    case "*":
    case "/":
      if (Array.isArray(a) || Array.isArray(b)) return vectorOp(op, a, b);
      return scalarOp(op, toNumber(a), toNumber(b));
    case "%":
      return toNumber(a) % toNumber(b);
    case "**":
      return toNumber(a) ** toNumber(b);
    case "==":
      return looseEqual(a, b);
    case "!=":
      return !looseEqual(a, b);
    case "===":
      return a === b;
    case "!==":
      return a !== b;
    case "<":
    case ">":
    case "<=":
    case ">=":
      return compare(op, a, b);
    case "&":
      return toNumber(a) & toNumber(b);
    case "|":
      return toNumber(a) | toNumber(b);
    case "^":
      return toNumber(a) ^ toNumber(b);
    case "<<":
      return toNumber(a) << toNumber(b);
    case ">>":
      return toNumber(a) >> toNumber(b);
    case ">>>":
      return toNumber(a) >>> toNumber(b);
    default:
      throw new LangError(`unknown operator ${op}`);
  }
}

/** A unary operator other than typeof on an unwrapped value. */
export function unary(op: string, a: Value): Value {
  switch (op) {
    case "-":
      return Array.isArray(a) ? a.map((el) => -numberOr0(el)) : -toNumber(a);
    case "+":
      return toNumber(a);
    case "!":
      return !a;
    case "~":
      return ~toNumber(a);
    default:
      throw new LangError(`unknown operator ${op}`);
  }
}
