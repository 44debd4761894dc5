#!/usr/bin/env python3
# Measures tessarix beside iconv and cat: throughput, instructions per byte, memory, start-up.
"""Usage: bench.py [--runs N] [--tessarix PATH]

Run by `make bench` after the Release build. Inputs are made in build/bench/ (kept between
runs, remade when gen.py or lines.txt change). Every timed program reads its input file
from its argument and writes to /dev/null, or into a pipe that hyperfine reads and drops,
so no figure waits on a disk. Times are hyperfine medians; the goals are printed beside
the figures and never enforced.
"""

import argparse
import glob
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))  # bench/, where the sources live
ROOT = os.path.dirname(BENCH_DIR)  # the repository
WORK = os.path.join(ROOT, "build", "bench")  # generated inputs; build/ is never committed
CORPUS = os.environ.get("TESSARIX_CORPUS", os.path.join(ROOT, "..", "shared", "corpus"))

MIB = 1 << 20
INPUT_SIZE = 100 * MIB  # the main input: at least this many bytes
SMALL_SIZE = 1 * MIB  # the small input of the memory figure
SLICE_SIZE = 4 * MIB  # the fixed input of the instruction count
BRACE_SIZES = (25_000_000, 50_000_000)  # the unclosed-brace inputs, exact sizes
ICONV = ["iconv", "-f", "ISO-8859-7", "-t", "UTF-8"]  # the anchor: a table-driven transcoder

# The goals, printed next to the figures.
GOAL_RATIO = 1.0  # tessarix time / iconv time on the main input
GOAL_INSN = 11.0  # instructions per input byte
GOAL_RSS_KIB = 4096  # peak resident set, on any input without a long token
GOAL_RSS_SPREAD_KIB = 1024  # 100 MiB input against 1 MiB input
GOAL_START_MS = 0.5  # empty input, tessarix against cat

tessarix = os.path.join(ROOT, "build", "tessarix")  # the program measured; --tessarix sets it
runs = 5  # timed runs per command; --runs sets it


def say(text=""):
    print(text, flush=True)


def path(name):
    return os.path.join(WORK, name)


def mb_per_s(size, seconds):
    return size / seconds / 1e6


def stale(target, sources):
    if not os.path.exists(target):
        return True
    t = os.path.getmtime(target)
    return any(os.path.getmtime(s) > t for s in sources)


def write_prefix(src, dst, size):
    """dst = the first size bytes of src, cut back to the last line end."""
    with open(src, "rb") as f:
        data = f.read(size)
    with open(dst, "wb") as f:
        f.write(data[: data.rfind(b"\n") + 1])


def write_unclosed(src, dst, size):
    """dst = "{" and then src without braces, size bytes in all: one brace that no "}"
    closes, so the scanner must hold the whole input as one token before it gives up."""
    with open(src, "rb") as f:
        data = f.read(size + size // 10).translate(None, b"{}")
    with open(dst, "wb") as f:
        f.write(b"{" + data[: size - 1])


def make_inputs():
    gen = os.path.join(BENCH_DIR, "gen.py")
    lines = os.path.join(BENCH_DIR, "lines.txt")
    os.makedirs(WORK, exist_ok=True)
    main_input = path("input.txt")
    if stale(main_input, [gen, lines]) or os.path.getsize(main_input) < INPUT_SIZE:
        say(f"generating {main_input} ...")
        subprocess.run([sys.executable, gen, str(INPUT_SIZE), main_input], check=True)
    for name, size in (("small.txt", SMALL_SIZE), ("slice.txt", SLICE_SIZE)):
        if stale(path(name), [main_input]):
            write_prefix(main_input, path(name), size)
    for size in BRACE_SIZES:
        name = f"unclosed{size // 1_000_000}.txt"
        if stale(path(name), [main_input]):
            write_unclosed(main_input, path(name), size)
    open(path("empty.txt"), "wb").close()


def hyperfine(commands, n_runs, warmup, output="null"):
    """Times [(name, argv)] with hyperfine, no shell in between; returns {name: seconds},
    the median of n_runs, or None when hyperfine failed."""
    with tempfile.NamedTemporaryFile(suffix=".json") as js:
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup),
                "--runs", str(n_runs), "--output", output, "--export-json", js.name]
        for name, cmd in commands:
            argv += ["-n", name, shlex.join(cmd)]
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
        if done.returncode != 0:
            say(f"  hyperfine failed: {done.stderr.strip()}")
            return None
        results = json.load(js)["results"]
    return {r["command"]: r["median"] for r in results}


def hyperfine_rounds(commands, n_rounds, output):
    """As hyperfine(), but one run of each command per round, so that a slow spell of a
    shared machine falls on all of them alike rather than on one; a first round warms up."""
    times = {name: [] for name, _ in commands}
    for _ in range(n_rounds + 1):
        t = hyperfine(commands, 1, 0, output)
        if not t:
            return None
        for name in times:
            times[name].append(t[name])
    return {name: statistics.median(ts[1:]) for name, ts in times.items()}


def concatenate(files, joined):
    """Writes the files one after another into joined, as a set of the corpus is measured."""
    with open(joined, "wb") as out:
        for f in files:
            with open(f, "rb") as src:
                shutil.copyfileobj(src, out)


def peak_rss_kib(cmd):
    """Peak resident set of one run in KiB (GNU time's %M), the median of three runs."""
    values = []
    with tempfile.NamedTemporaryFile(mode="r") as out:
        for _ in range(3):
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + cmd,
                           stdout=subprocess.DEVNULL, check=True)
            out.seek(0)
            values.append(int(out.read().split()[-1]))
    return sorted(values)[1]


def callgrind_insns(cmd):
    """Instructions that cmd executes, counted by callgrind: the same on every run."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                          + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    m = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
    if done.returncode != 0 or not m:
        say(f"  callgrind failed: {done.stderr.strip()[-300:]}")
        return None
    return int(m.group(1))


def programs(file):
    return [("tessarix", [tessarix, "-i", file]), ("iconv", ICONV + [file]),
            ("cat", ["cat", file])]


def output_size(file):
    """Bytes that tessarix writes for file, and whether it wrote to stderr or failed."""
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen([tessarix, "-i", file], stdout=subprocess.PIPE, stderr=err)
        total = 0
        while chunk := p.stdout.read(1 << 20):
            total += len(chunk)
        status = p.wait()
        err.seek(0)
        quiet = not err.read(1)
    return total, status == 0 and quiet


def throughput():
    file = path("input.txt")
    size = os.path.getsize(file)
    say(f"Throughput: {file}, {size} bytes ({size / MIB:.1f} MiB), median of {runs} rounds"
        " of one run each, MB = 10^6 bytes")
    out, clean = output_size(file)
    say(f"  tessarix writes: {out} bytes of UTF-8, {out / size:.2f} per"
        " input byte" + ("" if clean else "; WARNING: it failed or wrote to stderr"))
    say(f"  {'':10} {'stdout to /dev/null':>30}   {'stdout through a pipe':>30}")
    say(f"  {'program':10} {'s':>8} {'MB/s':>8} {'/iconv':>6} {'/cat':>6}"
        f"   {'s':>8} {'MB/s':>8} {'/iconv':>6} {'/cat':>6}")
    # /dev/null: the cost of the conversion alone; pipe: as a filter is used in practice
    null = hyperfine_rounds(programs(file), runs, "null")
    pipe = hyperfine_rounds(programs(file), runs, "pipe")
    if not null or not pipe:
        return
    for name, _ in programs(file):
        cells = [f"{t[name]:8.3f} {mb_per_s(size, t[name]):8.1f} {t[name] / t['iconv']:6.2f}"
                 f" {t[name] / t['cat']:6.1f}" for t in (null, pipe)]
        say(f"  {name:10} " + "   ".join(cells))
    say(f"  tessarix time / iconv time: {null['tessarix'] / null['iconv']:.2f} (/dev/null),"
        f" {pipe['tessarix'] / pipe['iconv']:.2f} (pipe)   goal: <= {GOAL_RATIO:.2f}")


def instructions():
    file = path("slice.txt")
    size = os.path.getsize(file)
    say(f"Instructions (callgrind), fixed input {file}: {size} bytes, the first lines of the"
        " main input")
    if not shutil.which("valgrind"):
        say("  skipped: valgrind is not installed")
        return
    total = callgrind_insns([tessarix, "-i", file])
    start = callgrind_insns([tessarix, "-i", path("empty.txt")])
    anchor = callgrind_insns(ICONV + [file])
    if total is None or start is None or anchor is None:
        return
    say(f"  tessarix: {total} instructions, {total / size:.2f} per input byte"
        f"   goal: <= {GOAL_INSN:.0f}")
    say(f"  of which start-up (empty input): {start}; without it {(total - start) / size:.2f}"
        " per byte")
    say(f"  iconv, same input: {anchor / size:.2f} per input byte")


def memory():
    say("Peak resident set (GNU time %M), median of 3 runs")
    if not os.access("/usr/bin/time", os.X_OK):
        say("  skipped: /usr/bin/time is missing (apt-get install time)")
        return
    small = peak_rss_kib([tessarix, "-i", path("small.txt")])
    large = peak_rss_kib([tessarix, "-i", path("input.txt")])
    empty = peak_rss_kib([tessarix, "-i", path("empty.txt")])
    floor = peak_rss_kib(["cat", path("empty.txt")])
    say(f"  tessarix,   1 MiB input: {small:6d} KiB ({small / 1024:.2f} MiB)")
    say(f"  tessarix, 100 MiB input: {large:6d} KiB ({large / 1024:.2f} MiB)"
        f"   goal: <= {GOAL_RSS_KIB} KiB")
    say(f"  100 MiB minus 1 MiB:     {large - small:+6d} KiB"
        f"   goal: within +-{GOAL_RSS_SPREAD_KIB} KiB")
    say(f"  tessarix, empty input:   {empty:6d} KiB;  cat, empty input: {floor} KiB")


def startup():
    empty = path("empty.txt")
    say("Start-up: empty input, median of 300 runs")
    t = hyperfine([("tessarix", [tessarix, "-i", empty]), ("cat", ["cat", empty])], 300, 30)
    if not t:
        return
    diff = (t["tessarix"] - t["cat"]) * 1e3
    say(f"  tessarix {t['tessarix'] * 1e3:.3f} ms, cat {t['cat'] * 1e3:.3f} ms,"
        f" difference {diff:+.3f} ms   goal: <= {GOAL_START_MS} ms")


def unclosed_brace():
    say("Unclosed \"{\" at the start (one token over the whole input, braces removed"
        f" after it), median of {runs} runs")
    files = [path(f"unclosed{size // 1_000_000}.txt") for size in BRACE_SIZES]
    t = hyperfine([(f, [tessarix, "-i", f]) for f in files], runs, 1)
    if not t:
        return
    for size, f in zip(BRACE_SIZES, files):
        rss = peak_rss_kib([tessarix, "-i", f]) if os.access("/usr/bin/time", os.X_OK) else 0
        say(f"  {size // 1_000_000} MB: {t[f]:.3f} s, {mb_per_s(size, t[f]):.1f} MB/s,"
            f" peak RSS {rss / 1024:.1f} MiB")
    say(f"  50 MB time / 25 MB time: {t[files[1]] / t[files[0]]:.2f}   goal: about 2 (linear)")


GOAL_LIBRARY = 0.9  # tessarix::to_unicode throughput in memory / the program's


def library():
    """tessarix::to_unicode on the main input in memory, beside the program on the same file."""
    bench = os.path.join(ROOT, "build", "bench", "library_bench")
    if not os.access(bench, os.X_OK):
        say("Library: build/bench/library_bench is missing; run make first")
        return
    file = path("input.txt")
    size = os.path.getsize(file)
    say(f"Library in memory: tessarix::to_unicode on the {size // MIB} MiB input, best of {runs},"
        " beside the program")
    got = dict(line.split() for line in subprocess.run(
        [bench, file, str(runs)], capture_output=True, text=True, check=True).stdout.splitlines())
    t = hyperfine([("tessarix", [tessarix, "-i", file, "-o", "/dev/null"])], runs, 1)
    if t:
        program = mb_per_s(size, t["tessarix"])
        whole = float(got["whole"])
        say(f"  tessarix -i FILE -o /dev/null {program:7.1f} MB/s")
        say(f"  to_unicode(text)              {whole:7.1f} MB/s, {whole / program:.2f}x the"
            f" program's   goal: >= {GOAL_LIBRARY:.1f}x")
        say(f"  a converter, pieces of 64 KiB {float(got['pieces']):7.1f} MB/s")


def corpus_sets():
    """[(label, [files])] of the Beta Code texts in the corpus, those that are present."""
    sets = [
        ("byz/source_CCAT/*.TXT", sorted(glob.glob(os.path.join(CORPUS, "byz/source_CCAT/*.TXT")))),
        ("lsj/*.xml", sorted(glob.glob(os.path.join(CORPUS, "lsj/*.xml")))),
        ("strongs/strongsgreek.xml", glob.glob(os.path.join(CORPUS, "strongs/strongsgreek.xml"))),
    ]
    return [(label, files) for label, files in sets if files]


CORPUS_SLICE = 2 * MIB  # bytes of each corpus text whose instructions are counted
CORPUS_REPEAT_SIZE = 100_000_000  # the Byzantine text repeated to about this size, timed
GOAL_CORPUS_INSN = 11.0  # instructions per input byte on each corpus text
GOAL_CORPUS_RATIO = 0.75  # tessarix time / iconv time on the repeated Byzantine text


def corpus():
    sets = corpus_sets() if os.path.isdir(CORPUS) else []
    if not sets:
        say(f"Corpus: {os.path.normpath(CORPUS)} not found (set TESSARIX_CORPUS to its"
            " directory); the corpus figures are skipped")
        return
    say(f"Corpus: {os.path.normpath(CORPUS)}, files of a set concatenated as they are,"
        f" median of {max(runs, 10)} runs; instructions (callgrind) on the first"
        f" {CORPUS_SLICE // MIB} MiB of each")
    # The concatenations go to a temporary directory, never into the repository.
    scratch = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=scratch) as tmp:
        for label, files in sets:
            joined = os.path.join(tmp, "corpus.txt")
            concatenate(files, joined)
            size = os.path.getsize(joined)
            t = hyperfine([("tessarix", [tessarix, "-i", joined]), ("cat", ["cat", joined])],
                          max(runs, 10), 2)
            if t:
                say(f"  {label:26} {size / 1e6:6.1f} MB: tessarix"
                    f" {mb_per_s(size, t['tessarix']):7.1f} MB/s, cat"
                    f" {mb_per_s(size, t['cat']):7.1f} MB/s")
            corpus_instructions(joined, tmp)
            if label.startswith("byz/"):
                corpus_repeated(joined, tmp)


def corpus_instructions(joined, tmp):
    if not shutil.which("valgrind"):
        say("    instructions: skipped, valgrind is not installed")
        return
    sliced = os.path.join(tmp, "slice.txt")
    write_prefix(joined, sliced, CORPUS_SLICE)
    size = os.path.getsize(sliced)
    total = callgrind_insns([tessarix, "-i", sliced])
    if total is not None:
        say(f"    instructions: {total / size:.2f} per input byte on {size} bytes"
            f"   goal: <= {GOAL_CORPUS_INSN:.0f}")


def corpus_repeated(joined, tmp):
    """The text repeated to about CORPUS_REPEAT_SIZE bytes, tessarix beside iconv."""
    repeated = os.path.join(tmp, "repeated.txt")
    with open(joined, "rb") as src:
        text = src.read()
    with open(repeated, "wb") as out:
        for _ in range(max(1, CORPUS_REPEAT_SIZE // max(1, len(text)))):
            out.write(text)
    size = os.path.getsize(repeated)
    t = hyperfine_rounds([("tessarix", [tessarix, "-i", repeated]),
                          ("iconv", ICONV + [repeated])], runs, "null")
    if t:
        say(f"    repeated to {size / 1e6:.1f} MB: tessarix {t['tessarix']:.3f} s, iconv"
            f" {t['iconv']:.3f} s, tessarix time / iconv time"
            f" {t['tessarix'] / t['iconv']:.2f}   goal: <= {GOAL_CORPUS_RATIO:.2f}")
    os.remove(repeated)


def revision():
    """The commit of the work tree, marked when the program's sources differ from it."""
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                          capture_output=True, text=True).stdout.strip()
    if not head:
        return "unknown"
    changed = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--", "lib", "progsrc"],
                             capture_output=True, text=True).stdout.strip()
    return head + (" with uncommitted changes in lib/ or progsrc/" if changed else "")


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            m = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)
            model = m.group(1) if m else model
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} logical CPUs, Linux {os.uname().release}"


def main():
    global tessarix, runs
    ap = argparse.ArgumentParser(description="Benchmark tessarix beside iconv and cat.")
    ap.add_argument("--runs", type=int, default=runs, help="timed runs per command")
    ap.add_argument("--tessarix", default=tessarix, help="the binary to measure")
    args = ap.parse_args()
    tessarix, runs = os.path.abspath(args.tessarix), args.runs
    for tool in ("hyperfine", "iconv", "cat"):
        if not shutil.which(tool):
            sys.exit(f"bench.py: {tool} is not installed")
    if not os.access(tessarix, os.X_OK):
        sys.exit(f"bench.py: {tessarix} is missing; run make first")

    make_inputs()
    say(f"tessarix benchmark: {tessarix}, source {revision()}")
    say(f"machine: {machine()}")
    for step in (throughput, instructions, memory, startup, unclosed_brace, library, corpus):
        say()
        step()


if __name__ == "__main__":
    main()
