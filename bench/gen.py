#!/usr/bin/env python3
# Writes the benchmark input: Beta Code recombined from bench/lines.txt, the same bytes for a seed.
"""Usage: gen.py [--lines FILE] [--seed N] SIZE OUT

Writes at least SIZE bytes (whole lines) to OUT. The text comes in blocks, each in one
style as real corpora are: TLG upper case ("*)/ANDRA MOI") or Perseus lower case
("*)/andra moi"), LF or CRLF line ends, with or without line numbers. Lines are the seed
lines as typed, the seed lines with words swapped in from elsewhere, or new lines of
shuffled words; a few carry a Latin passage (&...$), a verbatim span ({...}) or quotes.
The stream for a seed does not depend on SIZE, so a smaller input is a prefix of a larger.
Only the bytes 0x0A, 0x0D and 0x20..0x7E occur, so iconv can read the same bytes.
"""

import argparse
import os
import random
import sys

SEED = 1  # the default seed; the bench input is always made with it


def read_sections(path):
    """Returns {section name: [lines]} from a file of "[name]" headers and lines."""
    sections = {}
    current = None
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if not line or line.startswith("//"):
                continue
            if line.startswith("[") and line.endswith("]") and line[1:-1].isalpha():
                current = sections.setdefault(line[1:-1], [])
                continue
            if current is None:
                sys.exit(f"gen.py: {path}: text before the first section")
            current.append(line)
    for name in ("greek", "latin", "verbatim"):
        if not sections.get(name):
            sys.exit(f"gen.py: {path}: no [{name}] lines")
    return sections


# Every choice goes through random(): its sequence for a seed is the one part of Python's
# random module that is promised never to change between versions, so the bytes stay fixed.
rng = random.Random(SEED)  # reseeded by main


def below(n):
    return int(rng.random() * n)


def pick(seq):
    return seq[int(rng.random() * len(seq))]


def chance(p):
    return rng.random() < p


def recase(words, upper):
    """Puts the Greek words of one line in the block's case, with a rare word in the other
    case, as in hand-typed texts. Case is the only difference between the two styles, and
    the converter must give the same Greek for both."""
    out = [w.upper() if upper else w.lower() for w in words]
    if chance(0.05):
        i = below(len(out))
        out[i] = out[i].lower() if upper else out[i].upper()
    return out


def make_words(greek, pool):
    """The words of one line of Greek, before case and decorations."""
    r = rng.random()
    if r < 0.35:  # a seed line as typed
        return list(pick(greek))
    if r < 0.75:  # a seed line with about a third of its words swapped in from elsewhere
        return [pick(pool) if chance(0.33) else w for w in pick(greek)]
    words = [pick(pool) for _ in range(4 + below(11))]  # a new line of shuffled words
    words[-1] = words[-1].rstrip(".,:;") + pick((".", ",", ":", ";", "", ""))
    return words


def decorate(words, sections):
    """Adds the rarer features to a line: a Latin passage, a verbatim span, quotes."""
    if chance(0.03):  # a Latin passage: "&" switches to Latin, "$" back to Greek
        words.insert(below(len(words) + 1), "&" + pick(sections["latin"]) + "$")
    if chance(0.02):
        words.insert(below(len(words) + 1), pick(sections["verbatim"]))
    if chance(0.02) and len(words) > 3:
        i = below(len(words) - 2)
        words[i] = '"' + words[i]
        words[i + 2] = words[i + 2] + '"'
    return words


def write_block(out, sections, greek, pool, book):
    """Writes one block of lines in one style; returns the bytes written."""
    upper = chance(0.5)
    eol = "\r\n" if chance(0.2) else "\n"
    numbering = below(3)  # 0: none, 1: "book.line " (verse), 2: "cc:vv " (CCAT)
    lines = []
    for n in range(1, 21 + below(180)):
        words = decorate(recase(make_words(greek, pool), upper), sections)
        prefix = ("", f"{book}.{n} ", f"{book:02d}:{n:02d} ")[numbering]
        lines.append(prefix + " ".join(words) + eol)
        if chance(0.03):  # a paragraph break
            lines.append(eol)
    data = "".join(lines).encode("ascii")
    out.write(data)
    return len(data)


def main():
    ap = argparse.ArgumentParser(description="Write the Beta Code benchmark input.")
    ap.add_argument("--lines", default=os.path.join(os.path.dirname(__file__), "lines.txt"))
    ap.add_argument("--seed", type=int, default=SEED)
    ap.add_argument("size", type=int, help="at least this many bytes, in whole lines")
    ap.add_argument("out")
    args = ap.parse_args()

    sections = read_sections(args.lines)
    greek = [line.split() for line in sections["greek"]]
    pool = [w for words in greek for w in words]
    rng.seed(args.seed)
    written = 0
    book = 1
    with open(args.out, "wb") as out:
        while written < args.size:
            written += write_block(out, sections, greek, pool, book)
            book = book % 24 + 1


if __name__ == "__main__":
    main()
