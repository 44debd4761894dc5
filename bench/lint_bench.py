#!/usr/bin/env python3
# Measures tessarix-lint beside tessarix on the same inputs: both read the input with one scanner.
"""Usage: lint_bench.py [--runs N] [--tessarix PATH] [--lint PATH]

Run by `make bench` after bench.py, whose generated input it reuses (build/bench/slice.txt),
and on the corpus texts when ../shared/corpus (or $TESSARIX_CORPUS) is present, each set
concatenated into a temporary directory as bench.py does; for the XML sets also their Greek
alone (the Beta Code elements and attributes, without the markup, one piece a line), and the
LSJ's Greek read as Perseus Beta Code (--dialect=perseus). Then one line of stray
parentheses, of two lengths: every byte a finding that --fix rewrites, which a check that
looked through the line for each would make quadratic. The programs read the file named on
their command line and write to /dev/null, tessarix-lint --fix with -o /dev/null and its
findings on standard error; tessarix-lint exits 1 when it finds something, which is not a
failure here. Times are hyperfine medians; the goal is printed, never enforced.
"""

import argparse
import html
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)
import bench  # noqa: E402  (its corpus sets and paths)

GOAL_SPEED = 1 / 3  # lint speed / converter speed


def medians(commands, runs):
    """{name: median seconds} of [(name, argv)], non-zero exits allowed."""
    with tempfile.NamedTemporaryFile(suffix=".json") as js:
        argv = ["hyperfine", "-N", "-i", "--style", "none", "--warmup", "2", "--runs", str(runs),
                "--output", "null", "--export-json", js.name]
        for name, cmd in commands:
            argv += ["-n", name, shlex.join(cmd)]
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            print(f"  hyperfine failed: {done.stderr.strip()}")
            return None
        return {r["command"]: r["median"] for r in json.load(js)["results"]}


def findings(lint, args):
    done = subprocess.run([lint] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.stdout.count(b"\n")


def line(label, file, tessarix, lint, runs, dialect=None):
    """The converter, the linter and its --fix on one file; the linter reads it in the dialect."""
    size = os.path.getsize(file)
    read = [f"--dialect={dialect}"] if dialect else []
    t = medians([("tessarix", [tessarix, "-i", file]), ("lint", [lint] + read + [file]),
                 ("fix", [lint, "--fix", "-o", os.devnull] + read + [file])], runs)
    if not t:
        return None
    conv, chk, fix = (size / t[name] / 1e6 for name in ("tessarix", "lint", "fix"))
    print(f"  {label:26} {size / 1e6:6.1f} MB: tessarix {conv:7.1f} MB/s, tessarix-lint"
          f" {chk:6.1f} MB/s ({chk / conv:.2f} of it, goal >= {GOAL_SPEED:.2f}), --fix"
          f" {fix:6.1f} MB/s ({fix / conv:.2f}); {findings(lint, read + [file])} findings")
    return t


def greek_of(files):
    """The Beta Code of the XML sets without their markup, one piece a line: the text of the
    elements marked lang="greek" and the key attributes (lsj), the BETA attributes (strongs),
    with the XML escapes undone."""
    pieces = []
    for f in files:
        with open(f, encoding="utf-8") as src:
            xml = src.read()
        pieces += [re.sub(r"<[^>]*>", "", m.group(2)).replace("\n", " ")
                   for m in re.finditer(r'<(\w+)\b[^>]*\blang="greek"[^>]*>(.*?)</\1>', xml, re.S)]
        pieces += re.findall(r'<(?:entryFree\b[^>]*\bkey|greek\b[^>]*\bBETA)="([^"]*)"', xml)
    return "".join(html.unescape(p) + "\n" for p in pieces).encode("utf-8")


def main():
    ap = argparse.ArgumentParser(description="Benchmark tessarix-lint beside tessarix.")
    ap.add_argument("--runs", type=int, default=10, help="timed runs per command")
    ap.add_argument("--tessarix", default=bench.tessarix, help="the converter")
    ap.add_argument("--lint", default=os.path.join(bench.ROOT, "build", "tessarix-lint"),
                    help="the linter")
    args = ap.parse_args()
    tessarix, lint = os.path.abspath(args.tessarix), os.path.abspath(args.lint)
    if not shutil.which("hyperfine"):
        sys.exit("lint_bench.py: hyperfine is not installed")
    for program in (tessarix, lint):
        if not os.access(program, os.X_OK):
            sys.exit(f"lint_bench.py: {program} is missing; run make first")
    print(f"\ntessarix-lint beside tessarix, output to /dev/null, median of {args.runs} runs")
    slice_file = bench.path("slice.txt")
    if os.path.exists(slice_file):
        line("generated (slice.txt)", slice_file, tessarix, lint, args.runs)
    sets = bench.corpus_sets() if os.path.isdir(bench.CORPUS) else []
    scratch = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=scratch) as tmp:
        for label, files in sets:
            joined = os.path.join(tmp, "corpus.txt")
            bench.concatenate(files, joined)
            line(label, joined, tessarix, lint, args.runs)
            if label.endswith(".xml"):
                with open(joined, "wb") as out:
                    out.write(greek_of(files))
                line(f"  its Greek, no markup", joined, tessarix, lint, args.runs)
                if label.startswith("lsj"):
                    line(f"  read as Perseus", joined, tessarix, lint, args.runs, "perseus")
        parentheses(tmp, tessarix, lint, args.runs)


PARENTHESES_MB = (5, 10)  # lengths of the line of stray parentheses


def parentheses(tmp, tessarix, lint, runs):
    """One line of "(" then as many ")": each a stray mark that looks like a parenthesis."""
    times = []
    for mb in PARENTHESES_MB:
        half = mb * 1_000_000 // 2
        file = os.path.join(tmp, f"parentheses{mb}.txt")
        with open(file, "w") as out:
            out.write("(" * half + ")" * half + "\n")
        times.append(line(f"a line of parentheses", file, tessarix, lint, runs))
    if all(times):
        a, b = times
        print(f"  {PARENTHESES_MB[1]} MB / {PARENTHESES_MB[0]} MB: tessarix-lint"
              f" {b['lint'] / a['lint']:.2f}, --fix {b['fix'] / a['fix']:.2f} (linear: about"
              f" {PARENTHESES_MB[1] / PARENTHESES_MB[0]:.0f})")


if __name__ == "__main__":
    main()
