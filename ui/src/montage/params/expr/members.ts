// Member reading and writing. Every member of an array, a string or a
// number is one of the built-ins below: a program never reaches a method
// or prototype of the page.
import {
  Builtin,
  Closure,
  FORBIDDEN_MEMBERS,
  LangError,
  MAX_UNITS,
  PropRef,
  checkArray,
  checkText,
  isFunction,
  isPlainObject,
  joinArray,
  toNumber,
  toText,
  tooLong,
  truthy,
  unwrap,
  type NativeFn,
  type ObjectValue,
  type Runtime,
  type Value,
} from "./values";

/** The key of a member access as the text it names. */
export function memberName(key: Value): string {
  if (typeof key === "string") return key;
  if (typeof key === "number") return String(key);
  throw new LangError("property key must be a number or a string");
}

function closed(name: string): never {
  throw new LangError(`property "${name}" is not available`);
}

const INDEX = /^(0|[1-9]\d*)$/;

function indexOf(key: Value): number {
  if (typeof key === "number") return Number.isInteger(key) ? key : -1;
  return typeof key === "string" && INDEX.test(key) ? Number(key) : -1;
}

function callback(fn: Value): Value {
  if (!isFunction(fn)) throw new LangError("callback must be a function");
  return fn;
}

/** JavaScript's relative index: negative counts from the end, clamped to 0..len. */
function relIndex(v: Value, len: number, dflt: number): number {
  if (v === undefined) return dflt;
  const n = Math.trunc(toNumber(v)) || 0;
  return n < 0 ? Math.max(0, len + n) : Math.min(n, len);
}

function textOrder(a: Value, b: Value, rt: Runtime): number {
  if (a === undefined) return b === undefined ? 0 : 1;
  if (b === undefined) return -1;
  const x = toText(a);
  const y = toText(b);
  // Comparing long texts costs in proportion to their length.
  rt.charge(1 + ((x.length + y.length) >> 6));
  return x < y ? -1 : x > y ? 1 : 0;
}

function sortArray(arr: Value[], cmp: Value, rt: Runtime): Value[] {
  rt.charge(arr.length);
  if (cmp === undefined) return arr.sort((a, b) => textOrder(a, b, rt));
  const f = callback(cmp);
  return arr.sort((a, b) => {
    if (a === undefined) return b === undefined ? 0 : 1;
    if (b === undefined) return -1;
    return toNumber(rt.call(f, [a, b])) || 0;
  });
}

function reduceArray(arr: Value[], args: Value[], rt: Runtime): Value {
  const f = callback(args[0]);
  let i = 0;
  let acc: Value;
  if (args.length > 1) acc = args[1];
  else if (arr.length > 0) acc = arr[i++];
  else throw new LangError("reduce of an empty array with no initial value");
  for (; i < arr.length; i++) acc = rt.call(f, [acc, arr[i], i]);
  return acc;
}

function concatArrays(arr: Value[], args: Value[], rt: Runtime): Value[] {
  let n = arr.length;
  for (const a of args) n += Array.isArray(a) ? a.length : 1;
  if (n > MAX_UNITS) tooLong("array");
  rt.charge(n);
  const out = arr.slice();
  for (const a of args) {
    if (Array.isArray(a)) for (const el of a) out.push(el);
    else out.push(a);
  }
  return out;
}

function find(arr: Value[], fn: Value, rt: Runtime, want: "el" | "index" | "some" | "every"): Value {
  const f = callback(fn);
  for (let i = 0; i < arr.length; i++) {
    const hit = truthy(rt.call(f, [arr[i], i]));
    if (want === "every") {
      if (!hit) return false;
    } else if (hit) {
      return want === "el" ? arr[i] : want === "index" ? i : true;
    }
  }
  return want === "el" ? undefined : want === "index" ? -1 : want === "every";
}

function fillArray(arr: Value[], args: Value[]): Value[] {
  if (arr.length > MAX_UNITS) tooLong("array");
  return arr.fill(args[0], relIndex(args[1], arr.length, 0), relIndex(args[2], arr.length, arr.length));
}

const sameValueZero = (a: Value, b: Value) => a === b || (a !== a && b !== b);

const ARRAY_METHODS: Readonly<Record<string, (arr: Value[], args: Value[], rt: Runtime) => Value>> = {
  map: (arr, args, rt) => {
    const f = callback(args[0]);
    const out = new Array<Value>(arr.length);
    for (let i = 0; i < arr.length; i++) out[i] = rt.call(f, [arr[i], i]);
    return out;
  },
  filter: (arr, args, rt) => {
    const f = callback(args[0]);
    const out: Value[] = [];
    for (let i = 0; i < arr.length; i++) if (truthy(rt.call(f, [arr[i], i]))) out.push(arr[i]);
    return out;
  },
  forEach: (arr, args, rt) => {
    const f = callback(args[0]);
    for (let i = 0; i < arr.length; i++) rt.call(f, [arr[i], i]);
    return undefined;
  },
  reduce: reduceArray,
  some: (arr, args, rt) => find(arr, args[0], rt, "some"),
  every: (arr, args, rt) => find(arr, args[0], rt, "every"),
  find: (arr, args, rt) => find(arr, args[0], rt, "el"),
  findIndex: (arr, args, rt) => find(arr, args[0], rt, "index"),
  slice: (arr, args, rt) => {
    const from = relIndex(args[0], arr.length, 0);
    const to = relIndex(args[1], arr.length, arr.length);
    rt.charge(Math.max(0, to - from));
    return arr.slice(from, to);
  },
  concat: concatArrays,
  indexOf: (arr, args, rt) => {
    rt.charge(arr.length);
    return arr.indexOf(args[0]);
  },
  includes: (arr, args, rt) => {
    rt.charge(arr.length);
    return arr.some((el) => sameValueZero(el, args[0]));
  },
  join: (arr, args, rt) => {
    rt.charge(arr.length);
    return joinArray(arr, args[0] === undefined ? "," : toText(args[0]));
  },
  push: (arr, args) => {
    if (arr.length + args.length > MAX_UNITS) tooLong("array");
    for (const a of args) arr.push(a);
    return arr.length;
  },
  pop: (arr) => arr.pop(),
  reverse: (arr, _args, rt) => {
    rt.charge(arr.length);
    return arr.reverse();
  },
  fill: (arr, args, rt) => {
    rt.charge(arr.length);
    return fillArray(arr, args);
  },
  sort: (arr, args, rt) => sortArray(arr, args[0], rt),
};

function num(v: Value, dflt: number): number {
  if (v === undefined) return dflt;
  return Math.trunc(toNumber(v)) || 0;
}

function pad(s: string, args: Value[], atStart: boolean): string {
  const len = num(args[0], 0);
  if (len > MAX_UNITS) tooLong("string");
  const fill = args[1] === undefined ? " " : toText(args[1]);
  return atStart ? s.padStart(len, fill) : s.padEnd(len, fill);
}

function replaceFirst(s: string, args: Value[]): string {
  const [find, by] = args;
  if (typeof find !== "string" || typeof by !== "string") throw new LangError("replace takes two strings");
  // Literal replacement: "$&" and the like would let a short text multiply.
  const at = s.indexOf(find);
  if (at < 0) return s;
  return checkText(s.slice(0, at) + by + s.slice(at + find.length));
}

function repeat(s: string, args: Value[]): string {
  const count = num(args[0], 0);
  if (count < 0 || count * s.length >= MAX_UNITS) throw new LangError("repeat is too long");
  return s.repeat(count);
}

function split(s: string, args: Value[], rt: Runtime): Value[] {
  if (args[0] === undefined) return [s];
  const limit = args[1] === undefined ? undefined : num(args[1], 0) >>> 0;
  rt.charge(s.length);
  return checkArray(s.split(toText(args[0]), limit));
}

const STRING_METHODS: Readonly<Record<string, (s: string, args: Value[], rt: Runtime) => Value>> = {
  slice: (s, a) => s.slice(num(a[0], 0), a[1] === undefined ? undefined : num(a[1], 0)),
  substring: (s, a) => s.substring(num(a[0], 0), a[1] === undefined ? undefined : num(a[1], 0)),
  substr: (s, a) => {
    const from = relIndex(a[0], s.length, 0);
    return s.slice(from, from + Math.max(0, num(a[1], s.length)));
  },
  // Case mapping can lengthen a text ("ß" becomes "SS").
  toUpperCase: (s) => checkText(s.toUpperCase()),
  toLowerCase: (s) => checkText(s.toLowerCase()),
  split,
  indexOf: (s, a) => s.indexOf(toText(a[0]), num(a[1], 0)),
  lastIndexOf: (s, a) => s.lastIndexOf(toText(a[0]), a[1] === undefined ? Infinity : num(a[1], 0)),
  includes: (s, a) => s.includes(toText(a[0]), num(a[1], 0)),
  startsWith: (s, a) => s.startsWith(toText(a[0]), num(a[1], 0)),
  endsWith: (s, a) => s.endsWith(toText(a[0]), a[1] === undefined ? s.length : num(a[1], 0)),
  charAt: (s, a) => s.charAt(num(a[0], 0)),
  charCodeAt: (s, a) => s.charCodeAt(num(a[0], 0)),
  trim: (s) => s.trim(),
  padStart: (s, a) => pad(s, a, true),
  padEnd: (s, a) => pad(s, a, false),
  replace: replaceFirst,
  repeat,
};

const NUMBER_METHODS: Readonly<Record<string, (n: number, args: Value[]) => Value>> = {
  toFixed: (n, a) => n.toFixed(num(a[0], 0)),
  toPrecision: (n, a) => (a[0] === undefined ? String(n) : n.toPrecision(num(a[0], 0))),
  toString: (n: number, a: Value[]) => n.toString(num(a[0], 10)),
};

function bound<T>(name: string, self: T, method: (self: T, args: Value[], rt: Runtime) => Value): Builtin {
  const call: NativeFn = (args, rt) => method(self, args, rt);
  return new Builtin(name, call);
}

/** The built-in of a method table bound to its value, or undefined. */
function methodOf<T>(table: Readonly<Record<string, (self: T, args: Value[], rt: Runtime) => Value>>, key: Value, self: T): Value {
  const m = typeof key === "string" && Object.hasOwn(table, key) ? table[key] : undefined;
  return m ? bound(key as string, self, m) : undefined;
}

function readIndexed(o: string | Value[], key: Value): Value | typeof NOT_INDEX {
  if (key === "length") return o.length;
  const i = indexOf(key);
  return i >= 0 ? o[i] : NOT_INDEX;
}

const NOT_INDEX = Symbol("not an index");

function readArray(arr: Value[], key: Value): Value {
  const v = readIndexed(arr, key);
  return v !== NOT_INDEX ? v : methodOf(ARRAY_METHODS, key, arr);
}

function readString(s: string, key: Value): Value {
  const v = readIndexed(s, key);
  return v !== NOT_INDEX ? v : methodOf(STRING_METHODS, key, s);
}

/** `o[key]`, with `o` as evaluated (a property reference is looked into first). */
export function readMember(o: Value, key: Value): Value {
  const name = memberName(key);
  if (FORBIDDEN_MEMBERS.has(name)) closed(name);
  if (o instanceof PropRef) {
    if (Object.hasOwn(o.fields, name)) return o.fields[name];
    o = unwrap(o);
  }
  if (o === null || o === undefined) throw new LangError(`cannot read "${name}" of ${o === null ? "null" : "undefined"}`);
  if (Array.isArray(o)) return readArray(o, key);
  if (typeof o === "string") return readString(o, key);
  if (typeof o === "number") return methodOf(NUMBER_METHODS, key, o);
  if (o instanceof Closure) return name === "name" ? (o.fn.name ?? "") : undefined;
  if (o instanceof Builtin) return name === "name" ? o.name : undefined;
  if (typeof o === "object") return Object.hasOwn(o, name) ? (o as ObjectValue)[name] : undefined;
  return undefined;
}

/** `o[key] = v`: array elements and the program's own objects only. */
export function writeMember(o: Value, key: Value, v: Value): void {
  const name = memberName(key);
  if (FORBIDDEN_MEMBERS.has(name)) closed(name);
  if (Array.isArray(o)) {
    const i = indexOf(key);
    if (i < 0 || i > MAX_UNITS) throw new LangError("array index out of range");
    if (i >= MAX_UNITS) tooLong("array");
    o[i] = v;
    return;
  }
  if (isPlainObject(o)) {
    o[name] = v;
    return;
  }
  throw new LangError(`cannot set "${name}"`);
}
