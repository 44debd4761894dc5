// The package as a user installs it from its tarball: the programs' bytes, pieces, errors.
// Run by run.sh in a scratch folder with the package in node_modules.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { Worker } from "node:worker_threads";

import { Converter, Encoder, TessarixError, fix, lint, toBetaCode, toUnicode, version } from "tessarix";

const env = process.env;
const utf8 = new TextEncoder();
const bytes = (s) => (typeof s === "string" ? utf8.encode(s) : s);
const latin1 = (s) => Uint8Array.from(s, (c) => c.charCodeAt(0)); // a byte per character
const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const loose = new TextDecoder("utf-8", { ignoreBOM: true }); // a string's part of a finding

function run(program, args, input) {
  const r = spawnSync(program, args, { input, maxBuffer: 1 << 28 });
  return { status: r.status, stdout: new Uint8Array(r.stdout), stderr: r.stderr.toString() };
}

// What tessarix-lint --format=json shows of a text: bytes that are not UTF-8 as U+DC80 to
// U+DCFF, the rest decoded.
function escaped(b) {
  let s = "";
  for (let i = 0; i < b.length;) {
    let n = 0;
    for (let len = 1; len <= 4 && n === 0 && i + len <= b.length; len++) {
      try {
        s += decoder.decode(b.subarray(i, i + len));
        n = len;
      } catch {}
    }
    s += n > 0 ? "" : String.fromCharCode(0xdc00 + b[i]);
    i += n > 0 ? n : 1;
  }
  return s;
}

// Beta Code with what goes wrong in it: the property below compares every row with the programs.
const cases = [
  ["empty", ""],
  ["the fixture verse", readFileSync(`${env.TESSARIX_FIXTURES}/verse.beta`)],
  ["final sigma as the last byte", "lo/gos"],
  ["CR LF line ends", "lo/gos\r\nkai\\ e)/rgon\r\n"],
  ["every mode", "&Gallia est$ *)/andra $50*pnoute &300slvm2 &100a $53b"],
  ["quotations across modes", '"a &"b" $c" $50"d"'],
  ["spans and escapes", "{\\u03b1} {\\u110000}x {\\u1234567} {a)/} {} \\u41"],
  ["an unclosed span", "a{b)/ c"],
  ["NUL and bytes past ASCII", latin1("a\0b\xff\xce\xb1 s\x80")],
  ["a BOM at the start", latin1("\xef\xbb\xbfa)/")],
  ["a surrogate escape", "{\\ud800}a"],
  ["a surrogate escape at the end", "a{\\ud800}"],
  ["a character past U+FFFF", "{\\u1d245}a)/"],
  ["Latin alone, which converts to ASCII", "&Gallia est omnis divisa [1] 3, 4."],
  ["capitals and composed letters", "*)/a *a)/ a)/| *(=w| i+ u+/ s1 s2 s3 *s3 a' i& S."],
  ["marks alone", ") ( / = \\ + | ? : ; ' ` _ - # < > !"],
  ["mode codes with digits", "$52 &49 $70 &4a $1"],
];

// Seeded random Beta Code from pieces that meet in every way ("\xff" is the byte 0xFF).
const PIECES = ["a", "e", "h", "i", "o", "u", "w", "s", "k", "l", "*", ")", "(", "/", "\\", "=",
  "+", "|", "'", '"', "`", ":", ";", "-", "_", "&", "$", "$50", "&300", "{", "}", "\\u03b1",
  "\\u", "1", "2", "3", " ", "\n", "\r\n", "\0", "\xff", "α", "ἄ"];
let seed = 20260101;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) % 2 ** 31;
  return seed % n;
};
function* randomTexts(name, pieces, count) {
  const encoded = pieces.map((p) => (p === "\xff" ? latin1(p) : utf8.encode(p)));
  for (let i = 0; i < count; i++) {
    const chosen = Array.from({ length: 1 + random(24) }, () => encoded[random(encoded.length)]);
    yield [`${name} ${i}`, Uint8Array.from(chosen.flatMap((p) => [...p]))];
  }
}
cases.push(...randomTexts("random", PIECES, 150));

// What fix() rewrites, and what it must leave: the cases above and these, in every dialect.
const fixCases = [
  ["a capital's marks after its letter", "*a)/ndra *w)=| *A)/NDRA *)U"],
  ["apostrophes at the ends of words", "di' a)nqrw/pwn, DI' A)NQRW/PWN ka'lh &di'$ \"di'\""],
  ["parentheses typed as text", "kai\\ (see) lo/gos) ( ) d) *("],
  ["a last sigma, with no line end", "lo/gos"],
  ["what has no single meaning", "*)U e= lo/gos) {a \"open"],
  ["Perseus length marks", "na_ma^/tion a)/ra^ *a^ toi/nu_^n a^)/ e_ *o^ i_+ u^| di^'"],
  ["TLG codes", 'XC#2 [1kai]1 "3a"3 %5 <1a>1 #999 %abc kai/a&Latin$ [2 ]2'],
  ["TLG formatting codes", "@1lo/gos @ @2 {1ti/tlos}1 &{2}2$ lo/gos@1"],
  ["codes at the end of the input", "a#"],
  ["CR LF line ends", "*a)/ndra\r\ndi'\r\nlo/gos"],
];
fixCases.push(...randomTexts("random for fix", [...PIECES, "^", "#", "#2", "#13", "%", "%5", "[1",
  "]1", "[", "]", "<1", ">1", '"3', "@", "@1", "{1", "}1", "*a)/", "di'", "a_", "u^", "w|"], 150));

// fix()'s options, and tessarix-lint's for the same.
const fixOptions = [
  [[], {}],
  [["--dialect=perseus"], { dialect: "perseus" }],
  [["--dialect=tlg"], { dialect: "tlg", keepFormat: false }],
  [["--dialect=tlg", "--keep-format"], { dialect: "tlg", keepFormat: true }],
  [["--apostrophe=breve"], { dialect: null, apostrophe: "breve" }],
  [["--dialect=perseus", "--elision=U+2019"], { dialect: "perseus", elision: "\u2019" }],
];

// The cases that are strings, decoded.
function* decoded(list) {
  for (const [name, input] of list) {
    try {
      yield [name, decoder.decode(bytes(input))];
    } catch {
      // not a string
    }
  }
}

// And each repeated to 2000 bytes: a string result of some hundred bytes or more is made
// another way in Node.
function* strings() {
  for (const [name, s] of decoded(cases)) {
    yield [name, s];
    if (s !== "") {
      yield [`${name}, repeated`, s.repeat(Math.ceil(2000 / bytes(s).length))];
    }
  }
}

// Findings of the package as tessarix-lint --format=json writes them.
function sameFindings(found, json, name) {
  const expected = json.split("\n").filter(Boolean).map((l) => JSON.parse(l));
  assert.equal(found.length, expected.length, name);
  found.forEach((f, i) => {
    const e = expected[i];
    assert.deepEqual([f.line, f.column, f.check, escaped(f.text)], [e.line, e.column, e.check, e.text], name);
    // The C interface ends a message at a NUL byte that it quotes.
    if (!/[\udc80-\udcff]/.test(e.message)) {
      assert.equal(f.message, e.message.split("\0")[0], name);
    }
  });
}

test("toUnicode, toBetaCode and lint give the programs' bytes", () => {
  for (const [name, input] of cases) {
    const beta = bytes(input);
    const program = run(env.TESSARIX_BIN, [], beta).stdout;
    assert.deepEqual(toUnicode(beta, { wordEnd: false }), program, name);

    const json = run(env.TESSARIX_LINT_BIN, ["--format=json"], beta).stdout;
    sameFindings(lint(beta), new TextDecoder().decode(json), name);

    for (const args of [[], ["--upper"]]) {
      const encoded = run(env.TESSARIX_ENCODE_BIN, args, program);
      const options = { upper: args.length > 0 };
      if (encoded.status === 0) {
        assert.deepEqual(toBetaCode(program, options), encoded.stdout, `${name} ${args}`);
      } else {
        assert.throws(() => toBetaCode(program, options), TessarixError, name);
      }
    }
  }
});

test("a string gives the string of the same bytes, and lint counts its columns in bytes", () => {
  for (const [name, s] of strings()) {
    const [text] = [{ wordEnd: false }, {}].map((options) => {
      const trace = `${name} ${JSON.stringify(options)}`;
      let out;
      try {
        out = decoder.decode(toUnicode(bytes(s), options));
      } catch {
        assert.throws(() => toUnicode(s, options), TessarixError, trace);
        return undefined;
      }
      assert.equal(toUnicode(s, options), out, trace);
      return out;
    });
    if (text !== undefined) {
      assert.equal(toBetaCode(text), decoder.decode(toBetaCode(bytes(text))), name);
    }
    const byBytes = lint(bytes(s)).map((f) => [f.line, f.column, f.check, f.message, escaped(f.text)]);
    assert.deepEqual(lint(s).map((f) => [f.line, f.column, f.check, f.message, f.text]),
      byBytes.map(([l, c, k, m, t]) => [l, c, k, m, t.replace(/[\udc80-\udcff]/g, "\ufffd")]), name);
  }
});

test("fix gives the bytes of tessarix-lint --fix, and the findings it leaves, in every dialect", () => {
  // The cases of the converter each with one set of options in turn, fix's with every one.
  const runs = [...cases.map((c, i) => [c, [fixOptions[i % fixOptions.length]]]),
    ...fixCases.map((c) => [c, fixOptions])];
  for (const [[name, input], optionSets] of runs) {
    const beta = bytes(input);
    for (const [args, options] of optionSets) {
      const trace = `${name} ${args}`;
      const program = run(env.TESSARIX_LINT_BIN, ["--fix", "--format=json", ...args], beta);
      assert.deepEqual(fix(beta, options), program.stdout, trace);
      const { text, remaining } = fix(beta, { ...options, withRemaining: true });
      assert.deepEqual(text, program.stdout, trace);
      sameFindings(remaining, program.stderr, trace);
      assert.equal(program.status, remaining.length > 0 ? 1 : 0, trace);
    }
  }
});

test("fix of a string is the string of the same bytes, its findings' columns in bytes", () => {
  for (const [name, s] of [...decoded(cases), ...decoded(fixCases)]) {
    for (const [args, options] of fixOptions) {
      const trace = `${name} ${args}`;
      const text = decoder.decode(fix(bytes(s), options));
      assert.equal(fix(s, options), text, trace);
      const byBytes = fix(bytes(s), { ...options, withRemaining: true }).remaining;
      assert.deepEqual(fix(s, { ...options, withRemaining: true }), {
        text,
        remaining: byBytes.map((f) => ({ ...f, text: loose.decode(f.text) })),
      }, trace);
    }
  }
  assert.equal(fix("di' *a)/ndra"), "di{\\u02BC} *)/andra");
  assert.equal(toUnicode(fix("di' *a)/ndra")), "δι\u02bc Ἄνδρα");
  assert.equal(fix("di'", { elision: "\u{1d245}" }), "di{\\u1D245}", "a character past U+FFFF");
});

test("outside Node, as in a browser, a string gives the same string", () => {
  const script = `import { readFileSync } from "node:fs";
    delete process.versions.node;
    const { toUnicode } = await import("tessarix");
    const out = JSON.parse(readFileSync(0, "utf8")).map((s) => {
      try { return toUnicode(s); } catch (e) { return e.name; }
    });
    process.stdout.write(JSON.stringify(out));`;
  const texts = [...strings()];
  const r = spawnSync(process.execPath, ["--input-type=module", "-e", script],
    { cwd: process.cwd(), input: JSON.stringify(texts.map(([, s]) => s)), maxBuffer: 1 << 28 });
  assert.equal(r.status, 0, r.stderr.toString());
  const got = JSON.parse(r.stdout.toString());
  texts.forEach(([name, s], i) => {
    let expected;
    try {
      expected = toUnicode(s);
    } catch (e) {
      expected = e.name;
    }
    assert.equal(got[i], expected, name);
  });
});

test("wordEnd: the end of the input ends a word, as a line end after it would", () => {
  assert.equal(toUnicode("lo/gos"), "λόγος");
  assert.equal(toUnicode("lo/gos", { wordEnd: false }), "λόγοσ");
  assert.equal(toUnicode("lo/gos", {}), "λόγος");
  for (const [name, input] of cases) {
    const withLine = run(env.TESSARIX_BIN, [], new Uint8Array([...bytes(input), 10])).stdout;
    assert.deepEqual(toUnicode(bytes(input)), withLine.subarray(0, withLine.length - 1), name);
  }
});

test("the pieces of a Converter or an Encoder join to the whole, wherever they are cut", () => {
  const beta = new Uint8Array([...readFileSync(`${env.TESSARIX_FIXTURES}/verse.beta`),
    ...bytes(' {a)/} "*a)/" lo/gos')]);
  const whole = toUnicode(beta, { wordEnd: false });
  const greek = toUnicode(beta);
  for (let cut = 0; cut <= beta.length; cut++) {
    const c = new Converter({ wordEnd: false });
    const joined = [...c.write(beta.subarray(0, cut)), ...c.write(beta.subarray(cut)), ...c.finish()];
    assert.deepEqual(Uint8Array.from(joined), whole, `cut at ${cut}`);
    const e = new Encoder();
    const back = [...e.write(greek.subarray(0, cut)), ...e.write(greek.subarray(cut)), ...e.finish()];
    assert.deepEqual(Uint8Array.from(back), toBetaCode(greek), `cut at ${cut}`);
  }
  // After finish() the same object converts a new input from the start.
  const c = new Converter();
  c.write(bytes('&"a'));
  c.finish();
  assert.deepEqual(Uint8Array.from([...c.write(bytes("a s")), ...c.finish()]), toUnicode(bytes("a s")));
});

test("toBetaCode comes back through toUnicode as the text's NFC form", () => {
  const texts = ["Ἐν ἀρχῇ ἦν ὁ λόγος", "ά ἄ ᾄ Ά", "α\u0313\u0301 ε\u0301", "ⲁⲛⲟⲕ and שלום, σ1 ʼ «»", "lo/gos {x}"];
  for (const t of texts) {
    assert.equal(toUnicode(toBetaCode(t), { wordEnd: false }), t.normalize("NFC"), t);
    assert.equal(toUnicode(toBetaCode(t, { upper: true }), { wordEnd: false }), t.normalize("NFC"), t);
  }
});

const OPTION = { name: "TessarixError", code: 4 }; // an option out of its range

test("errors throw, and the next call works", () => {
  const wrong = [
    ["a surrogate in the result of a string", () => toUnicode("{\\ud800}"), TessarixError],
    ["a string that UTF-8 cannot hold", () => toUnicode("a\ud800"), TessarixError],
    ["invalid UTF-8 to toBetaCode", () => toBetaCode(latin1("\xce")), TessarixError],
    ["an overlong form to toBetaCode", () => toBetaCode(latin1("\xc0\xaf")), TessarixError],
    ["a number", () => toUnicode(5), TypeError],
    ["null", () => lint(null), TypeError],
    ["an ArrayBuffer", () => toBetaCode(new ArrayBuffer(2)), TypeError],
    ["an array of bytes", () => toUnicode([97]), TypeError],
    ["a string for wordEnd", () => toUnicode("a", { wordEnd: "false" }), TypeError],
    ["options that are no object", () => toBetaCode("a", true), TypeError],
    ["a string to Converter.write", () => new Converter().write("a"), TypeError],
    ["a number to fix", () => fix(5), TypeError],
    ["fix's options null", () => fix("a", null), TypeError],
    ["a number for the dialect", () => fix("a", { dialect: 1 }), TypeError],
    ["a dialect fix does not know", () => fix("a", { dialect: "Perseus" }), OPTION],
    ["the dialect by its library name", () => fix("a", { dialect: "tessarix" }), OPTION],
    ["a string for keepFormat", () => fix("a", { keepFormat: "yes" }), TypeError],
    ["an apostrophe fix does not know", () => fix("a", { apostrophe: "macron" }), OPTION],
    ["null for the apostrophe", () => fix("a", { apostrophe: null }), TypeError],
    ["a code point for the elision mark", () => fix("a", { elision: 0x2019 }), TypeError],
    ["two characters for the elision mark", () => fix("a", { elision: "\u2019\u2019" }), OPTION],
    ["no character for the elision mark", () => fix("a", { elision: "" }), OPTION],
    ["a lone surrogate for the elision mark", () => fix("a", { elision: "\ud800" }), OPTION],
    ["a number for withRemaining", () => fix("a", { withRemaining: 1 }), TypeError],
    ["a string that UTF-8 cannot hold to fix", () => fix("a\udfff"), TessarixError],
  ];
  for (const [name, call, type] of wrong) {
    assert.throws(call, type, name);
    assert.equal(toUnicode("a)/"), "ἄ", `after ${name}`);
    assert.equal(fix("di'", { dialect: "tlg" }), "di{\\u02BC}", `after ${name}`);
  }
  assert.deepEqual(toUnicode(bytes("{\\ud800}")), latin1("\xed\xa0\x80"));
  assert.equal(toUnicode("{\\u110000}a"), "α");
  const e = new Encoder();
  assert.throws(() => {
    e.write(latin1("\xff"));
    e.finish();
  }, TessarixError);
  assert.throws(() => e.write(bytes("a")), TessarixError, "an encoder that failed stays stopped");
});

test("every result is the caller's own copy", () => {
  const a = toUnicode(bytes("a)/"));
  const b = toUnicode(bytes("a)/"));
  assert.notEqual(a.buffer, b.buffer);
  assert.equal(a.buffer.byteLength, a.length);
  a.fill(0);
  assert.deepEqual(b, toUnicode(bytes("a)/")));
  const [f] = lint(bytes("e="));
  assert.equal(f.text.buffer.byteLength, f.text.length);
  const fixed = fix(bytes("di' e="), { withRemaining: true });
  for (const own of [fix(bytes("di'")), fixed.text, fixed.remaining[0].text]) {
    assert.equal(own.buffer.byteLength, own.length);
  }
});

test("the package README's examples give what it shows", () => {
  const require = createRequire(import.meta.url);
  const readme = readFileSync(join(dirname(require.resolve("tessarix/package.json")), "README.md"), "utf8");
  const calls = { toUnicode, toBetaCode, lint, fix };
  const examples = [...readme.matchAll(/^(\w+\(.*\));\s+\/\/ ("(?:[^"\\]|\\.)*")/gm)];
  for (const [, call, shown] of examples) {
    const result = new Function(...Object.keys(calls), `return ${call}`)(...Object.values(calls));
    assert.equal(result, JSON.parse(shown), call);
  }
  assert.ok(examples.length >= 5, `${examples.length} examples`);
});

test("version and package version are the program's", () => {
  assert.equal(version, env.TESSARIX_VERSION);
  const require = createRequire(import.meta.url);
  assert.equal(require("tessarix/package.json").version, env.TESSARIX_JS_VERSION);
});

test("nothing is written on the console", () => {
  const script = `import { toUnicode, toBetaCode, lint, fix } from "tessarix";
    toUnicode("{\\\\u110000} {\\\\u1234567}"); lint("{\\\\u110000}");
    fix("{\\\\u110000} di' e=", { dialect: "tlg", withRemaining: true });
    try { fix("a", { dialect: "x" }); } catch {}
    try { toBetaCode(new Uint8Array([255])); } catch {}
    try { toUnicode("{\\\\ud800}"); } catch {}`;
  const r = spawnSync(process.execPath, ["--input-type=module", "-e", script], { cwd: process.cwd() });
  assert.equal(r.status, 0, r.stderr.toString());
  assert.equal(r.stdout.toString() + r.stderr.toString(), "");
});

test("the package runs in a worker thread", async () => {
  const worker = new Worker(new URL("./thread.js", import.meta.url));
  const [answer] = await Promise.all([
    new Promise((resolve, reject) => {
      worker.once("message", resolve);
      worker.once("error", reject);
    }),
    worker.postMessage("*)/andra"),
  ]);
  await worker.terminate();
  assert.equal(answer, toUnicode("*)/andra"));
});
