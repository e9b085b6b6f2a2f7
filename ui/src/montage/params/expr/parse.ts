// The parser of the expression language: recursive descent for statements,
// precedence climbing for binary operators. Semicolons are always optional.
import type {
  Block,
  Decl,
  DeclKind,
  Expr,
  ExprSyntaxError,
  Fn,
  Id,
  Member,
  Param,
  Program,
  Stmt,
} from "./syntax";
import { tokenize, type Token } from "./tokens";

/** Binding levels of the binary operators; higher binds tighter. */
export const BINARY_LEVELS: Readonly<Record<string, number>> = {
  "??": 1,
  "||": 2,
  "&&": 3,
  "|": 4,
  "^": 5,
  "&": 6,
  "==": 7,
  "!=": 7,
  "===": 7,
  "!==": 7,
  "<": 8,
  ">": 8,
  "<=": 8,
  ">=": 8,
  "<<": 9,
  ">>": 9,
  ">>>": 9,
  "+": 10,
  "-": 10,
  "*": 11,
  "/": 11,
  "%": 11,
  "**": 12,
};

export const ASSIGN_OPS: ReadonlySet<string> = new Set(["=", "+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>="]);

const UNARY_OPS = new Set(["-", "+", "!", "~"]);
const OPENERS = new Set(["(", "[", "{"]);
const CLOSERS = new Set([")", "]", "}"]);

class ParseFault {
  constructor(readonly message: string, readonly line: number) {}
}

const isTarget = (e: Expr): e is Id | Member => e.type === "Id" || e.type === "Member";

function blockOf(body: Stmt[], line: number): Block {
  return { type: "Block", line, body, scoped: body.some((s) => s.type === "Decl" || s.type === "FnDecl") };
}

class Parser {
  private pos = 0;
  // Index of the bracket that closes each opening one (any kind closes any
  // kind), found once so that spotting an arrow function stays linear.
  private readonly closing: Int32Array;

  constructor(private readonly tokens: Token[]) {
    this.closing = new Int32Array(tokens.length).fill(-1);
    const open: number[] = [];
    tokens.forEach((t, i) => {
      if (t.kind !== "p") return;
      if (OPENERS.has(t.value)) open.push(i);
      else if (CLOSERS.has(t.value) && open.length > 0) this.closing[open.pop()!] = i;
    });
  }

  get line(): number {
    return this.peek().line;
  }

  private peek(offset = 0): Token {
    return this.tokens[Math.min(this.pos + offset, this.tokens.length - 1)]!;
  }

  private next(): Token {
    const t = this.peek();
    if (this.pos < this.tokens.length - 1) this.pos++;
    return t;
  }

  private isP(value: string, offset = 0): boolean {
    const t = this.peek(offset);
    return t.kind === "p" && t.value === value;
  }

  private isKw(value: string, offset = 0): boolean {
    const t = this.peek(offset);
    return t.kind === "kw" && t.value === value;
  }

  private atEnd(): boolean {
    return this.peek().kind === "eof";
  }

  private fail(message: string, line = this.line): never {
    throw new ParseFault(message, line);
  }

  private expectP(value: string): void {
    if (!this.isP(value)) this.fail(`expected "${value}"`);
    this.next();
  }

  private expectName(): string {
    const t = this.peek();
    if (t.kind !== "id") this.fail("expected a name");
    this.next();
    return t.value as string;
  }

  private semi(): void {
    if (this.isP(";")) this.next();
  }

  // ---- statements ----

  program(): Program {
    const line = this.line;
    const body: Stmt[] = [];
    while (!this.atEnd()) body.push(this.statement());
    return { type: "Program", line, body };
  }

  private block(): Block {
    const line = this.line;
    this.expectP("{");
    const body: Stmt[] = [];
    while (!this.isP("}")) {
      if (this.atEnd()) this.fail("missing }");
      body.push(this.statement());
    }
    this.next();
    return blockOf(body, line);
  }

  private statement(): Stmt {
    const t = this.peek();
    if (t.kind === "p" && t.value === "{") return this.block();
    if (t.kind === "p" && t.value === ";") {
      this.next();
      return { type: "Empty", line: t.line };
    }
    if (t.kind === "kw") {
      switch (t.value) {
        case "var":
        case "let":
        case "const": {
          const d = this.declaration();
          this.semi();
          return d;
        }
        case "function": {
          this.next();
          const name = this.expectName();
          return { type: "FnDecl", line: t.line, name, fn: this.functionRest(name, t.line) };
        }
        case "if":
          return this.ifStatement();
        case "while": {
          this.next();
          const test = this.condition();
          return { type: "While", line: t.line, test, body: this.statement() };
        }
        case "do":
          return this.doWhile();
        case "for":
          return this.forStatement();
        case "break":
        case "continue":
          this.next();
          this.semi();
          return { type: t.value === "break" ? "Break" : "Continue", line: t.line };
        case "return":
          return this.returnStatement();
        case "throw": {
          this.next();
          const arg = this.expression();
          this.semi();
          return { type: "Throw", line: t.line, arg };
        }
        case "try":
          return this.tryStatement();
      }
    }
    const e = this.expression();
    this.semi();
    return { type: "Expr", line: t.line, e };
  }

  private declaration(): Decl {
    const t = this.next();
    const items: Decl["items"] = [];
    do {
      const name = this.expectName();
      let init: Expr | null = null;
      if (this.isP("=")) {
        this.next();
        init = this.assignment();
      }
      items.push({ name, init });
    } while (this.isP(",") && this.next());
    return { type: "Decl", line: t.line, kind: t.value as DeclKind, items };
  }

  private condition(): Expr {
    this.expectP("(");
    const test = this.expression();
    this.expectP(")");
    return test;
  }

  private ifStatement(): Stmt {
    const line = this.next().line;
    const test = this.condition();
    const cons = this.statement();
    let alt: Stmt | null = null;
    if (this.isKw("else")) {
      this.next();
      alt = this.statement();
    }
    return { type: "If", line, test, cons, alt };
  }

  private doWhile(): Stmt {
    const line = this.next().line;
    const body = this.statement();
    if (!this.isKw("while")) this.fail("expected while");
    this.next();
    const test = this.condition();
    this.semi();
    return { type: "DoWhile", line, test, body };
  }

  private isDeclKw(offset = 0): boolean {
    return this.isKw("var", offset) || this.isKw("let", offset) || this.isKw("const", offset);
  }

  private forStatement(): Stmt {
    const line = this.next().line;
    this.expectP("(");
    if (this.isDeclKw() && this.peek(1).kind === "id" && this.isKw("of", 2)) {
      const kind = this.next().value as DeclKind;
      const name = this.next().value as string;
      this.next();
      const iter = this.expression();
      this.expectP(")");
      return { type: "ForOf", line, kind, name, iter, body: this.statement() };
    }
    let init: Decl | Expr | null = null;
    if (!this.isP(";")) init = this.isDeclKw() ? this.declaration() : this.expression();
    this.expectP(";");
    const test = this.isP(";") ? null : this.expression();
    this.expectP(";");
    const update = this.isP(")") ? null : this.expression();
    this.expectP(")");
    return { type: "For", line, init, test, update, body: this.statement() };
  }

  private returnStatement(): Stmt {
    const t = this.next();
    const n = this.peek();
    let arg: Expr | null = null;
    // The argument must start on the line of the keyword.
    if (n.line === t.line && n.kind !== "eof" && !this.isP(";") && !this.isP("}")) arg = this.expression();
    this.semi();
    return { type: "Return", line: t.line, arg };
  }

  private tryStatement(): Stmt {
    const line = this.next().line;
    const body = this.block();
    let param: string | null = null;
    let handler: Block | null = null;
    let fin: Block | null = null;
    if (this.isKw("catch")) {
      this.next();
      if (this.isP("(")) {
        this.next();
        param = this.expectName();
        this.expectP(")");
      }
      handler = this.block();
    }
    if (this.isKw("finally")) {
      this.next();
      fin = this.block();
    }
    if (!handler && !fin) this.fail("expected catch or finally");
    return { type: "Try", line, body, param, handler, fin };
  }

  // ---- functions ----

  private params(): Param[] {
    const list: Param[] = [];
    if (this.isP(")")) return list;
    do {
      const name = this.expectName();
      let dflt: Expr | null = null;
      if (this.isP("=")) {
        this.next();
        dflt = this.assignment();
      }
      list.push({ name, dflt });
    } while (this.isP(",") && this.next());
    return list;
  }

  private functionRest(name: string | null, line: number): Fn {
    this.expectP("(");
    const params = this.params();
    this.expectP(")");
    return { type: "Fn", line, name, params, body: this.block() };
  }

  private isArrow(): boolean {
    const t = this.peek();
    if (t.kind === "id") return this.isP("=>", 1);
    if (t.kind !== "p" || t.value !== "(") return false;
    const close = this.closing[this.pos] ?? -1;
    const after = this.tokens[close + 1];
    return close >= 0 && after !== undefined && after.kind === "p" && after.value === "=>";
  }

  private arrow(): Fn {
    const line = this.line;
    let params: Param[];
    if (this.peek().kind === "id") {
      params = [{ name: this.next().value as string, dflt: null }];
    } else {
      this.next();
      params = this.params();
      this.expectP(")");
    }
    this.expectP("=>");
    if (this.isP("{")) return { type: "Fn", line, name: null, params, body: this.block() };
    const arg = this.assignment();
    return { type: "Fn", line, name: null, params, body: blockOf([{ type: "Return", line: arg.line, arg }], arg.line) };
  }

  // ---- expressions ----

  expression(): Expr {
    let a = this.assignment();
    while (this.isP(",")) {
      this.next();
      const b = this.assignment();
      a = { type: "Seq", line: a.line, a, b };
    }
    return a;
  }

  private assignment(): Expr {
    if (this.isArrow()) return this.arrow();
    const left = this.conditional();
    const t = this.peek();
    if (t.kind !== "p" || !ASSIGN_OPS.has(t.value)) return left;
    if (!isTarget(left)) this.fail("invalid assignment target");
    this.next();
    const value = this.assignment();
    return { type: "Assign", line: left.line, op: t.value, target: left, value };
  }

  private conditional(): Expr {
    const test = this.binary(1);
    if (!this.isP("?")) return test;
    this.next();
    const cons = this.assignment();
    this.expectP(":");
    const alt = this.assignment();
    return { type: "Cond", line: test.line, test, cons, alt };
  }

  private binary(min: number): Expr {
    let left = this.unary();
    for (;;) {
      const t = this.peek();
      const level = t.kind === "p" ? BINARY_LEVELS[t.value] : undefined;
      if (level === undefined || level < min) return left;
      this.next();
      const op = t.value as string;
      const right = this.binary(op === "**" ? level : level + 1);
      left =
        op === "&&" || op === "||" || op === "??"
          ? { type: "Logic", line: left.line, op, a: left, b: right }
          : { type: "Bin", line: left.line, op, a: left, b: right };
    }
  }

  private unary(): Expr {
    const t = this.peek();
    if ((t.kind === "p" && UNARY_OPS.has(t.value)) || (t.kind === "kw" && t.value === "typeof")) {
      this.next();
      return { type: "Unary", line: t.line, op: t.value as "-" | "+" | "!" | "~" | "typeof", a: this.unary() };
    }
    if (t.kind === "p" && (t.value === "++" || t.value === "--")) {
      this.next();
      const a = this.unary();
      if (!isTarget(a)) this.fail("invalid update target");
      return { type: "Update", line: t.line, op: t.value, prefix: true, a };
    }
    return this.postfix();
  }

  private postfix(): Expr {
    const e = this.callMember();
    const t = this.peek();
    const prev = this.tokens[this.pos - 1];
    if (t.kind !== "p" || (t.value !== "++" && t.value !== "--") || !prev || prev.line !== t.line) return e;
    if (!isTarget(e)) this.fail("invalid update target");
    this.next();
    return { type: "Update", line: e.line, op: t.value, prefix: false, a: e };
  }

  private memberName(message: string): string {
    const t = this.peek();
    if (t.kind !== "id" && t.kind !== "kw") this.fail(message);
    this.next();
    return t.value as string;
  }

  private callMember(): Expr {
    let e = this.primary();
    for (;;) {
      const line = this.line;
      if (this.isP(".")) {
        this.next();
        e = { type: "Member", line, o: e, key: { type: "Lit", line, v: this.memberName("expected a property name") }, opt: false };
      } else if (this.isP("?") && this.isP(".", 1)) {
        this.next();
        this.next();
        e = { type: "Member", line, o: e, key: { type: "Lit", line, v: this.memberName("expected a name") }, opt: true };
      } else if (this.isP("[")) {
        this.next();
        const key = this.expression();
        this.expectP("]");
        e = { type: "Member", line, o: e, key, opt: false };
      } else if (this.isP("(")) {
        this.next();
        const args: Expr[] = [];
        if (!this.isP(")")) {
          do args.push(this.assignment());
          while (this.isP(",") && this.next());
        }
        this.expectP(")");
        e = { type: "Call", line, f: e, args };
      } else {
        return e;
      }
    }
  }

  private primary(): Expr {
    const t = this.peek();
    const line = t.line;
    switch (t.kind) {
      case "num":
      case "str":
        this.next();
        return { type: "Lit", line, v: t.value };
      case "tpl":
        this.next();
        return { type: "Tpl", line, parts: t.value.map((part, i) => (i % 2 === 0 ? part : templatePart(part, t.lines[(i - 1) / 2] ?? line))) };
      case "id":
        this.next();
        return { type: "Id", line, name: t.value };
      case "eof":
        return this.fail("unexpected end of expression");
      case "kw":
        return this.keywordPrimary(t.value, line);
      case "p":
        return this.punctuatorPrimary(t.value, line);
    }
  }

  private keywordPrimary(word: string, line: number): Expr {
    switch (word) {
      case "true":
      case "false":
        this.next();
        return { type: "Lit", line, v: word === "true" };
      case "null":
        this.next();
        return { type: "Lit", line, v: null };
      case "undefined":
        this.next();
        return { type: "Lit", line, v: undefined };
      case "function": {
        this.next();
        const name = this.peek().kind === "id" ? (this.next().value as string) : null;
        return this.functionRest(name, line);
      }
      default:
        return this.fail(`unexpected "${word}"`);
    }
  }

  private punctuatorPrimary(p: string, line: number): Expr {
    switch (p) {
      case "(": {
        this.next();
        const e = this.expression();
        this.expectP(")");
        return e;
      }
      case "[":
        return this.arrayLiteral(line);
      case "{":
        return this.objectLiteral(line);
      case "/":
      case "/=":
        return this.fail("regular expressions are not supported");
      default:
        return this.fail(`unexpected "${p}"`);
    }
  }

  private arrayLiteral(line: number): Expr {
    this.next();
    const items: Expr[] = [];
    while (!this.isP("]")) {
      items.push(this.assignment());
      if (!this.isP(",")) break;
      this.next();
    }
    this.expectP("]");
    return { type: "Arr", line, items };
  }

  private objectLiteral(line: number): Expr {
    this.next();
    const props: { key: string; value: Expr }[] = [];
    while (!this.isP("}")) {
      const k = this.peek();
      if (k.kind === "id" && !this.isP(":", 1)) {
        this.next();
        props.push({ key: k.value, value: { type: "Id", line: k.line, name: k.value } });
      } else if (k.kind === "id" || k.kind === "kw" || k.kind === "str" || k.kind === "num") {
        this.next();
        if (!this.isP(":")) this.fail("expected :");
        this.next();
        props.push({ key: String(k.value), value: this.assignment() });
      } else {
        this.fail("expected a key");
      }
      if (!this.isP(",")) break;
      this.next();
    }
    this.expectP("}");
    return { type: "Obj", line, props };
  }
}

// A template's expression part is a program of its own; its first statement's
// expression is used, and an empty part gives the empty text.
function templatePart(source: string, line: number): Expr {
  const tokens = tokenize(source, line);
  if (!Array.isArray(tokens)) throw new ParseFault(tokens.message, tokens.line);
  const program = new Parser(tokens).program();
  const first = program.body[0];
  if (!first) return { type: "Lit", line, v: "" };
  if (first.type !== "Expr") throw new ParseFault(`unexpected "${String(tokens[0]!.value)}"`, first.line);
  return first.e;
}

const isStackOverflow = (e: unknown) => e instanceof RangeError;

/** The syntax tree of a source, or its first syntax error. */
export function parseExpression(source: string): Program | ExprSyntaxError {
  const tokens = tokenize(source);
  if (!Array.isArray(tokens)) return tokens;
  const parser = new Parser(tokens);
  try {
    return parser.program();
  } catch (e) {
    if (e instanceof ParseFault) return { message: e.message, line: e.line };
    if (isStackOverflow(e)) return { message: "too much recursion", line: parser.line };
    return { message: e instanceof Error ? e.message : String(e), line: parser.line };
  }
}

export function isSyntaxError(r: Program | ExprSyntaxError): r is ExprSyntaxError {
  return (r as Program).type !== "Program";
}
