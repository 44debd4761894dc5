#!/usr/bin/env python3
# Measures the Python package: calls per second on headwords, MB/s on long texts, threads.
"""Usage: python_bench.py [--runs N] [--threads N]

Run by `make bench` (the target python_bench, with the interpreter the package is built for
and build/python on the path). The headwords are the words of bench/lines.txt, 100 000 of
them, each converted by a call of its own; the same words in one call, one word a line,
give the cost of the conversion itself. The long texts are bench/lines.txt repeated to
16 MiB, as str and as bytes, and the Byzantine text of the corpus repeated to 52 MB when the
corpus is there ($TESSARIX_CORPUS, or ../shared/corpus). The threads convert N texts of
4 MiB, one each, beside one thread converting all N; each thread's text is its own copy.
Figures are the best of the runs; nothing is asserted.
"""

import argparse
import glob
import os
import threading
import time

import tessarix

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
CORPUS = os.environ.get("TESSARIX_CORPUS", os.path.join(ROOT, "..", "shared", "corpus"))
N_WORDS = 100_000
LONG_SIZE = 16 << 20
CORPUS_SIZE = 52_000_000
THREAD_TEXT_SIZE = 4 << 20


def best_time(run, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def repeated(text, size):
    return text * (size // len(text) + 1)


def headwords(lines, runs):
    vocabulary = lines.split()
    words = [vocabulary[i % len(vocabulary)] for i in range(N_WORDS)]
    convert = tessarix.to_unicode
    per_call = best_time(lambda: [convert(w) for w in words], runs)
    joined = "\n".join(words)
    in_one = best_time(lambda: convert(joined), runs)
    loop = best_time(lambda: [len(w) for w in words], runs)  # the loop and a call of a builtin
    print(f"{N_WORDS} headwords, one call each: {N_WORDS / per_call:,.0f} calls/s, "
          f"{per_call / N_WORDS * 1e9:.0f} ns a call")
    print(f"  the same words in one call: {in_one / N_WORDS * 1e9:.0f} ns a word; "
          f"a loop calling len(): {loop / N_WORDS * 1e9:.0f} ns a word")


def str_and_bytes(label, text, runs):
    """The speeds of one text as str and as bytes, in MB/s of the input's UTF-8."""
    data = text.encode()
    speeds = {}
    for name, arg in (("bytes", data), ("str", text)):
        seconds = best_time(lambda: tessarix.to_unicode(arg), runs)
        speeds[name] = len(data) / seconds / 1e6
    print(f"{label}, {len(data) / 1e6:.1f} MB: bytes {speeds['bytes']:.0f} MB/s, "
          f"str {speeds['str']:.0f} MB/s (str / bytes {speeds['str'] / speeds['bytes']:.2f})")


def threads(lines, n_threads, runs):
    """N texts converted by one thread, then by N threads at once, one text each."""
    for name, kind in (("bytes", bytes), ("str", str)):
        # A copy each, so that no two threads read the same object.
        texts = [repeated(f"{i}\n" + lines, THREAD_TEXT_SIZE) for i in range(n_threads)]
        texts = [t.encode() if kind is bytes else t for t in texts]
        total = sum(len(t.encode()) if kind is str else len(t) for t in texts)

        def one_thread():
            for t in texts:
                tessarix.to_unicode(t)

        def each_its_own():
            workers = [threading.Thread(target=tessarix.to_unicode, args=(t,)) for t in texts]
            for w in workers:
                w.start()
            for w in workers:
                w.join()

        alone = best_time(one_thread, runs)
        together = best_time(each_its_own, runs)
        print(f"{n_threads} texts of {THREAD_TEXT_SIZE >> 20} MiB as {name}: 1 thread "
              f"{total / alone / 1e6:.0f} MB/s, {n_threads} threads {total / together / 1e6:.0f} "
              f"MB/s (speed-up {alone / together:.2f}x)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args()

    with open(os.path.join(BENCH_DIR, "lines.txt"), encoding="ascii") as f:
        lines = f.read()
    print(f"tessarix {tessarix.__version__} package, {tessarix.__file__}; "
          f"{os.cpu_count()} processors")
    headwords(lines, args.runs)
    str_and_bytes("bench/lines.txt repeated", repeated(lines, LONG_SIZE), args.runs)
    books = sorted(glob.glob(os.path.join(CORPUS, "byz", "source_CCAT", "*.TXT")))
    if books:
        byzantine = "".join(open(b, encoding="ascii").read() for b in books)
        str_and_bytes("the Byzantine text repeated", repeated(byzantine, CORPUS_SIZE), args.runs)
    else:
        print(f"the Byzantine text: the corpus is not at {os.path.normpath(CORPUS)} "
              "(set TESSARIX_CORPUS to its directory)")
    threads(lines, args.threads, args.runs)


if __name__ == "__main__":
    main()
