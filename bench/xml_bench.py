#!/usr/bin/env python3
# Measures tessarix-xml beside expat's own parser alone (xmlwf): time and peak memory.
"""Usage: xml_bench.py [--runs N] [--xml PATH]

Run by `make bench` after bench.py. Times tessarix-xml on the LSJ files of the corpus
(../shared/corpus/lsj, or $TESSARIX_CORPUS/lsj), when it is present, and on a generated
TEI-like lexicon of 20 MiB, beside `xmlwf` (Debian package expat), which parses the same
bytes and writes nothing. Then whole corpora in one command (-r --output-dir, on one thread
and on all), beside one run per file: a generated tree of 48 lexicon files, and the LSJ
slices and Strong's dictionary when the corpus is there, with tessarix-lint's findings on the
LSJ read as Beta Code and with --xml. Then tessarix-lint --xml and --fix --xml beside
tessarix-xml, on the generated lexicon and on the LSJ read as Perseus, with the findings
before and after the fix. Peak resident memory is taken on the generated lexicon
at 1 MiB and at 100 MiB, and on one text node of 100 MiB. The goals are printed beside the
figures and never enforced.
"""

import argparse
import glob
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
sys.path.insert(0, BENCH_DIR)
from bench import peak_rss_kib  # noqa: E402  (the same measure as the converter's)
WORK = os.path.join(ROOT, "build", "bench")
CORPUS = os.environ.get("TESSARIX_CORPUS", os.path.join(ROOT, "..", "shared", "corpus"))

MIB = 1 << 20
TIME_SIZE = 20 * MIB  # the generated lexicon that is timed
RSS_SIZES = (1 * MIB, 100 * MIB)  # the generated lexicons whose memory is taken
TREE_FILES = 48  # the generated corpus: this many lexicon files of TREE_FILE_SIZE, 4 folders
TREE_FILE_SIZE = 1 * MIB
LONG_TEXT = 100 * MIB  # one text node this long, for the memory a long text takes
GOAL_RATIO = 2.0  # tessarix-xml time / xmlwf time
GOAL_RSS_KIB = 8192  # peak resident set, on any size

tessarix_xml = os.path.join(ROOT, "build", "tessarix-xml")
tessarix_lint = os.path.join(ROOT, "build", "tessarix-lint")
runs = 5


def say(text=""):
    print(text, flush=True)


def greek_lines():
    """The Greek seed lines of lines.txt, escaped for XML."""
    lines, section = [], None
    with open(os.path.join(BENCH_DIR, "lines.txt"), encoding="ascii") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line or line.startswith("//"):
                continue
            m = re.fullmatch(r"\[(\w+)\]", line)
            if m:
                section = m.group(1)
            elif section == "greek":
                lines.append(line.replace("&", "&amp;").replace("<", "&lt;"))
    return lines


def english(n):
    """An English sense with its references, no Greek: the LSJ has more of these than Greek."""
    refs = "".join(f'<bibl n="Perseus:abo:tlg,00{10 + k},00{k}:{n % (k + 97)}"><author>Th.'
                   f'</author> <biblScope>{k}.{n % (k + 31)}</biblScope></bibl>, '
                   for k in range(1, 7))
    return (f'<sense n="II" level="2">in later writers, of things done or said, <i>to be '
            f'fitting, proper</i>, mostly in the phrase given above, {refs}and in Hdt. more '
            f'than once with a part. added, as in the examples which follow, cf. {refs}'
            f'<etym>from a root also found in words for running and hurrying</etym></sense>')


def write_lexicon(out_path, size):
    """A lexicon shaped like the LSJ: entries with a Beta Code key, a Greek headword and
    English senses quoting Greek, with about as many Greek stretches per MB as the LSJ
    (about 3000 a MB; the LSJ has 2600); the same bytes for a size, whole entries."""
    rng = random.Random(1)
    lines = greek_lines()
    words = sorted({w for line in lines for w in line.split() if w.isascii() and '"' not in w})
    with open(out_path, "w", encoding="ascii") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TEI.2 SYSTEM "tei2.dtd">\n'
                  '<TEI.2><text><body><div0 type="alphabetic letter" n="a">\n')
        written = 0
        n = 0
        while written < size:
            n += 1
            head = rng.choice(words)
            entry = (f'<entryFree id="n{n}" key="{head}" type="main">'
                     f'<orth extent="full" lang="greek">{head}</orth>, '
                     f'<gen lang="greek">h(</gen>, <sense n="A" level="1">a meaning, '
                     f'<foreign lang="greek">{rng.choice(lines)}</foreign>, '
                     f'<bibl n="Perseus:abo:tlg,0012,001:{n}"><author>Hom.</author>'
                     f'<biblScope>{n % 24 + 1}.{n % 611}</biblScope></bibl>; &mdash; also '
                     f'<quote lang="greek">{rng.choice(lines)}</quote></sense>'
                     f'<sense n="B" level="1">of persons, <i>with acc.</i>, '
                     f'<bibl n="Perseus:abo:tlg,0059,034:{n}"><author>Pl.</author> '
                     f'<title>R.</title> <biblScope>{n % 600}a</biblScope></bibl>, '
                     f'<cit><quote lang="greek">{rng.choice(words)}</quote> '
                     f'<bibl n="Perseus:abo:tlg,0085,005:{n % 997}"><author>A.</author> '
                     f'<title>Ag.</title> <biblScope>{n % 1673}</biblScope></bibl></cit>; '
                     f'generally, to do a thing in a way, to set about it, freq. in Trag. and '
                     f'Prose, cf. <ref targOrder="U" lang="greek">{rng.choice(words)}</ref>'
                     f'</sense>' + english(n) + '</entryFree>\n')
            out.write(entry)
            written += len(entry)
        out.write("</div0></body></text></TEI.2>\n")


def hyperfine(commands):
    """Times [(name, shell command)] with hyperfine; returns {name: median seconds}."""
    with tempfile.NamedTemporaryFile(suffix=".json") as js:
        argv = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
                "--output", "null", "--export-json", js.name]
        for name, cmd in commands:
            argv += ["-n", name, cmd]
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
        if done.returncode != 0:
            say(f"  hyperfine failed: {done.stderr.strip()}")
            return None
        return {r["command"]: r["median"] for r in json.load(js)["results"]}


def loop(program, files):
    """A shell command that runs program over each file in turn."""
    return "for f in " + " ".join(shlex.quote(f) for f in files) + f'; do {program} "$f"; done'


def time_line(label, files, size):
    xml = shlex.quote(tessarix_xml) + " --attribute key"
    t = hyperfine([("tessarix-xml", loop(xml, files)), ("xmlwf", loop("xmlwf", files))])
    if t:
        ratio = t["tessarix-xml"] / t["xmlwf"]
        say(f"  {label:34} {size / 1e6:6.1f} MB: tessarix-xml {t['tessarix-xml']:.3f} s"
            f" ({size / t['tessarix-xml'] / 1e6:.0f} MB/s), xmlwf {t['xmlwf']:.3f} s,"
            f" ratio {ratio:.2f}   goal: <= {GOAL_RATIO:.1f}")


def write_tree(root):
    """The generated corpus: TREE_FILES lexicon files in four folders, as editions are kept."""
    for i in range(TREE_FILES):
        folder = os.path.join(root, f"tlg{i % 4:04}")
        os.makedirs(folder, exist_ok=True)
        write_lexicon(os.path.join(folder, f"part{i:02}.xml"), TREE_FILE_SIZE)


def write_long_text(path):
    """One Greek element whose text is LONG_TEXT bytes of Beta Code, in lines."""
    line = " ".join(greek_lines()) + "\n"
    with open(path, "w", encoding="ascii") as out:
        out.write('<text lang="greek">\n')
        for _ in range(LONG_TEXT // len(line) + 1):
            out.write(line)
        out.write("</text>\n")


def corpus_line(label, root, args, files):
    """Times one command over the tree at root (-r --output-dir, on one thread and on all)
    beside a loop of one run per file, each writing its output file."""
    size = sum(os.path.getsize(f) for f in files)
    out = os.path.join(WORK, "corpus-out")
    xml = shlex.quote(tessarix_xml) + " " + " ".join(shlex.quote(a) for a in args)
    cores = os.cpu_count() or 1
    outs = " ".join(shlex.quote(os.path.join(out, f"{i}.xml")) for i in range(len(files)))
    one_by_one = (f"mkdir -p {shlex.quote(out)} && set -- {outs}; for f in "
                  + " ".join(shlex.quote(f) for f in files) + f'; do {xml} -o "$1" "$f"; shift; done')
    tree = f"{xml} -r --output-dir {shlex.quote(out)} {shlex.quote(root)}"
    commands = [("one run per file", one_by_one), ("one run, 1 thread", tree + " -j 1"),
                (f"one run, {cores} threads", tree + f" -j {cores}")]
    with tempfile.NamedTemporaryFile(suffix=".json") as js:
        argv = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
                "--prepare", f"rm -rf {shlex.quote(out)}", "--export-json", js.name]
        for name, cmd in commands:
            argv += ["-n", name, cmd]
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            say(f"  hyperfine failed: {done.stderr.strip()}")
            return
        t = {r["command"]: r["median"] for r in json.load(js)["results"]}
    shutil.rmtree(out, ignore_errors=True)
    say(f"  {label}, {len(files)} file{'s' if len(files) > 1 else ''}, {size / 1e6:.1f} MB: "
        + ", ".join(f"{name} {t[name]:.3f} s ({size / t[name] / 1e6:.0f} MB/s)"
                    for name, _ in commands))


def findings(args):
    """The number of findings tessarix-lint writes for args."""
    done = subprocess.run([tessarix_lint] + args, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return done.stdout.count(b"\n")


def fix_line(label, files, args):
    """tessarix-lint --xml and --fix --xml (args added) beside tessarix-xml on the files one
    after another, and the findings of --xml before and after the fix."""
    size = sum(os.path.getsize(f) for f in files)
    lint = f"{shlex.quote(tessarix_lint)} {' '.join(args)} --attribute key"
    xml = shlex.quote(tessarix_xml) + " --attribute key"
    commands = [("tessarix-xml", loop(xml, files)),
                ("lint --xml", loop(f"{lint} --xml", files) + "; true"),
                ("lint --fix --xml", loop(f"{lint} --fix --xml", files) + "; true")]
    t = hyperfine(commands)
    with tempfile.TemporaryDirectory() as tmp:
        fixed = [os.path.join(tmp, f"{i}.xml") for i in range(len(files))]
        for f, out in zip(files, fixed):
            subprocess.run([tessarix_lint, *args, "--attribute", "key", "--fix", "--xml", "-o",
                            out, f], stderr=subprocess.DEVNULL)
        before = findings([*args, "--attribute", "key", "--xml"] + files)
        after = findings([*args, "--attribute", "key", "--xml"] + fixed)
    if t:
        say(f"  {label:34} {size / 1e6:6.1f} MB: " + ", ".join(
            f"{name} {t[name]:.3f} s ({size / t[name] / 1e6:.0f} MB/s)" for name, _ in commands)
            + f"; findings {before} before the fix, {after} after")


def main():
    global tessarix_xml, runs
    ap = argparse.ArgumentParser(description="Benchmark tessarix-xml beside xmlwf.")
    ap.add_argument("--runs", type=int, default=runs, help="timed runs per command")
    ap.add_argument("--xml", default=tessarix_xml, help="the binary to measure")
    args = ap.parse_args()
    tessarix_xml, runs = os.path.abspath(args.xml), args.runs
    for tool in ("hyperfine", "xmlwf"):
        if not shutil.which(tool):
            say(f"tessarix-xml: skipped, {tool} is not installed (xmlwf: Debian package expat)")
            return
    if not os.access(tessarix_xml, os.X_OK):
        sys.exit(f"xml_bench.py: {tessarix_xml} is missing; run make first")
    os.makedirs(WORK, exist_ok=True)
    generated = {}
    for size in sorted({TIME_SIZE, *RSS_SIZES}):
        generated[size] = os.path.join(WORK, f"lexicon{size // MIB}.xml")
        if not os.path.exists(generated[size]):
            write_lexicon(generated[size], size)

    say(f"tessarix-xml beside xmlwf (parse only), output to /dev/null, median of {runs} runs")
    lsj = sorted(glob.glob(os.path.join(CORPUS, "lsj", "*.xml")))
    if lsj:
        total = sum(os.path.getsize(f) for f in lsj)
        time_line(f"LSJ, {len(lsj)} files one after another", lsj, total)
        largest = max(lsj, key=os.path.getsize)
        time_line(f"LSJ, {os.path.basename(largest)}", [largest], os.path.getsize(largest))
    big = generated[TIME_SIZE]
    time_line("generated lexicon", [big], os.path.getsize(big))

    say(f"Whole corpora in one command, output files written, median of {runs} runs")
    tree = os.path.join(WORK, "corpus")
    if not os.path.isdir(tree):
        write_tree(tree)
    corpus_line("generated tree", tree, ["--attribute", "key"],
                sorted(glob.glob(os.path.join(tree, "*", "*.xml"))))
    if lsj:
        corpus_line("LSJ slices", os.path.join(CORPUS, "lsj"), ["--attribute", "key"], lsj)
    strongs = os.path.join(CORPUS, "strongs")
    if os.path.exists(os.path.join(strongs, "strongsgreek.xml")):
        corpus_line("Strong's", strongs, ["--attribute", "BETA"],
                    [os.path.join(strongs, "strongsgreek.xml")])
    if lsj and os.access(tessarix_lint, os.X_OK):
        say(f"  tessarix-lint on the LSJ slices: {findings(lsj)} findings read as Beta Code, "
            f"{findings(['--xml'] + lsj)} with --xml, "
            f"{findings(['--xml', '--attribute', 'key'] + lsj)} with --xml --attribute key")

    if os.access(tessarix_lint, os.X_OK):
        say(f"tessarix-lint inside XML beside tessarix-xml, output to /dev/null, median of {runs}"
            " runs")
        fix_line("generated lexicon", [big], [])
        if lsj:
            fix_line(f"LSJ, {len(lsj)} files, as Perseus", lsj, ["--dialect=perseus"])

    say("Peak resident set (GNU time %M), median of 3 runs")
    if not os.access("/usr/bin/time", os.X_OK):
        say("  skipped: /usr/bin/time is missing (apt-get install time)")
        return
    long_text = os.path.join(WORK, f"text{LONG_TEXT // MIB}.xml")
    if not os.path.exists(long_text):
        write_long_text(long_text)
    files = ([generated[s] for s in RSS_SIZES] + [long_text]
             + ([max(lsj, key=os.path.getsize)] if lsj else []))
    for f in files:
        ours = peak_rss_kib([tessarix_xml, "--attribute", "key", f])
        theirs = peak_rss_kib(["xmlwf", f])
        say(f"  {os.path.basename(f):34} {os.path.getsize(f) / 1e6:6.1f} MB: tessarix-xml"
            f" {ours / 1024:.2f} MiB, xmlwf {theirs / 1024:.2f} MiB"
            f"   goal: <= {GOAL_RSS_KIB // 1024} MiB")


if __name__ == "__main__":
    main()
