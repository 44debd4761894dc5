#!/usr/bin/env python3
# The library's NFC held to Python's unicodedata, on what both Unicode versions assign.
"""Usage: nfc_test.py NFC_DUMP

NFC_DUMP is the built tests/nfc_dump. On every code point that both utf8proc and this
Python's unicodedata assign, alone, and on sequences that compose (canonical
decompositions with marks around them, Hangul jamo and syllables, marks in every order,
long runs of them, random mixes), the library's NFC, normalised at once and through its shortcuts, must be
Python's. Where utf8proc alone differs from Python, the sequences are named: those are the
faults the library works around (note [composing around U+11A7] in lib/normalise.cpp).
Exits 1 on the first few differences, listed.
"""

import random
import subprocess
import sys
import unicodedata

# Marks of many combining classes, from 1 (overlays) to 240 (iota subscript), and some that
# take part in compositions of their own.
MARKS = [0x0334, 0x093C, 0x05B0, 0x0F71, 0x0323, 0x0327, 0x0301, 0x0300, 0x0313, 0x0314,
         0x0342, 0x0308, 0x0345, 0x0306, 0x0304, 0x031B, 0x0338, 0x302A, 0x1D165, 0x0E38]
# Characters that normalisation joins or changes: bases that compose, jamo, singletons,
# vowel signs that compose though of class 0, Greek oxia forms.
JOINERS = [0x0061, 0x0041, 0x0065, 0x006F, 0x0075, 0x03B1, 0x03B9, 0x03C5, 0x03C9, 0x0391,
           0x1F00, 0x1F71, 0x03AC, 0x0387, 0x037E, 0x1FBE, 0x2126, 0x212B, 0x0340, 0x0344,
           0x1100, 0x1112, 0x1161, 0x1175, 0x11A7, 0x11A8, 0x11C2, 0x11C3, 0xAC00, 0xAC01,
           0xCD24, 0xD7A3, 0x0B47, 0x0B3E, 0x0B57, 0x0CC6, 0x0CD5, 0x0CD6, 0x0DD9, 0x0DCF,
           0x1025, 0x102E, 0x3099, 0x304B, 0x05D0, 0x05B7, 0x0020, 0x000A, 0x00A0, 0x0000]
L_BASE, V_BASE, T_FIRST, S_BASE = 0x1100, 0x1161, 0x11A7, 0xAC00  # T_FIRST: one below a final
L_COUNT, V_COUNT, T_COUNT, S_COUNT = 19, 21, 28, 11172


def assigned_by_python():
    return {cp for cp in range(0x110000)
            if not 0xD800 <= cp < 0xE000 and unicodedata.category(chr(cp)) != "Cn"}


def cases(both):
    """The sequences to normalise, each a tuple of code points that both assign."""
    out = [(cp,) for cp in sorted(both)]
    marks = [m for m in MARKS if m in both]
    for cp in sorted(both):
        decomposition = unicodedata.decomposition(chr(cp))
        if not decomposition or decomposition.startswith("<"):
            continue
        nfd = tuple(ord(c) for c in unicodedata.normalize("NFD", chr(cp)))
        out.append(tuple(int(part, 16) for part in decomposition.split()))
        out.append(nfd)
        out.append(nfd[:1] + nfd[:0:-1])  # its marks in the other order
        for m in marks:
            out.append(nfd + (m,))
            out.append(nfd[:1] + (m,) + nfd[1:])
    for l in range(L_BASE, L_BASE + L_COUNT):
        for v in range(V_BASE, V_BASE + V_COUNT):
            out.append((l, v))
            out.append((l, v, T_FIRST))
            out.append((l, v, T_FIRST + 1))
    for s in range(S_BASE, S_BASE + S_COUNT, T_COUNT):  # the LV syllables
        for t in range(T_FIRST, T_FIRST + T_COUNT + 1):
            out.append((s, t))
        out.append((s, T_FIRST, T_FIRST + 1))
        out.append((s + 1, T_FIRST + 1))  # an LVT syllable takes no second final
    bases = [0x0061, 0x03B1, 0x03C9, 0x0055, 0x05D0, 0x1F00]
    for base in bases:
        for m1 in marks:
            for m2 in marks:
                out.append((base, m1, m2))
    rng = random.Random(1453)
    pool = [cp for cp in JOINERS + MARKS if cp in both]
    for _ in range(20000):
        out.append(tuple(rng.choice(pool) for _ in range(rng.randint(2, 8))))
    for base in bases:  # long runs of marks, which the library orders by a sort of its own
        out.append((base,) + tuple(rng.choice(marks) for _ in range(600)))
    out.append(tuple(rng.choice(marks) for _ in range(1000)))
    return [c for c in out if all(cp in both for cp in c)]


def hex_line(cps):
    return " ".join(f"{cp:X}" for cp in cps)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.splitlines()[0])
    dump = sys.argv[1]
    by_utf8proc = subprocess.run([dump, "assigned"], capture_output=True, text=True,
                                 check=True).stdout.splitlines()
    both = assigned_by_python() & {int(line, 16) for line in by_utf8proc[1:]}
    todo = cases(both)
    done = subprocess.run([dump, "nfc"], input="".join(hex_line(c) + "\n" for c in todo),
                          capture_output=True, text=True, check=True)
    answers = done.stdout.splitlines()
    if len(answers) != len(todo):
        sys.exit(f"nfc_test: {len(todo)} sequences, {len(answers)} answers")
    wrong = []
    utf8proc_alone = []
    for seq, answer in zip(todo, answers):
        want = hex_line(ord(c) for c in unicodedata.normalize("NFC", "".join(map(chr, seq))))
        at_once, shortcuts, plain = answer.split(";")
        if at_once != want or shortcuts != want:
            wrong.append(f"  {hex_line(seq)}: Python {want}, at once {at_once},"
                         f" with shortcuts {shortcuts}")
        if plain != want:
            utf8proc_alone.append(seq)
    print(f"nfc_test: Python's Unicode {unicodedata.unidata_version}, {by_utf8proc[0]}:"
          f" {len(both)} code points assigned in both, {len(todo)} sequences")
    if utf8proc_alone:
        print(f"nfc_test: utf8proc alone differs on {len(utf8proc_alone)} of them, such as"
              f" {'; '.join(hex_line(seq) for seq in utf8proc_alone[:3])}")
    if wrong:
        print(f"nfc_test: {len(wrong)} sequences differ from Python's NFC:")
        print("\n".join(wrong[:20]))
        sys.exit(1)
    print(f"nfc_test: {len(todo)} passed, 0 failed")


if __name__ == "__main__":
    main()
