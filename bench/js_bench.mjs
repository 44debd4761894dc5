// The JavaScript package's speed beside the programs': toUnicode on bytes and on a string,
// toBetaCode, lint and fix, on about 30 MB of Beta Code, and the WebAssembly memory of two calls.
// Usage: node bench/js_bench.mjs BUILD_DIR [--runs N]   (make bench runs it)
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync, openSync, closeSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const build = process.argv[2] ?? join(root, "build");
const runsAt = process.argv.indexOf("--runs");
const RUNS = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 5; // timed runs; the best counts
const SIZE = 30_000_000; // bytes of Beta Code measured
const GOAL_BYTES = 0.6; // toUnicode(Uint8Array) throughput / the program's
const GOAL_STRING = 0.2; // toUnicode(string) throughput / the program's
const corpus = process.env.TESSARIX_CORPUS ?? join(root, "..", "shared", "corpus");

// The module's memory, seen as the package instantiates it.
let memory;
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = async (...args) => {
  const result = await instantiate(...args);
  memory = Object.values(result.instance.exports).find((e) => e instanceof WebAssembly.Memory);
  return result;
};
const { toUnicode, toBetaCode, lint, fix } = await import(
  pathToFileURL(resolve(build, "js/package/index.js")).href);

// The Byzantine New Testament repeated to SIZE when the corpus is there, else the input that
// bench/gen.py makes.
function input() {
  const dir = join(corpus, "byz/source_CCAT");
  const out = join(build, "bench/js-input.beta");
  if (existsSync(dir)) {
    const text = Buffer.concat(readdirSync(dir).filter((f) => f.endsWith(".TXT")).sort()
      .map((f) => readFileSync(join(dir, f))));
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, Buffer.concat(Array(Math.ceil(SIZE / text.length)).fill(text)));
    return [out, "byz/source_CCAT/*.TXT repeated"];
  }
  mkdirSync(dirname(out), { recursive: true });
  spawnSync("python3", [join(root, "bench/gen.py"), String(SIZE), out], { stdio: "inherit" });
  return [out, "bench/gen.py (no corpus at " + corpus + ")"];
}

function best(work) {
  let t = Infinity;
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    work();
    t = Math.min(t, performance.now() - start);
  }
  return t / 1e3;
}

// A program reading the file on standard input and writing to /dev/null.
function program(name, file, args = []) {
  return best(() => {
    const fd = openSync(file, "r");
    spawnSync(join(build, name), args, { stdio: [fd, "ignore", "ignore"] });
    closeSync(fd);
  });
}

const [file, what] = input();
const beta = new Uint8Array(readFileSync(file));
const betaText = new TextDecoder().decode(beta);
const greek = toUnicode(beta, { wordEnd: false });
const greekFile = join(build, "bench/js-input.utf8");
writeFileSync(greekFile, greek);
const mb = (n, s) => `${(n / 1e6 / s).toFixed(0)} MB/s`;
// The module's memory after each of two calls of the same size.
const mib = () => `${memory.buffer.byteLength >> 20} MiB`;
const bytesMemory = [mib()]; // after the call that made greek
toUnicode(beta, { wordEnd: false });
bytesMemory.push(mib());
const stringMemory = [0, 1].map(() => {
  toUnicode(betaText, { wordEnd: false });
  return mib();
});

console.log(`JavaScript package on ${(beta.length / 1e6).toFixed(1)} MB: ${what}; best of ${RUNS}`);
const cli = program("tessarix", file);
const lintFix = program("tessarix-lint", file, ["--fix"]);
const rows = [
  ["tessarix < f > /dev/null", cli, cli],
  ["toUnicode(Uint8Array)", best(() => toUnicode(beta, { wordEnd: false })), cli, GOAL_BYTES],
  ["toUnicode(string)", best(() => toUnicode(betaText, { wordEnd: false })), cli, GOAL_STRING],
  ["tessarix-encode < f > /dev/null", program("tessarix-encode", greekFile)],
  ["toBetaCode(Uint8Array)", best(() => toBetaCode(greek)), program("tessarix-encode", greekFile)],
  ["tessarix-lint < f > /dev/null", program("tessarix-lint", file)],
  ["lint(Uint8Array)", best(() => lint(beta)), program("tessarix-lint", file)],
  ["tessarix-lint --fix < f > /dev/null", lintFix],
  ["fix(Uint8Array)", best(() => fix(beta)), lintFix],
];
for (const [name, t, against, goal] of rows) {
  const size = name.includes("BetaCode") || name.includes("encode") ? greek.length : beta.length;
  const ratio = against === undefined ? "" : `  ${(against / t).toFixed(2)}x the program's throughput`;
  const aim = goal === undefined ? "" : ` (goal >= ${goal}x)`;
  console.log(`  ${name.padEnd(36)} ${mb(size, t).padStart(10)}${ratio}${aim}`);
}

console.log(`  WebAssembly memory after a first and a second call of the same size (goal: no growth): ` +
  `toUnicode(Uint8Array) ${bytesMemory.join(", then ")}, toUnicode(string) ` +
  `${stringMemory.join(", then ")}; after all the above ${mib()}`);
