// The page: the two panes converted live into each other, the checks of the Beta Code pane,
// and files converted from their bytes (in a Web Worker when they are large), the Beta Code
// fixed first when the reader chooses so.
import { fix, lint, toBetaCode, toUnicode } from "./tessarix/index.js";

const $ = (id) => document.getElementById(id);
const betacode = $("betacode");
const unicode = $("unicode");
const paneStatus = $("pane-status");
const fixChoice = $("fix");
const dialectMenu = $("dialect");
const findingsList = $("findings");
const findingsStatus = $("findings-status");
const fileInput = $("file");
const direction = $("direction");
const download = $("download");
const progress = $("progress");
const fileStatus = $("file-status");

const WORKER_FROM = 1_000_000; // a file of more bytes is converted in the worker, in pieces
const SHOWN_FINDINGS = 500; // findings listed at most; the count says how many there are
const PREVIEW = 64 * 1024; // bytes of a large file shown in the panes
const SNIFF = 64 * 1024; // bytes of a file looked at to choose its direction

// Started at once, so that it is loaded while the page is (it works offline afterwards); it
// says when it is ready, and the page marks itself ready then.
const worker = new Worker(new URL("./worker.js", import.meta.url), { type: "module" });
worker.addEventListener("message", ({ data }) => {
  if (data.ready) {
    document.body.dataset.ready = "";
  }
}, { once: true });

const utf8 = new TextEncoder();
const text = new TextDecoder();

// fix()'s options as the choice stands, or null for Beta Code converted as typed.
function fixing() {
  if (!fixChoice.checked) {
    return null;
  }
  return { dialect: dialectMenu.value === "none" ? null : dialectMenu.value };
}

// The panes.

let paneSource = betacode; // the pane the other was converted from last
let loaded = null; // the file converted last, { file, to }, or null
let chosen = null; // the file chosen or dropped last, converted or not
let panesShowFile = false; // the panes show the beginning of `loaded`, edited by no one since

function convertPane(from) {
  paneSource = from;
  let found;
  try {
    if (from === betacode) {
      const options = fixing();
      const fixed = options && fix(betacode.value, { ...options, withRemaining: true });
      unicode.value = toUnicode(fixed ? fixed.text : betacode.value);
      found = fixed?.remaining;
    } else {
      betacode.value = toBetaCode(unicode.value);
    }
    paneStatus.textContent = "";
  } catch (e) {
    paneStatus.textContent = e.message;
  }
  showFindings(found);
}

// The UTF-16 index in s of the place `bytes` UTF-8 bytes after index i.
function advance(s, i, bytes) {
  while (bytes > 0 && i < s.length) {
    const cp = s.codePointAt(i);
    bytes -= cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    i += cp > 0xffff ? 2 : 1;
  }
  return i;
}

// Selects a finding's text in the Beta Code pane: tessarix-lint counts columns in UTF-8
// bytes, the textarea in UTF-16 units.
function select(finding) {
  const s = betacode.value;
  let start = 0;
  for (let line = 1; line < finding.line; line++) {
    start = s.indexOf("\n", start) + 1;
  }
  start = advance(s, start, finding.column - 1);
  const end = advance(s, start, utf8.encode(finding.text).length);
  betacode.focus();
  betacode.setSelectionRange(start, end);
}

// The findings of the Beta Code pane as it is converted: those that tessarix-lint reports, or
// those that the fix leaves, at their places in the pane's text either way. The pane converts
// with the end of its text as a word end, so the check of a last "s" (written as medial sigma
// at the end of a file) does not apply to it; the fix makes that "s" final.
function paneFindings() {
  if (betacode.value === "") {
    return [];
  }
  const options = fixing();
  return options === null ? lint(betacode.value).filter((f) => f.check !== "final-sigma-at-end")
    : fix(betacode.value, { ...options, withRemaining: true }).remaining;
}

// What the list holds, in a line.
function summary(found) {
  const more = found.length > SHOWN_FINDINGS ? `; the first ${SHOWN_FINDINGS} are listed` : "";
  const fixed = fixing() !== null;
  return betacode.value === "" ? "Nothing to check yet." :
    found.length === 0 ? (fixed ? "No findings left once fixed: the Beta Code converts as meant."
      : "No findings: the Beta Code converts as typed.") :
    `${found.length} finding${found.length === 1 ? "" : "s"}${fixed ? " left once fixed" : ""}` +
      `${more}. Choose one to select it.`;
}

// found: the pane's findings, when the caller has them already.
function showFindings(found) {
  let status;
  if (found === undefined) {
    try {
      found = paneFindings();
    } catch (e) {
      found = []; // a string that UTF-8 cannot hold, which no check reads
      status = `The Beta Code cannot be checked: ${e.message}`;
    }
  }
  findingsList.replaceChildren(
    ...found.slice(0, SHOWN_FINDINGS).map((f) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      const where = document.createElement("span");
      where.className = "where";
      where.textContent = `${f.line}:${f.column}`;
      const check = document.createElement("span");
      check.className = "check";
      check.textContent = f.check;
      button.append(where, " ", check, " ", f.message);
      button.addEventListener("click", () => select(f));
      item.append(button);
      return item;
    }),
  );
  findingsStatus.textContent = status ?? summary(found);
}

betacode.addEventListener("input", () => {
  panesShowFile = false;
  convertPane(betacode);
});
unicode.addEventListener("input", () => {
  panesShowFile = false;
  convertPane(unicode);
});

// Files.

let resultUrl = null; // the converted file, for the download button
let loading = 0; // the number of the file being converted; an older one's result is dropped

// Greek (with Coptic) or Hebrew letters outnumbering Latin ones make a file Unicode text.
function sniff(bytes) {
  const head = text.decode(bytes.subarray(0, SNIFF));
  const script = head.match(/[\u0370-\u03ff\u1f00-\u1fff\u2c80-\u2cff\u0590-\u05ff]/g)?.length ?? 0;
  const latin = head.match(/[A-Za-z]/g)?.length ?? 0;
  return script > latin ? "to-betacode" : "to-unicode";
}

function outputName(name, to) {
  const stem = name.replace(/\.[^.]*$/, "");
  return to === "to-unicode" ? `${stem}.utf8.txt` : `${stem}.beta`;
}

function megabytes(n) {
  return `${(n / 1e6).toFixed(1)} MB`;
}

// The file's bytes converted in the worker, in pieces, with the share done in the progress bar;
// fixed there first with options, unless they are null.
function inWorker(bytes, to, options, number) {
  return new Promise((resolve, reject) => {
    progress.max = bytes.length;
    progress.value = 0;
    progress.hidden = false;
    worker.onmessage = ({ data }) => {
      if (number !== loading) {
        return;
      }
      if (data.fixing) {
        fileStatus.textContent = `Fixing ${megabytes(data.total)} of Beta Code`;
      } else if (data.done !== undefined) {
        progress.max = data.total; // the fixed text's length, when it was fixed
        progress.value = data.done;
        fileStatus.textContent = `Converting: ${megabytes(data.done)} of ${megabytes(data.total)}`;
      } else if (data.error !== undefined) {
        reject(new Error(data.error));
      } else {
        resolve(data.result);
      }
    };
    worker.onerror = (event) => reject(new Error(event.message ?? "the worker stopped"));
    worker.postMessage({ bytes, to, options }, [bytes.buffer]);
  });
}

// As the worker converts, here: tessarix-lint --fix, then tessarix or tessarix-encode.
function converted(bytes, to, options) {
  const out = to === "to-betacode" ? toBetaCode(bytes)
    : toUnicode(options === null ? bytes : fix(bytes, options), { wordEnd: false });
  return new Blob([out], { type: "text/plain;charset=utf-8" });
}

// The start of a large file, cut after its last line end, as the panes can show it.
function preview(bytes) {
  if (bytes.length <= PREVIEW) {
    return text.decode(bytes);
  }
  const head = bytes.subarray(0, PREVIEW);
  const cut = head.lastIndexOf(10);
  return text.decode(cut > 0 ? head.subarray(0, cut + 1) : head);
}

// Converts the file, and shows its beginning in the panes unless showInPanes is false.
async function load(file, showInPanes = true) {
  const number = ++loading;
  chosen = file;
  download.disabled = true;
  if (resultUrl !== null) {
    URL.revokeObjectURL(resultUrl);
    resultUrl = null;
  }
  loaded = null;
  progress.hidden = true;
  fileStatus.textContent = `Reading ${file.name}`;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const to = direction.value === "auto" ? sniff(bytes) : direction.value;
    const options = to === "to-unicode" ? fixing() : null;
    const source = preview(bytes);
    const result = bytes.length > WORKER_FROM ? await inWorker(bytes, to, options, number) :
      converted(bytes, to, options);
    if (number !== loading) {
      return;
    }
    loaded = { file, to };
    if (showInPanes) {
      const shown = preview(new Uint8Array(await result.slice(0, PREVIEW + 1).arrayBuffer()));
      [betacode.value, unicode.value] = to === "to-unicode" ? [source, shown] : [shown, source];
      paneSource = to === "to-unicode" ? betacode : unicode;
      panesShowFile = true;
      showFindings();
    }
    resultUrl = URL.createObjectURL(result);
    download.dataset.name = outputName(file.name, to);
    download.textContent = `Download ${download.dataset.name}`;
    download.disabled = false;
    const dialect = { perseus: " (Perseus)", tlg: " (TLG)" }[options?.dialect] ?? "";
    const what = to === "to-betacode" ? "Unicode to Beta Code"
      : `Beta Code to Unicode${options === null ? "" : `, fixed first${dialect}`}`;
    const large = file.size > PREVIEW && panesShowFile ? "; the panes show its beginning" : "";
    fileStatus.textContent =
      `${file.name} (${megabytes(file.size)}) converted, ${what}, to ${megabytes(result.size)}${large}.`;
  } catch (e) {
    if (number === loading) {
      progress.hidden = true;
      fileStatus.textContent = `${file.name} could not be converted: ${e.message}`;
    }
  }
}

download.addEventListener("click", () => {
  const a = document.createElement("a");
  a.href = resultUrl;
  a.download = download.dataset.name;
  a.click();
});

fileInput.addEventListener("change", () => {
  if (fileInput.files.length > 0) {
    load(fileInput.files[0]);
  }
});

// A file dropped anywhere on the page.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dropping");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) {
    document.body.classList.remove("dropping");
  }
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.classList.remove("dropping");
  const file = event.dataTransfer?.files[0];
  if (file !== undefined) {
    load(file);
  }
});

// Another direction converts the file chosen last again, that way: a file that could not be
// converted one way (Unicode read as Beta Code, say) needs no second choosing.
direction.addEventListener("change", () => {
  if (chosen !== null) {
    load(chosen, panesShowFile || loaded === null);
  }
});

// A change of the choice converts again what it applies to: the Beta Code pane, when the
// Unicode pane was made from it, and a file loaded and converted to Unicode.
function fixChanged() {
  dialectMenu.disabled = !fixChoice.checked;
  const file = loaded?.to === "to-unicode" ? loaded.file : null;
  const inPanes = file !== null && panesShowFile; // the panes show the file: load shows it anew
  if (file !== null) {
    load(file, inPanes);
  }
  if (inPanes) {
    return;
  }
  if (paneSource === betacode) {
    convertPane(betacode);
  } else {
    showFindings();
  }
}

fixChoice.addEventListener("change", fixChanged);
dialectMenu.addEventListener("change", fixChanged);
dialectMenu.disabled = !fixChoice.checked; // as a reload may have left the choice
