// The web page in headless Chromium, served from build/web on 127.0.0.1: the panes, the
// checks, the fix, files (small and in the worker) against the programs' bytes, keyboard and
// offline.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { after, before, test } from "node:test";

import { chromium } from "playwright-core";

const env = process.env;
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm" };

// Only the page's own folder, on the loopback address.
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
  const file = join(env.WEB_DIR, path.endsWith("/") ? `${path}index.html` : path);
  try {
    const body = readFileSync(file);
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});

let browser;
let origin;
before(async () => {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: env.CHROMIUM });
});
after(async () => {
  await browser?.close();
  server.close();
});

const program = (bin, input, args = []) =>
  new Uint8Array(spawnSync(bin, args, { input, maxBuffer: 1 << 28 }).stdout);
// What `tessarix-lint --fix ARGS | tessarix` writes.
const fixed = (input, args) =>
  program(env.TESSARIX_BIN, program(env.TESSARIX_LINT_BIN, input, ["--fix", ...args]));
const utf8 = (bytes) => new TextDecoder().decode(bytes);

// A fresh page, with every request and console message it makes kept for the checks.
async function open() {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const seen = { requests: [], console: [] };
  page.on("request", (r) => seen.requests.push(r.url()));
  page.on("console", (m) => seen.console.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => seen.console.push(`error: ${e.message}`));
  await page.goto(`${origin}/`);
  await page.waitForSelector("body[data-ready]", { state: "attached" }); // and its worker
  return { context, page, seen };
}

async function close({ context, seen }) {
  assert.deepEqual(seen.console, [], "nothing on the console");
  assert.deepEqual(seen.requests.filter((u) => !u.startsWith(`${origin}/`)), [],
    "nothing from elsewhere");
  await context.close();
}

async function loadFile(page, name, bytes, direction) {
  await page.selectOption("#direction", direction);
  await page.setInputFiles("#file", { name, mimeType: "text/plain", buffer: Buffer.from(bytes) });
  await page.waitForFunction(() => !document.getElementById("download").disabled);
}

async function downloaded(page) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  return { name: download.suggestedFilename(), bytes: new Uint8Array(readFileSync(await download.path())) };
}

const verse = readFileSync(`${env.TESSARIX_FIXTURES}/verse.beta`);
const crlf = Buffer.from(verse.toString("latin1").replace(/\n/g, "\r\n") + "lo/gos", "latin1");

test("each pane converts into the other as one types", async () => {
  const p = await open();
  await p.page.locator("#betacode").pressSequentially("lo/gos");
  assert.equal(await p.page.inputValue("#unicode"), "λόγος");
  await p.page.fill("#unicode", "Ἄνδρα μοι ἔννεπε");
  assert.equal(await p.page.inputValue("#betacode"), "*)/andra moi e)/nnepe");
  await close(p);
});

test("the findings are listed, and choosing one selects its text, by mouse or keyboard", async () => {
  const p = await open();
  const beta = "ἄλφα *a)/ndra\nμῆ e= lo/gos";
  await p.page.fill("#betacode", beta);
  const items = p.page.locator("#findings button");
  const listed = (await items.allTextContents()).map((t) => t.split(" ").slice(0, 2).join(" "));
  // UTF-8 text passes through; a last "s" is final sigma in the pane, which converts with the
  // end as a word end.
  assert.deepEqual(listed, ["1:1 non-ascii", "1:13 mark-after-capital", "2:1 non-ascii",
    "2:8 stray-mark"]);
  await items.nth(1).click();
  const selection = () => p.page.$eval("#betacode", (t) => [t.selectionStart, t.selectionEnd,
    document.activeElement === t]);
  assert.deepEqual(await selection(), [beta.indexOf(")/"), beta.indexOf(")/") + 2, true]);
  await items.nth(3).focus();
  await p.page.keyboard.press("Enter");
  assert.deepEqual(await selection(), [beta.indexOf("="), beta.indexOf("=") + 1, true]);
  await close(p);
});

test("a file is converted from its bytes, as the programs write it", async () => {
  const p = await open();
  const greek = program(env.TESSARIX_BIN, crlf);
  const rows = [
    ["to-unicode", "verse.beta", crlf, greek, "verse.utf8.txt"],
    ["auto", "verse.beta", crlf, greek, "verse.utf8.txt"],
    ["to-betacode", "verse.txt", greek, program(env.TESSARIX_ENCODE_BIN, greek), "verse.beta"],
    ["auto", "verse.txt", greek, program(env.TESSARIX_ENCODE_BIN, greek), "verse.beta"],
  ];
  for (const [direction, name, input, expected, saved] of rows) {
    await loadFile(p.page, name, input, direction);
    const file = await downloaded(p.page);
    assert.equal(file.name, saved, `${direction} ${name}`);
    assert.deepEqual(file.bytes, expected, `${direction} ${name}`);
    assert.equal(await p.page.isHidden("#progress"), true, "a small file needs no worker");
  }
  await close(p);
});

test("another direction converts the file loaded again, that way", async () => {
  const p = await open();
  await loadFile(p.page, "verse.beta", crlf, "to-betacode");
  assert.equal((await downloaded(p.page)).name, "verse.beta"); // Beta Code read as Unicode
  await p.page.selectOption("#direction", "to-unicode");
  await p.page.waitForFunction(() => document.getElementById("download").textContent.includes("utf8"));
  const file = await downloaded(p.page);
  assert.equal(file.name, "verse.utf8.txt");
  assert.deepEqual(file.bytes, program(env.TESSARIX_BIN, crlf));
  await close(p);
});

test("a file dropped anywhere on the page is loaded", async () => {
  const p = await open();
  await p.page.selectOption("#direction", "to-unicode");
  await p.page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(["lo/gos\r\n"], "dropped.beta"));
    document.querySelector("footer").dispatchEvent(
      new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await p.page.waitForFunction(() => !document.getElementById("download").disabled);
  assert.deepEqual((await downloaded(p.page)).bytes, program(env.TESSARIX_BIN, Buffer.from("lo/gos\r\n")));
  await close(p);
});

test("a large file goes to the worker, with its progress shown, offline too", async () => {
  const p = await open();
  await p.context.setOffline(true); // the page and its worker are loaded: nothing more is fetched
  const large = Buffer.concat(Array(Math.ceil(3e6 / crlf.length)).fill(crlf));
  await p.page.selectOption("#direction", "to-unicode");
  await p.page.setInputFiles("#file", { name: "large.beta", mimeType: "text/plain", buffer: large });
  await p.page.waitForFunction(() => !document.getElementById("download").disabled);
  const bar = await p.page.$eval("#progress", (e) => [e.hidden, e.value, e.max]);
  assert.deepEqual(bar, [false, large.length, large.length]);
  assert.deepEqual((await downloaded(p.page)).bytes, program(env.TESSARIX_BIN, large));
  // The panes show its beginning, and still convert as one types.
  await p.page.fill("#betacode", "a)/");
  assert.equal(await p.page.inputValue("#unicode"), "ἄ");
  await close(p);
});

test("fix before converting: off at first; on, the pane converts and is checked after the fix", async () => {
  const p = await open();
  const choice = p.page.getByLabel("Fix before converting");
  const dialect = p.page.getByLabel("Dialect");
  assert.equal(await choice.isChecked(), false);
  assert.equal(await dialect.isDisabled(), true, "no dialect without the fix");
  const beta = "di' XC#2 [1kai]1 e= a_ *a)/ndra\n";
  await p.page.fill("#betacode", beta);
  assert.equal(await p.page.inputValue("#unicode"), utf8(program(env.TESSARIX_BIN, beta)));

  // By keyboard: the choice, then the dialect menu, none, Perseus, TLG.
  await choice.focus();
  await p.page.keyboard.press("Space");
  assert.equal(await dialect.isEnabled(), true);
  const rows = [["none", []], ["perseus", ["--dialect=perseus"]], ["tlg", ["--dialect=tlg"]]];
  for (const [i, [value, args]] of rows.entries()) {
    if (i > 0) {
      await dialect.focus();
      await p.page.keyboard.press("ArrowDown");
    }
    assert.equal(await dialect.inputValue(), value);
    assert.equal(await p.page.inputValue("#unicode"), utf8(fixed(beta, args)), value);
  }
  // The findings left, at their places in the pane's text, which the TLG codes before them
  // make longer than the fixed text.
  const items = p.page.locator("#findings button");
  assert.deepEqual((await items.allTextContents()).map((t) => t.split(" ").slice(0, 2).join(" ")),
    ["1:19 stray-mark"]);
  assert.match(await p.page.textContent("#findings-status"), /^1 finding left once fixed/);
  await items.first().click();
  assert.deepEqual(await p.page.$eval("#betacode", (t) => [t.selectionStart, t.selectionEnd]),
    [beta.indexOf("="), beta.indexOf("=") + 1]);

  // Off again: as typed, and the dialect out of reach.
  await choice.focus();
  await p.page.keyboard.press("Space");
  assert.equal(await p.page.inputValue("#unicode"), utf8(program(env.TESSARIX_BIN, beta)));
  assert.equal(await dialect.isDisabled(), true);
  await close(p);
});

test("a file converted to Unicode is fixed first, as tessarix-lint --fix | tessarix writes it", async () => {
  const p = await open();
  const typed = Buffer.concat([crlf, Buffer.from("\r\ndi' (see) XC#2 [1kai]1 @1lo/gos a_ e= lo/gos")]);
  await p.page.check("#fix");
  await p.page.selectOption("#dialect", "tlg");
  await loadFile(p.page, "typed.beta", typed, "to-unicode");
  assert.deepEqual((await downloaded(p.page)).bytes, fixed(typed, ["--dialect=tlg"]));
  assert.match(await p.page.textContent("#file-status"), /Beta Code to Unicode, fixed first \(TLG\), to/);
  // The panes show the file as typed, and the Unicode it was converted to (as text, with a
  // textarea's line ends).
  const pane = (bytes) => utf8(bytes).replace(/\r\n/g, "\n");
  assert.equal(await p.page.inputValue("#betacode"), pane(typed));
  assert.equal(await p.page.inputValue("#unicode"), pane(fixed(typed, ["--dialect=tlg"])));

  // A change of the choice converts the file again; the panes, edited since, stay as they are.
  await p.page.fill("#betacode", "a)/");
  const rows = [
    ["perseus", () => p.page.selectOption("#dialect", "perseus"), fixed(typed, ["--dialect=perseus"])],
    ["off", () => p.page.uncheck("#fix"), program(env.TESSARIX_BIN, typed)],
  ];
  for (const [name, change, expected] of rows) {
    await change();
    await p.page.waitForFunction(() => !document.getElementById("download").disabled);
    assert.deepEqual((await downloaded(p.page)).bytes, expected, name);
    assert.equal(await p.page.inputValue("#betacode"), "a)/", name);
  }

  // In the worker, a large file the same.
  await p.page.check("#fix");
  const large = Buffer.concat(Array(Math.ceil(3e6 / typed.length)).fill(typed));
  await loadFile(p.page, "large.beta", large, "to-unicode");
  const file = (await downloaded(p.page)).bytes;
  const bar = await p.page.$eval("#progress", (e) => [e.hidden, e.value === e.max]);
  assert.deepEqual(bar, [false, true], "converted in the worker");
  assert.deepEqual(file, fixed(large, ["--dialect=perseus"]));
  await close(p);
});

test("the page says what it does, and has the key of the codes", async () => {
  const p = await open();
  assert.match(await p.page.textContent(".purpose"), /Beta Code to Unicode Greek and back/);
  const key = await p.page.$$eval("#key dt", (ds) => ds.map((d) => [d.textContent,
    d.nextElementSibling.textContent]));
  const shown = new Map(key);
  assert.equal(shown.get("a"), "α");
  assert.equal(shown.get(")"), "\u25cc\u0313");
  assert.equal(shown.get("$50"), "Coptic");
  assert.ok(key.length > 40, `${key.length} codes in the key`);
  await close(p);
});
