#!/usr/bin/env python3
# Measures tessarix-encode beside tessarix on the same text: throughput, memory, the check.
"""Usage: bench_encode.py [--runs N]

Run by `make bench` after bench.py. The input is the Unicode text of the Byzantine New
Testament (the corpus's byz/csv-unicode-ccat-no-variants/*.csv, concatenated and repeated)
when ../shared/corpus (or $TESSARIX_CORPUS) is there, else Greek made by tessarix from the
benchmark's generated Beta Code. tessarix-encode encodes it, tessarix converts the result
back (which must give the input byte for byte); both are timed on their own input with
hyperfine, one run of each per round, output to /dev/null, and so is tessarix-encode
--check. The same text in NFD takes the path that normalises; its round trip and
instruction count are printed too, and the instructions per byte of one run of combining
marks alternating between two classes, which canonical ordering sorts, at two lengths. The
peak resident set is taken on 1 MiB, on the whole input, and on 200 MB of the same text with
every ASCII character made a no-break space (no line feed, no ASCII byte: the blocks are cut
before a character that normalisation leaves alone). The goal is printed beside the figures
and never enforced: tessarix-encode at least half as fast as tessarix on the same text (time
ratio at most 2), memory flat.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
WORK = os.path.join(ROOT, "build", "bench")
CORPUS = os.environ.get("TESSARIX_CORPUS", os.path.join(ROOT, "..", "shared", "corpus"))
TESSARIX = os.path.join(ROOT, "build", "tessarix")
ENCODE = os.path.join(ROOT, "build", "tessarix-encode")

MIB = 1 << 20
INPUT_SIZE = 64 * MIB  # the text is repeated up to at least this many bytes
SMALL_SIZE = 1 * MIB  # the small input of the memory figure
SLICE_SIZE = 2 * MIB  # the fixed input of the instruction count
NO_ASCII_SIZE = 200_000_000  # the input with no ASCII byte of the memory figure
MARKS_SIZE = 1 * MIB  # one run of combining marks, which normalisation orders
GOAL_RATIO = 2.0  # tessarix-encode time / tessarix time on the same text
GOAL_RSS_SPREAD_KIB = 1024

sys.path.insert(0, BENCH_DIR)
from bench import callgrind_insns, hyperfine_rounds, peak_rss_kib, say  # noqa: E402


def source_text():
    """The Unicode text to repeat and its name."""
    files = sorted(glob.glob(os.path.join(CORPUS, "byz", "csv-unicode-ccat-no-variants",
                                          "*.csv")))
    if files:
        return b"".join(open(f, "rb").read() for f in files), "byz csv-unicode (corpus)"
    main_input = os.path.join(WORK, "input.txt")  # made by bench.py
    if not os.path.exists(main_input):
        main_input = os.path.join(WORK, "encode_seed.beta")
        subprocess.run([sys.executable, os.path.join(BENCH_DIR, "gen.py"), str(4 * MIB),
                        main_input], check=True)
    with open(main_input, "rb") as f:
        beta = f.read(4 * MIB)
    beta = beta[: beta.rfind(b"\n") + 1]
    done = subprocess.run([TESSARIX], input=beta, stdout=subprocess.PIPE, check=True)
    # in NFC, so that what comes back can be compared with it byte for byte
    text = unicodedata.normalize("NFC", done.stdout.decode("utf-8")).encode("utf-8")
    return text, "Greek converted from the generated Beta Code, in NFC"


def make_inputs():
    text, name = source_text()
    copies = -(-INPUT_SIZE // len(text))
    big = os.path.join(WORK, "encode_input.txt")
    with open(big, "wb") as f:
        for _ in range(copies):
            f.write(text)
    cut = text[:SMALL_SIZE]
    small = os.path.join(WORK, "encode_small.txt")
    with open(small, "wb") as f:
        f.write(cut[: cut.rfind(b"\n") + 1])
    piece = (text * (-(-SLICE_SIZE // len(text))))[:SLICE_SIZE]
    slice_file = os.path.join(WORK, "encode_slice.txt")
    with open(slice_file, "wb") as f:
        f.write(piece[: piece.rfind(b"\n") + 1])
    beta = os.path.join(WORK, "encode_input.beta")
    with open(big, "rb") as src, open(beta, "wb") as dst:
        subprocess.run([ENCODE], stdin=src, stdout=dst, check=True)
    return name, big, small, slice_file, beta


def make_no_ascii(text):
    """The text with each ASCII character made U+00A0, repeated to NO_ASCII_SIZE bytes."""
    path = os.path.join(WORK, "encode_no_ascii.txt")
    piece = re.sub("[\x00-\x7f]", "\u00a0", text.decode("utf-8")).encode("utf-8")
    with open(path, "wb") as f:
        for _ in range(-(-NO_ASCII_SIZE // len(piece))):
            f.write(piece)
    return path


def check_cost(slice_file):
    """Instructions of tessarix-encode --check and the share spent converting back
    (convert_block and what it calls)."""
    with tempfile.NamedTemporaryFile(suffix=".cg") as cg:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={cg.name}",
                               ENCODE, "--check", slice_file], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            return None, None
        ann = subprocess.run(["callgrind_annotate", "--inclusive=yes", cg.name],
                             capture_output=True, text=True).stdout
    total = re.search(r"([\d,]+) \(100\.0%\)\s+PROGRAM TOTALS", ann)
    conv = re.search(r"([\d,]+) \([\d. ]+%\)\s+\S*convert_block\(", ann)
    if not total or not conv:
        return None, None
    t = int(total.group(1).replace(",", ""))
    return t, int(conv.group(1).replace(",", "")) / t


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.path.exists(ENCODE):
        say(f"tessarix-encode benchmark: {ENCODE} missing, skipped")
        return
    os.makedirs(WORK, exist_ok=True)
    name, big, small, slice_file, beta = make_inputs()
    size, beta_size = os.path.getsize(big), os.path.getsize(beta)
    say(f"tessarix-encode: {name}, {size} bytes ({size / MIB:.1f} MiB) of UTF-8,"
        f" {beta_size} bytes of Beta Code; median of {args.runs} runs, stdout to /dev/null")
    back = subprocess.run([TESSARIX, "-i", beta], stdout=subprocess.PIPE, check=True).stdout
    with open(big, "rb") as f:
        same = back == f.read()
    say(f"  converts back to the input: {'yes' if same else 'NO'}")
    t = hyperfine_rounds([("encode", [ENCODE, big]), ("convert", [TESSARIX, "-i", beta]),
                          ("check", [ENCODE, "--check", big])], args.runs, "null")
    if t:
        say(f"  tessarix-encode {t['encode']:.3f} s, {size / t['encode'] / 1e6:.0f} MB/s of UTF-8")
        say(f"  tessarix        {t['convert']:.3f} s, {beta_size / t['convert'] / 1e6:.0f} MB/s"
            f" of Beta Code, {size / t['convert'] / 1e6:.0f} MB/s of UTF-8 written")
        say(f"  encode time / convert time: {t['encode'] / t['convert']:.2f}"
            f"   goal: <= {GOAL_RATIO:.1f}"
            f"   (with --check {t['check']:.3f} s, {t['check'] / t['convert']:.2f})")
    slice_size = os.path.getsize(slice_file)
    encode = callgrind_insns([ENCODE, slice_file])
    slice_beta = slice_file + ".beta"
    with open(slice_file, "rb") as src, open(slice_beta, "wb") as dst:
        subprocess.run([ENCODE], stdin=src, stdout=dst, check=True)
    convert = callgrind_insns([TESSARIX, "-i", slice_beta])
    if encode and convert:
        say(f"  instructions per byte of UTF-8 (callgrind, {slice_size} bytes):"
            f" tessarix-encode {encode / slice_size:.1f}, tessarix on the same text"
            f" {convert / slice_size:.1f}; ratio {encode / convert:.2f}")
    total, share = check_cost(slice_file)
    if total:
        say(f"  with --check: {total / slice_size:.1f} per byte, of which the check that"
            f" converts back {share:.0%}")
    with open(slice_file, "rb") as f:
        nfc_text = f.read()
    nfd_text = unicodedata.normalize("NFD", nfc_text.decode("utf-8")).encode("utf-8")
    nfd_file = os.path.join(WORK, "encode_slice_nfd.txt")
    with open(nfd_file, "wb") as f:
        f.write(nfd_text)
    nfd_beta = subprocess.run([ENCODE, nfd_file], stdout=subprocess.PIPE, check=True).stdout
    nfd_back = subprocess.run([TESSARIX], input=nfd_beta, stdout=subprocess.PIPE,
                              check=True).stdout
    nfd = callgrind_insns([ENCODE, nfd_file])
    say(f"  the same slice in NFD ({len(nfd_text)} bytes): converts back to the NFC text:"
        f" {'yes' if nfd_back == nfc_text else 'NO'}, same Beta Code:"
        f" {'yes' if nfd_beta == open(slice_beta, 'rb').read() else 'no'}"
        + (f", {nfd / len(nfd_text):.1f} instructions per byte" if nfd else ""))
    per_byte = []
    for size in (MARKS_SIZE // 2, MARKS_SIZE):
        marks_file = os.path.join(WORK, "encode_marks.txt")
        with open(marks_file, "wb") as f:
            f.write("\u0317\u0306".encode("utf-8") * (size // 4))
        marks = callgrind_insns([ENCODE, marks_file])
        per_byte.append(f"{marks / size:.1f}" if marks else "?")
    say(f"  one run of combining marks of two classes, {MARKS_SIZE // 2} and {MARKS_SIZE}"
        f" bytes: {per_byte[0]} and {per_byte[1]} instructions per byte   goal: about the"
        f" same (ordering them by swapping neighbours took twice as long per byte for"
        f" twice the run)")
    rss_small, rss_big = peak_rss_kib([ENCODE, small]), peak_rss_kib([ENCODE, big])
    say(f"  peak resident set: {rss_small} KiB on 1 MiB, {rss_big} KiB on {size // MIB} MiB,"
        f" {rss_big - rss_small:+d} KiB   goal: within {GOAL_RSS_SPREAD_KIB} KiB")
    no_ascii = make_no_ascii(nfc_text)
    rss_no_ascii = peak_rss_kib([ENCODE, no_ascii])
    say(f"  peak resident set on {os.path.getsize(no_ascii) // 1000000} MB with no ASCII byte:"
        f" {rss_no_ascii} KiB, {rss_no_ascii - rss_small:+d} KiB   goal: within"
        f" {GOAL_RSS_SPREAD_KIB} KiB")
    os.remove(no_ascii)


if __name__ == "__main__":
    main()
