// The interpreter of the expression language: it walks the syntax tree
// against an environment handed in by the caller. Expressions come with
// project files and presets, so every run is bounded (steps, call depth, a
// deadline), reaches only what the environment gives it, and reports every
// failure as a value.
import { parseExpression, isSyntaxError } from "./parse";
import type { Block, Decl, Expr, ExprSyntaxError, Fn, ForOf, Id, Member, Program, Stmt, Try } from "./syntax";
import { binary, unary } from "./ops";
import { readMember, writeMember, memberName } from "./members";
import {
  Builtin,
  Closure,
  FORBIDDEN_MEMBERS,
  LangError,
  MAX_UNITS,
  PropRef,
  checkText,
  fromHost,
  setMeter,
  hostRecord,
  isFunction,
  isValue,
  kindName,
  toNumber,
  toText,
  truthy,
  typeName,
  unwrap,
  type ObjectValue,
  type Runtime,
  type Scope,
  type Value,
} from "./values";

export type ParseResult = Program | ExprSyntaxError;

export interface RunOptions {
  steps?: number;
  depth?: number;
  ms?: number;
  now?: () => number;
}

export type RunResult =
  | { ok: true; value: Value }
  | { ok: false; error: string; line: number; limit?: boolean };

export const DEFAULT_LIMITS = { steps: 2_000_000, depth: 200, ms: 50 } as const;

const CACHE_SIZE = 500;
const compiled = new Map<string, ParseResult>();

/** The parse result of a source, parsed once per distinct text. */
export function compileExpression(source: string): ParseResult {
  const known = compiled.get(source);
  if (known) return known;
  if (compiled.size > CACHE_SIZE) compiled.clear();
  const result = parseExpression(source);
  compiled.set(source, result);
  return result;
}

// Completions of a statement besides running on.
const NORMAL = 0;
const BREAK = 1;
const CONTINUE = 2;
const RETURN = 3;
type Completion = typeof NORMAL | typeof BREAK | typeof CONTINUE | typeof RETURN;

const limitError = (message: string) => new LangError(message, -1, true);

function newScope(parent: Scope | null): Scope {
  return { vars: new Map(), consts: null, parent };
}

/** The outermost scope: the environment's names, read on first use and then kept; never assigned. */
class EnvScope implements Scope {
  readonly vars = new Map<string, Value>();
  consts: Set<string> | null = null;
  readonly parent = null;
  constructor(private readonly env: object) {}

  has(name: string): boolean {
    return this.vars.has(name) || Object.hasOwn(this.env, name);
  }

  read(name: string): Value {
    if (this.vars.has(name)) return this.vars.get(name);
    const v = fromHost((this.env as Record<string, unknown>)[name], name);
    this.vars.set(name, v);
    return v;
  }
}

class Run implements Runtime {
  private steps = 0;
  private depth = 0;
  private readonly deadline: number;
  /** Line of the node evaluated last: where an error is reported. */
  line = 0;
  completion: Value = undefined;
  private retVal: Value = undefined;
  /** Calls of user functions under way; completions are kept only outside them. */
  private calls = 0;

  constructor(
    private readonly env: EnvScope,
    private readonly maxSteps: number,
    private readonly maxDepth: number,
    ms: number,
    private readonly now: () => number,
  ) {
    this.deadline = now() + ms;
  }

  charge(units: number): void {
    const before = this.steps;
    this.steps += units;
    if (this.steps > this.maxSteps) throw limitError("expression took too long (step limit)");
    if (Math.floor(before / 256) !== Math.floor(this.steps / 256) && this.now() > this.deadline) throw limitError("expression took too long (time limit)");
  }

  private tick(line: number): void {
    this.line = line;
    if (++this.steps > this.maxSteps) throw limitError("expression took too long (step limit)");
    if ((this.steps & 255) === 0 && this.now() > this.deadline) throw limitError("expression took too long (time limit)");
  }

  program(p: Program): Value {
    const scope = newScope(this.env);
    const code = this.statements(p.body, scope);
    return code === RETURN ? this.retVal : this.completion;
  }

  // ---- scopes ----

  private findScope(name: string, scope: Scope): Scope | null {
    for (let s: Scope | null = scope; s; s = s.parent) {
      if (s === this.env) return this.env.has(name) ? s : null;
      if (s.vars.has(name)) return s;
    }
    return null;
  }

  private lookup(name: string, scope: Scope): Value {
    const s = this.findScope(name, scope);
    if (!s) throw new LangError(`${name} is not defined`);
    return s === this.env ? this.env.read(name) : s.vars.get(name);
  }

  private declare(scope: Scope, kind: "var" | "let" | "const", name: string, v: Value): void {
    if (scope.vars.has(name) && (kind !== "var" || scope.consts?.has(name))) throw new LangError(`"${name}" is already declared`);
    scope.vars.set(name, v);
    if (kind === "const") (scope.consts ??= new Set()).add(name);
  }

  private assignName(name: string, v: Value, scope: Scope): void {
    const s = this.findScope(name, scope);
    if (!s) throw new LangError(`${name} is not defined`);
    if (s === this.env || s.consts?.has(name)) throw new LangError(`cannot assign to "${name}"`);
    s.vars.set(name, v);
  }

  // ---- statements ----

  private statements(body: readonly Stmt[], scope: Scope): Completion {
    // Function declarations exist before the block's statements run.
    for (const s of body) if (s.type === "FnDecl") this.declare(scope, "var", s.name, new Closure(s.fn, scope));
    for (const s of body) {
      const code = this.statement(s, scope);
      if (code !== NORMAL) return code;
    }
    return NORMAL;
  }

  private block(b: Block, scope: Scope): Completion {
    return this.statements(b.body, b.scoped ? newScope(scope) : scope);
  }

  private statement(s: Stmt, scope: Scope): Completion {
    this.tick(s.line);
    switch (s.type) {
      case "Expr": {
        const v = this.expr(s.e, scope);
        if (this.calls === 0) this.completion = v;
        return NORMAL;
      }
      case "Decl":
        this.declaration(s, scope);
        return NORMAL;
      case "If":
        if (truthy(this.expr(s.test, scope))) return this.statement(s.cons, scope);
        return s.alt ? this.statement(s.alt, scope) : NORMAL;
      case "Block":
        return this.block(s, scope);
      case "Return":
        this.retVal = s.arg ? this.expr(s.arg, scope) : undefined;
        return RETURN;
      case "While":
      case "DoWhile":
        return this.whileLoop(s.test, s.body, scope, s.type === "DoWhile");
      case "For":
        return this.forLoop(s, scope);
      case "ForOf":
        return this.forOf(s, scope);
      case "Break":
        return BREAK;
      case "Continue":
        return CONTINUE;
      case "Throw":
        throw new LangError(thrownMessage(unwrap(this.expr(s.arg, scope))), s.line);
      case "Try":
        return this.tryStatement(s, scope);
      case "FnDecl":
      case "Empty":
        return NORMAL;
      default:
        throw new LangError(`unsupported statement ${(s as Stmt).type}`);
    }
  }

  private declaration(d: Decl, scope: Scope): void {
    for (const item of d.items) this.declare(scope, d.kind, item.name, item.init ? this.expr(item.init, scope) : undefined);
  }

  /** A loop body; a block body gets a fresh scope each time. */
  private body(s: Stmt, scope: Scope): Completion {
    return s.type === "Block" ? this.block(s, scope) : this.statement(s, scope);
  }

  private whileLoop(test: Expr, bodyStmt: Stmt, scope: Scope, testAfter: boolean): Completion {
    for (let first = true; ; first = false) {
      if (!(testAfter && first) && !truthy(this.expr(test, scope))) return NORMAL;
      this.tick(bodyStmt.line);
      const code = this.body(bodyStmt, scope);
      if (code === BREAK) return NORMAL;
      if (code === RETURN) return code;
    }
  }

  private forLoop(s: Extract<Stmt, { type: "For" }>, outer: Scope): Completion {
    const scope = newScope(outer);
    if (s.init) {
      if (s.init.type === "Decl") this.declaration(s.init, scope);
      else this.expr(s.init, scope);
    }
    for (;;) {
      if (s.test && !truthy(this.expr(s.test, scope))) return NORMAL;
      this.tick(s.body.line);
      const code = this.body(s.body, scope);
      if (code === BREAK) return NORMAL;
      if (code === RETURN) return code;
      if (s.update) this.expr(s.update, scope);
    }
  }

  private forOf(s: ForOf, scope: Scope): Completion {
    const src = unwrap(this.expr(s.iter, scope));
    let items: readonly Value[];
    if (Array.isArray(src)) items = src;
    else if (typeof src === "string") items = Array.from(src);
    else throw new LangError("for…of needs an array or a string");
    for (let i = 0; i < items.length; i++) {
      this.tick(s.body.line);
      const iteration = newScope(scope);
      this.declare(iteration, s.kind, s.name, items[i]);
      const code = this.body(s.body, iteration);
      if (code === BREAK) return NORMAL;
      if (code === RETURN) return code;
    }
    return NORMAL;
  }

  private tryStatement(s: Try, scope: Scope): Completion {
    let code: Completion = NORMAL;
    let pending: LangError | null = null;
    try {
      code = this.block(s.body, scope);
    } catch (e) {
      // Limits and host failures always end the run.
      if (!(e instanceof LangError) || e.limit) throw e;
      if (e.line < 0) e.line = this.line;
      if (s.handler) {
        try {
          code = this.catchBlock(s, e, scope);
        } catch (e2) {
          if (!(e2 instanceof LangError) || e2.limit) throw e2;
          pending = e2;
        }
      } else {
        pending = e;
      }
    }
    if (s.fin) {
      const saved = this.retVal;
      const fin = this.block(s.fin, scope);
      if (fin !== NORMAL) return fin;
      this.retVal = saved;
    }
    if (pending) throw pending;
    return code;
  }

  private catchBlock(s: Try, e: LangError, scope: Scope): Completion {
    const inner = newScope(scope);
    if (s.param) this.declare(inner, "let", s.param, hostRecord({ message: e.message, line: e.line }));
    return this.statements(s.handler!.body, inner);
  }

  // ---- expressions ----

  private value(e: Expr, scope: Scope): Value {
    return unwrap(this.expr(e, scope));
  }

  expr(e: Expr, scope: Scope): Value {
    this.tick(e.line);
    switch (e.type) {
      case "Lit":
        return e.v;
      case "Id":
        return this.lookup(e.name, scope);
      case "Bin":
        return binary(e.op, this.value(e.a, scope), this.value(e.b, scope));
      case "Member":
        return this.member(e, scope);
      case "Call":
        return this.callExpr(e, scope);
      case "Assign":
        return this.assign(e, scope);
      case "Logic": {
        const a = this.value(e.a, scope);
        const takeLeft = e.op === "&&" ? !a : e.op === "||" ? !!a : a !== null && a !== undefined;
        return takeLeft ? a : this.expr(e.b, scope);
      }
      case "Cond":
        return truthy(this.expr(e.test, scope)) ? this.expr(e.cons, scope) : this.expr(e.alt, scope);
      case "Unary":
        return this.unaryExpr(e, scope);
      case "Update":
        return this.update(e, scope);
      case "Arr":
        return e.items.map((item) => this.expr(item, scope));
      case "Obj":
        return this.object(e, scope);
      case "Tpl":
        return this.template(e.parts, scope);
      case "Fn":
        return new Closure(e, scope);
      case "Seq":
        this.expr(e.a, scope);
        return this.expr(e.b, scope);
      default:
        throw new LangError(`unsupported expression ${(e as Expr).type}`);
    }
  }

  private unaryExpr(e: Extract<Expr, { type: "Unary" }>, scope: Scope): Value {
    if (e.op !== "typeof") return unary(e.op, this.value(e.a, scope));
    if (e.a.type === "Id" && !this.findScope(e.a.name, scope)) return "undefined";
    return typeName(this.value(e.a, scope));
  }

  private object(e: Extract<Expr, { type: "Obj" }>, scope: Scope): ObjectValue {
    const o = Object.create(null) as ObjectValue;
    for (const p of e.props) {
      if (FORBIDDEN_MEMBERS.has(p.key)) throw new LangError(`property "${p.key}" is not available`);
      o[p.key] = this.expr(p.value, scope);
    }
    return o;
  }

  private template(parts: readonly (string | Expr)[], scope: Scope): string {
    let out = "";
    for (const part of parts) {
      out += typeof part === "string" ? part : toText(this.value(part, scope));
      if (out.length > MAX_UNITS) checkText(out);
    }
    return out;
  }

  private memberKey(e: Member, scope: Scope): Value {
    return e.key.type === "Lit" ? e.key.v : this.value(e.key, scope);
  }

  private member(e: Member, scope: Scope): Value {
    const o = this.expr(e.o, scope);
    if (e.opt) {
      const u = unwrap(o);
      if (u === null || u === undefined) return undefined;
    }
    return readMember(o, this.memberKey(e, scope));
  }

  /** Reads a target and gives back how to store into it. */
  private target(t: Id | Member, scope: Scope): { get: () => Value; set: (v: Value) => void } {
    if (t.type === "Id") {
      return { get: () => this.lookup(t.name, scope), set: (v) => this.assignName(t.name, v, scope) };
    }
    // Not unwrapped: a property reference refuses writes instead of taking them on a copy.
    const o = this.expr(t.o, scope);
    const key = this.memberKey(t, scope);
    memberName(key);
    return { get: () => readMember(o, key), set: (v) => writeMember(o, key, v) };
  }

  private assign(e: Extract<Expr, { type: "Assign" }>, scope: Scope): Value {
    if (e.op === "=" && e.target.type === "Id") {
      const v = this.expr(e.value, scope);
      this.assignName(e.target.name, v, scope);
      return v;
    }
    const t = this.target(e.target, scope);
    let v: Value;
    if (e.op === "=") v = this.expr(e.value, scope);
    else v = binary(e.op.slice(0, -1), unwrap(t.get()), this.value(e.value, scope));
    t.set(v);
    return v;
  }

  private update(e: Extract<Expr, { type: "Update" }>, scope: Scope): Value {
    const t = this.target(e.a, scope);
    const old = toNumber(t.get());
    const next = e.op === "++" ? old + 1 : old - 1;
    t.set(next);
    return e.prefix ? next : old;
  }

  // ---- calls ----

  private callExpr(e: Extract<Expr, { type: "Call" }>, scope: Scope): Value {
    const f = unwrap(this.expr(e.f, scope));
    const args = e.args.map((a) => this.expr(a, scope));
    return this.call(f, args);
  }

  call(f: Value, args: Value[]): Value {
    if (f instanceof Closure) return this.callClosure(f, args);
    if (f instanceof Builtin) {
      const line = this.line;
      const result = f.call(args.map(unwrap), this);
      this.line = line;
      if (!isValue(result)) throw new LangError("value of an unsupported kind");
      return result;
    }
    throw new LangError(`${kindName(f)} is not a function`);
  }

  private callClosure(c: Closure, args: Value[]): Value {
    if (this.depth >= this.maxDepth) throw limitError("too much recursion");
    const fn: Fn = c.fn;
    const scope = newScope(c.scope);
    if (fn.name) scope.vars.set(fn.name, c);
    this.depth++;
    this.calls++;
    try {
      for (let i = 0; i < fn.params.length; i++) {
        const p = fn.params[i]!;
        let v = args[i];
        if (v === undefined && p.dflt) v = this.expr(p.dflt, scope);
        scope.vars.set(p.name, v);
      }
      const code = this.statements(fn.body.body, scope);
      const result = code === RETURN ? this.retVal : undefined;
      this.retVal = undefined;
      return result;
    } finally {
      this.depth--;
      this.calls--;
    }
  }
}

function thrownMessage(v: Value): string {
  if (typeof v === "string") return v;
  if (v !== null && typeof v === "object" && !Array.isArray(v) && !isFunction(v) && !(v instanceof PropRef)) {
    const m = Object.hasOwn(v, "message") ? (v as ObjectValue).message : undefined;
    if (m !== undefined) return toText(m);
  }
  return toText(v);
}

const isStackOverflow = (e: unknown) => e instanceof RangeError && /call stack|recursion/i.test(e.message);

function hostMessage(e: unknown): string {
  if (e instanceof Error) return e.message;
  try {
    return String(e);
  } catch {
    return "error";
  }
}

/** Runs a parse result against an environment; never throws. */
export function runExpression(parsed: ParseResult, env: object = {}, options: RunOptions = {}): RunResult {
  if (isSyntaxError(parsed)) return { ok: false, error: parsed.message, line: parsed.line };
  const now = options.now ?? (() => performance.now());
  let run: Run | undefined;
  let outer: ((units: number) => void) | null = null;
  try {
    run = new Run(
      new EnvScope(env),
      options.steps ?? DEFAULT_LIMITS.steps,
      options.depth ?? DEFAULT_LIMITS.depth,
      options.ms ?? DEFAULT_LIMITS.ms,
      now,
    );
    const r = run;
    outer = setMeter((units) => r.charge(units));
    return { ok: true, value: unwrap(run.program(parsed)) };
  } catch (e) {
    if (e instanceof LangError) return { ok: false, error: e.message, line: e.line < 0 ? (run?.line ?? 0) : e.line, limit: e.limit };
    return { ok: false, error: hostMessage(e), line: 0, limit: isStackOverflow(e) };
  } finally {
    if (run) setMeter(outer);
  }
}
