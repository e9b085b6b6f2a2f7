// The values an expression works with, their conversions, and the wrappers
// through which the environment hands values in. Nothing here ever calls a
// method of a value: texts and numbers are made by hand, so no prototype
// method, getter or conversion hook of the page is reached.
import type { Fn } from "./syntax";

/** Every string and array an expression makes stays at or below this many units. */
export const MAX_UNITS = 1_000_000;

export type Value =
  | undefined
  | null
  | number
  | string
  | boolean
  | Value[]
  | ObjectValue
  | Closure
  | Builtin
  | PropRef;

/** A plain object (made by the program, mutable) or a host record (frozen): both have no prototype. */
export interface ObjectValue {
  [key: string]: Value;
}

/** Names that no member access, assignment or object literal may use. */
export const FORBIDDEN_MEMBERS: ReadonlySet<string> = new Set([
  "constructor",
  "__proto__",
  "prototype",
  "__defineGetter__",
  "__defineSetter__",
  "__lookupGetter__",
  "__lookupSetter__",
]);

/** A language error: a run-time failure the program may catch, unless it is a limit. */
export class LangError {
  constructor(
    readonly message: string,
    /** 0 when unknown; −1 until the call site fills it in. */
    public line = -1,
    readonly limit = false,
  ) {}
}

/** Ends a built-in function with a language error. */
export function fail(message: string): never {
  throw new LangError(message);
}

export interface Scope {
  readonly vars: Map<string, Value>;
  consts: Set<string> | null;
  readonly parent: Scope | null;
}

export class Closure {
  constructor(
    readonly fn: Fn,
    readonly scope: Scope,
  ) {
    Object.freeze(this);
  }
}

/** What a built-in function may ask of the run that calls it. */
export interface Runtime {
  /** Calls a user or built-in function with the given arguments. */
  call(fn: Value, args: Value[]): Value;
  /** Counts work done inside a built-in against the step and time limits. */
  charge(units: number): void;
}

export type NativeFn = (args: Value[], rt: Runtime) => unknown;

export class Builtin {
  constructor(
    readonly name: string,
    readonly call: NativeFn,
  ) {
    Object.freeze(this);
  }
}

/** A value computed on demand, with named fields of its own. */
export class PropRef {
  constructor(
    readonly get: () => unknown,
    readonly fields: ObjectValue,
  ) {
    Object.freeze(this);
  }
}

// ---- wrapping host values ------------------------------------------------------

/** A built-in function from a plain function of its (unwrapped) arguments. */
export function builtin(name: string, fn: (...args: Value[]) => unknown): Builtin {
  return new Builtin(name, (args) => fromHost(fn(...args)));
}

/** A frozen record without prototype; function fields become built-ins named by their key. */
export function hostRecord(fields: Readonly<Record<string, unknown>>): ObjectValue {
  const rec = Object.create(null) as Record<string, Value>;
  for (const key of Object.keys(fields)) rec[key] = fromHost(fields[key], key);
  return Object.freeze(rec);
}

export function propertyRef(get: () => unknown, fields: Readonly<Record<string, unknown>> = {}): PropRef {
  return new PropRef(get, hostRecord(fields));
}

function isPlainJsObject(x: object): boolean {
  const proto = Object.getPrototypeOf(x) as unknown;
  return proto === Object.prototype;
}

/**
 * A value handed in by the environment or returned by a built-in, as a
 * value of the language: plain functions become built-ins, plain records
 * become frozen host records; anything else is refused.
 */
export function fromHost(x: unknown, name = ""): Value {
  switch (typeof x) {
    case "undefined":
    case "number":
    case "string":
    case "boolean":
      return x;
    case "function":
      return builtin(name || (x as { name?: string }).name || "", x as (...args: Value[]) => unknown);
    case "object": {
      if (x === null || x instanceof Closure || x instanceof Builtin || x instanceof PropRef) return x as Value;
      // A copy, so that a program's writes never reach the host's own arrays.
      if (Array.isArray(x)) return checkArray(x.map((el) => fromHost(el)));
      if (Object.getPrototypeOf(x) === null && Object.isFrozen(x)) return x as ObjectValue;
      if (Object.getPrototypeOf(x) === null || isPlainJsObject(x)) return hostRecord(x as Record<string, unknown>);
      return fail("value of an unsupported kind");
    }
    default:
      return fail("value of an unsupported kind");
  }
}

// ---- kinds and conversions -----------------------------------------------------

export const isFunction = (v: Value): v is Closure | Builtin => v instanceof Closure || v instanceof Builtin;

/** A plain object of the program: the only objects a program may write to. */
export function isPlainObject(v: Value): v is ObjectValue {
  return typeof v === "object" && v !== null && !Array.isArray(v) && !isFunction(v) && !(v instanceof PropRef) && !Object.isFrozen(v);
}

/** "array", "null" or the type name, for messages. */
export function kindName(v: Value): string {
  if (v === null) return "null";
  if (Array.isArray(v)) return "array";
  if (isFunction(v)) return "function";
  return typeof v;
}

export function typeName(v: Value): string {
  if (isFunction(v)) return "function";
  if (v === null || typeof v === "object") return "object";
  return typeof v;
}

/** The value a property reference stands for (refs to refs are followed). */
export function unwrap(v: Value): Value {
  for (let i = 0; v instanceof PropRef && i < 16; i++) v = fromHost(v.get());
  return v instanceof PropRef ? undefined : v;
}

export function tooLong(kind: "string" | "array"): never {
  throw new LangError(`${kind} is too long`);
}

// The run in progress counts the work of turning arrays into text: shared
// sub-arrays make that work grow much faster than the text.
let meter: ((units: number) => void) | null = null;

/** Installs the work counter of a run; returns the one it replaces, for nested runs. */
export function setMeter(next: ((units: number) => void) | null): ((units: number) => void) | null {
  const before = meter;
  meter = next;
  return before;
}

function joinInto(arr: readonly Value[], sep: string, path: Set<readonly Value[]>): string {
  // A cycle reads as an empty text.
  if (path.has(arr)) return "";
  path.add(arr);
  meter?.(arr.length + 1);
  let out = "";
  for (let i = 0; i < arr.length; i++) {
    if (i > 0) out += sep;
    const el = unwrap(arr[i]);
    if (el !== null && el !== undefined) out += Array.isArray(el) ? joinInto(el, ",", path) : textOf(el);
    if (out.length > MAX_UNITS) tooLong("string");
  }
  path.delete(arr);
  return out;
}

export function joinArray(arr: readonly Value[], sep: string): string {
  return joinInto(arr, sep, new Set());
}

function textOf(v: Value): string {
  switch (typeof v) {
    case "string":
      return v;
    case "number":
    case "boolean":
    case "undefined":
      return String(v);
    default:
      if (v === null) return "null";
      if (Array.isArray(v)) return joinArray(v, ",");
      if (isFunction(v)) return "function";
      return "[object Object]";
  }
}

export function toText(v: Value): string {
  return textOf(unwrap(v));
}

export function toNumber(v: Value): number {
  const u = unwrap(v);
  switch (typeof u) {
    case "number":
      return u;
    case "string":
      return Number(u);
    case "boolean":
      return u ? 1 : 0;
    case "undefined":
      return NaN;
    default:
      if (u === null) return 0;
      return Array.isArray(u) ? Number(joinArray(u, ",")) : NaN;
  }
}

/** The primitive a value turns into for the operators that JavaScript would convert with. */
export function toPrimitive(v: Value): string | number | boolean | null | undefined {
  const u = unwrap(v);
  return u !== null && typeof u === "object" ? textOf(u) : (u as string | number | boolean | null | undefined);
}

export function truthy(v: Value): boolean {
  return Boolean(unwrap(v));
}

export function checkText(s: string): string {
  return s.length > MAX_UNITS ? tooLong("string") : s;
}

export function checkArray<T>(a: T[]): T[] {
  return a.length > MAX_UNITS ? tooLong("array") : a;
}

/** Whether a value is one of the language's kinds (for checks at the boundary). */
export function isValue(v: unknown): v is Value {
  switch (typeof v) {
    case "undefined":
    case "number":
    case "string":
    case "boolean":
      return true;
    case "object":
      return v === null || Array.isArray(v) || v instanceof Closure || v instanceof Builtin || v instanceof PropRef || Object.getPrototypeOf(v) === null;
    default:
      return false;
  }
}
