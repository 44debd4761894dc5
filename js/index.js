// tessarix for JavaScript: Beta Code to Unicode (UTF-8) and back, the checks of Beta Code and
// the rewrite of what they find as meant, by the library's own converter compiled to
// WebAssembly (tessarix.wasm, its glue tessarix.js).
import createModule from "./tessarix.js";

/** A conversion that cannot be done; `code` is the library's error code (0 for none). */
export class TessarixError extends Error {
  constructor(message, code = 0) {
    super(message);
    this.name = "TessarixError";
    this.code = code;
  }
}

// Importing the package is its whole set-up: the module is loaded and started here, once.
const wasmUrl = new URL("./tessarix.wasm", import.meta.url);

async function wasmBytes() {
  if (wasmUrl.protocol === "file:") {
    const { readFile } = await import("node:fs/promises");
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) {
    throw new Error(`tessarix: cannot load ${wasmUrl}: HTTP ${response.status}`);
  }
  return response.arrayBuffer();
}

const bytes = await wasmBytes();
const core = await new Promise((resolve, reject) => {
  createModule({
    // The library writes a diagnostic for a \u escape past U+10FFFF; a caller's console is no
    // place for it (such an escape writes nothing, as the program's does).
    print() {},
    printErr() {},
    instantiateWasm(imports, ready) {
      WebAssembly.instantiate(bytes, imports).then((result) => ready(result.instance), reject);
      return {};
    },
  }).then(resolve, reject);
});

/** The version as `tessarix --version` prints it, such as "2.3". */
export const version = core.UTF8ToString(core._tessarix_version());

const encoder = new TextEncoder();
const strictDecoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const looseDecoder = new TextDecoder("utf-8", { ignoreBOM: true });
// Over Greek text, Node's own UTF-8 to UTF-16 (ICU's, in node:buffer) and a string made of
// that take under a third of the time its TextDecoder takes (which is the faster over ASCII);
// browsers have no node:buffer, nor Node before 18.15 its isUtf8 and isAscii.
const transcoder = globalThis.process?.versions?.node === undefined ? undefined
  : await import("node:buffer").then((b) => ["transcode", "isUtf8", "isAscii"].every((f) =>
    typeof b[f] === "function") ? b : undefined);
// Where each call writes its result's address and length (or a finding list and its count),
// and fix() its options (tessarix_fix_options: dialect, keep_format, apostrophe, elision):
// one place each for the module's life, as calls never overlap.
const slot = core._malloc(8) >>> 0;
const fixOptions = core._malloc(16) >>> 0;
const ERROR_OPTION = 4; // the library's code for an option out of its range

function describe(value) {
  if (value === null) {
    return "null";
  }
  return typeof value === "object" ? value.constructor?.name ?? "object" : typeof value;
}

// The options' value of name, undefined where they or it are not given.
function option(options, name, fn) {
  if (options === undefined) {
    return undefined;
  }
  if (options === null || typeof options !== "object") {
    throw new TypeError(`${fn}(): the options must be an object, not ${describe(options)}`);
  }
  return options[name];
}

function flag(options, name, fallback, fn) {
  const value = option(options, name, fn);
  if (value === undefined) {
    return fallback;
  }
  if (typeof value !== "boolean") {
    throw new TypeError(`${fn}(): ${name} must be true or false, not ${describe(value)}`);
  }
  return value;
}

// One of the names in `values` (a Map to the number the library takes), or null where null is
// in it; a name not there is out of range, as the library has it.
function choice(options, name, fallback, fn, values) {
  const given = option(options, name, fn);
  const value = given === undefined ? fallback : given;
  if (typeof value !== "string" && !(value === null && values.has(null))) {
    throw new TypeError(`${fn}(): ${name} must be a string${values.has(null) ? " or null" : ""}, ` +
      `not ${describe(value)}`);
  }
  if (!values.has(value)) {
    const names = [...values.keys()].map((v) => JSON.stringify(v));
    throw new TessarixError(`${fn}(): ${name} must be ${names.slice(0, -1).join(", ")} or ` +
      `${names.at(-1)}, not ${JSON.stringify(value)}`, ERROR_OPTION);
  }
  return values.get(value);
}

// A string of one Unicode character, as its code point.
function character(options, name, fallback, fn) {
  const given = option(options, name, fn);
  const value = given === undefined ? fallback : given;
  if (typeof value !== "string") {
    throw new TypeError(`${fn}(): ${name} must be a string, not ${describe(value)}`);
  }
  const cp = value.codePointAt(0);
  if (value.length !== (cp > 0xffff ? 2 : 1) || !isWellFormed(value)) {
    throw new TessarixError(`${fn}(): ${name} must be one Unicode character, not ` +
      `${JSON.stringify(value)}`, ERROR_OPTION);
  }
  return cp;
}

function alloc(n, fn) {
  const p = core._malloc(Math.max(n, 1)) >>> 0;
  if (p === 0) {
    throw new TessarixError(`${fn}(): out of memory`, 2);
  }
  return p;
}

function isWellFormed(s) {
  return typeof s.isWellFormed === "function" ? s.isWellFormed() : !/\p{Cs}/u.test(s);
}

// The input's bytes in the module's memory, which the caller frees: a Uint8Array as it is, a
// string as UTF-8. A string is written in one pass when its UTF-8 fits the first guess (ASCII,
// as Beta Code is, grows little), else in a block as large as it can need.
function stage(input, fn, guess) {
  if (input instanceof Uint8Array) {
    const p = alloc(input.length, fn);
    core.HEAPU8.set(input, p);
    return { p, n: input.length, text: false };
  }
  if (typeof input !== "string") {
    throw new TypeError(`${fn}(): the input must be a string or a Uint8Array, not ${describe(input)}`);
  }
  if (!isWellFormed(input)) {
    throw new TessarixError(`${fn}(): the string holds a lone surrogate, which UTF-8 cannot hold`);
  }
  for (const room of [guess(input.length), 3 * input.length]) {
    const p = alloc(room, fn);
    const { read, written } = encoder.encodeInto(input, core.HEAPU8.subarray(p, p + room));
    if (read === input.length) {
      return { p, n: written, text: true };
    }
    core._free(p);
  }
  throw new Error("unreachable: three bytes hold any UTF-16 unit");
}

const ascii = (n) => n + 64;
const greek = (n) => 3 * n;

// Runs a call of the C interface that returns a block, freeing its input whatever happens.
function run(fn, call, staged) {
  let code;
  try {
    code = call(staged.p, staged.n);
  } catch (e) {
    // Only a fault of the library stops the module inside a call.
    throw new TessarixError(`${fn}(): the library stopped: ${e?.message ?? e}`);
  } finally {
    core._free(staged.p);
  }
  if (code !== 0) {
    throw new TessarixError(`${fn}(): ${core.UTF8ToString(core._tessarix_strerror(code))}`, code);
  }
  return [core.HEAPU32[slot >>> 2], core.HEAPU32[(slot >>> 2) + 1]];
}

// UTF-8 as a string; undefined for bytes that are not UTF-8.
function utf8String(bytes) {
  try {
    return strictDecoder.decode(bytes);
  } catch {
    return undefined;
  }
}

// The same for a result of toUnicode: by Node's transcoder where there is one, unless it is
// short (the transcoder's set-up costs more than it saves below about 400 bytes) or ASCII (a
// Latin text).
const unicodeString = transcoder === undefined ? utf8String : (bytes) => {
  if (bytes.length < 512) {
    return utf8String(bytes);
  }
  const b = transcoder.Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length);
  if (transcoder.isAscii(b)) {
    return utf8String(bytes);
  }
  return transcoder.isUtf8(b) ? transcoder.transcode(b, "utf8", "utf16le").toString("utf16le")
    : undefined;
};

// A result in the module's memory as the caller's own value: its bytes, or the string that
// decode makes of them when the input was a string.
function copied(bytes, decode, fn) {
  if (decode === undefined) {
    return bytes.slice();
  }
  const s = decode(bytes);
  if (s === undefined) {
    throw new TessarixError(
      `${fn}(): the result is not UTF-8 (a \\u escape of a surrogate writes such bytes); ` +
        "pass a Uint8Array to get the bytes themselves");
  }
  return s;
}

// The same for a result block, which is freed.
function take([p, n], decode, fn) {
  try {
    return copied(core.HEAPU8.subarray(p, p + n), decode, fn);
  } finally {
    core._tessarix_free(p);
  }
}

/**
 * The UTF-8 that tessarix writes for Beta Code: a string gives a string, a Uint8Array the bytes.
 * With wordEnd (the default) the end of the input ends a word, so a last "s" is final sigma;
 * with wordEnd false the bytes are exactly the program's for that input.
 */
export function toUnicode(input, options) {
  const wordEnd = flag(options, "wordEnd", true, "toUnicode");
  const staged = stage(input, "toUnicode", ascii);
  const result = run("toUnicode", (p, n) => core._tessarix_to_unicode(p, n, wordEnd, slot, slot + 4),
    staged);
  return take(result, staged.text ? unicodeString : undefined, "toUnicode");
}

/**
 * Beta Code that tessarix converts back to the NFC form of the text, as tessarix-encode writes
 * it; upper chooses the upper-case style. A Uint8Array must hold UTF-8.
 */
export function toBetaCode(input, options) {
  const upper = flag(options, "upper", false, "toBetaCode");
  const staged = stage(input, "toBetaCode", greek);
  const result = run("toBetaCode", (p, n) => core._tessarix_to_betacode(p, n, upper, slot, slot + 4),
    staged);
  return take(result, staged.text ? utf8String : undefined, "toBetaCode");
}

// The bytes from p up to the next NUL.
function cString(p) {
  return core.HEAPU8.subarray(p, core.HEAPU8.indexOf(0, p));
}

/**
 * tessarix-lint's findings on Beta Code, in input order: { line, column, check, message, text }.
 * Columns count UTF-8 bytes, for a string too; text has the input's type.
 */
export function lint(input) {
  const staged = stage(input, "lint", ascii);
  const [block, count] = run("lint", (p, n) => core._tessarix_lint(p, n, slot, slot + 4), staged);
  try {
    return findings(block, count, staged.text);
  } finally {
    core._tessarix_free(block);
  }
}

// The count findings of the array at p (tessarix_finding), their text a string when text is.
function findings(p, count, text) {
  const words = core.HEAP32;
  const found = [];
  for (let i = 0, w = p >>> 2; i < count; i++, w += 6) {
    const bytes = core.HEAPU8.subarray(words[w + 4] >>> 0, (words[w + 4] >>> 0) + (words[w + 5] >>> 0));
    found.push({
      line: words[w],
      column: words[w + 1],
      check: looseDecoder.decode(cString(words[w + 2] >>> 0)),
      message: looseDecoder.decode(cString(words[w + 3] >>> 0)),
      text: text ? looseDecoder.decode(bytes) : bytes.slice(),
    });
  }
  return found;
}

// The names of fix()'s choices, as the numbers of tessarix.h.
const DIALECTS = new Map([[null, 0], ["perseus", 1], ["tlg", 2]]);
const APOSTROPHES = new Map([["elision", 0], ["breve", 1]]);

/**
 * The Beta Code that tessarix converts to what was meant, as `tessarix-lint --fix` writes it:
 * the input read in the dialect and every finding with one meaning rewritten as meant, every
 * other byte as it stands. A string gives a string, a Uint8Array the bytes; with withRemaining
 * the result is { text, remaining }, remaining the findings left at their places in the input.
 */
export function fix(input, options) {
  const dialect = choice(options, "dialect", null, "fix", DIALECTS);
  const keepFormat = flag(options, "keepFormat", false, "fix");
  const apostrophe = choice(options, "apostrophe", "elision", "fix", APOSTROPHES);
  const elision = character(options, "elision", "\u02BC", "fix");
  const withRemaining = flag(options, "withRemaining", false, "fix");
  const staged = stage(input, "fix", ascii);
  core.HEAP32.set([dialect, keepFormat ? 1 : 0, apostrophe, elision], fixOptions >>> 2);
  const [block] = run("fix", (p, n) => core._tessarix_fix(p, n, fixOptions, slot), staged);
  try {
    // tessarix_fix_result: text, text_len, remaining, remaining_count (and the rewrites)
    const [p, n, at, count] = core.HEAPU32.subarray(block >>> 2, (block >>> 2) + 4);
    const text = copied(core.HEAPU8.subarray(p, p + n), staged.text ? utf8String : undefined, "fix");
    return withRemaining ? { text, remaining: findings(at, count, staged.text) } : text;
  } finally {
    core._tessarix_free(block);
  }
}

// A conversion fed in pieces, over a C object of the library that finish() releases (and the
// garbage collector, for one never finished).
const released = new FinalizationRegistry(([free, p]) => free(p));

class Stream {
  #p = 0; // the C object, made by the first write after a finish
  #failed = false; // an error stopped it: it may not go on
  #make;
  #write;
  #finish;
  #free;
  #fn;

  constructor(fn, make, write, finish, free) {
    this.#fn = fn;
    this.#make = make;
    this.#write = write;
    this.#finish = finish;
    this.#free = free;
  }

  #object() {
    if (this.#failed) {
      throw new TessarixError(`${this.#fn}: an earlier error stopped this conversion`);
    }
    if (this.#p === 0) {
      this.#p = this.#make() >>> 0;
      if (this.#p === 0) {
        throw new TessarixError(`${this.#fn}: out of memory`, 2);
      }
      released.register(this, [this.#free, this.#p], this);
    }
    return this.#p;
  }

  #release() {
    released.unregister(this);
    this.#free(this.#p);
    this.#p = 0;
  }

  #step(call, staged) {
    try {
      return take(run(this.#fn, call, staged), undefined, this.#fn);
    } catch (e) {
      this.#failed = true;
      this.#release();
      throw e;
    }
  }

  write(chunk) {
    if (!(chunk instanceof Uint8Array)) {
      throw new TypeError(`${this.#fn}.write(): a piece must be a Uint8Array, not ${describe(chunk)}`);
    }
    const c = this.#object();
    return this.#step((p, n) => this.#write(c, p, n, slot, slot + 4), stage(chunk, this.#fn));
  }

  finish() {
    const c = this.#object();
    const staged = { p: 0, n: 0 };
    const out = this.#step(() => this.#finish(c, slot, slot + 4), staged);
    this.#release();
    return out;
  }
}

/**
 * toUnicode fed in pieces of bytes: the outputs of all the writes and the finish, joined, are
 * those of toUnicode on the pieces joined, wherever the input was cut. After finish() a new
 * conversion starts with the next write.
 */
export class Converter extends Stream {
  constructor(options) {
    const wordEnd = flag(options, "wordEnd", true, "Converter");
    super("Converter", () => core._tessarix_converter_new(wordEnd), core._tessarix_converter_write,
      core._tessarix_converter_finish, core._tessarix_converter_free);
  }
}

/** toBetaCode fed in pieces of UTF-8, as Converter is toUnicode. */
export class Encoder extends Stream {
  constructor(options) {
    const upper = flag(options, "upper", false, "Encoder");
    super("Encoder", () => core._tessarix_js_encoder_new(upper), core._tessarix_js_encoder_write,
      core._tessarix_js_encoder_finish, core._tessarix_js_encoder_free);
  }
}
