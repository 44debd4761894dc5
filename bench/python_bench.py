#!/usr/bin/env python3
# Measures the Python module: calls per second on short headwords, MB/s on long texts.
"""Usage: python_bench.py [--runs N]

Run by `make bench` (the target python_bench, with the interpreter the module is built for
and build/python on the path). The headwords are the words of bench/lines.txt, 100 000 of
them, each converted by a call of its own; the same words in one call, one word a line,
give the cost of the conversion itself. The long texts are bench/lines.txt repeated to
16 MiB, as str and as bytes. Figures are the best of N runs; nothing is asserted.
"""

import argparse
import os
import time

import tessarix

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
N_WORDS = 100_000
LONG_SIZE = 16 << 20


def best_time(run, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    runs = parser.parse_args().runs

    with open(os.path.join(BENCH_DIR, "lines.txt"), encoding="ascii") as f:
        lines = f.read()
    vocabulary = lines.split()
    words = [vocabulary[i % len(vocabulary)] for i in range(N_WORDS)]
    convert = tessarix.to_unicode

    per_call = best_time(lambda: [convert(w) for w in words], runs)
    joined = "\n".join(words)
    in_one = best_time(lambda: convert(joined), runs)
    loop = best_time(lambda: [len(w) for w in words], runs)  # the loop and a call of a builtin
    print(f"tessarix {tessarix.__version__} module, {tessarix.__file__}")
    print(f"{N_WORDS} headwords, one call each: {N_WORDS / per_call:,.0f} calls/s, "
          f"{per_call / N_WORDS * 1e9:.0f} ns a call")
    print(f"  the same words in one call: {in_one / N_WORDS * 1e9:.0f} ns a word; "
          f"a loop calling len(): {loop / N_WORDS * 1e9:.0f} ns a word")

    text = lines * (LONG_SIZE // len(lines) + 1)
    data = text.encode()
    for name, arg in (("str", text), ("bytes", data)):
        seconds = best_time(lambda: convert(arg), runs)
        print(f"{len(data) / 1e6:.1f} MB as {name}: {len(data) / seconds / 1e6:.0f} MB/s")


if __name__ == "__main__":
    main()
