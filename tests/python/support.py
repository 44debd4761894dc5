# What the Python tests share: the programs they compare with and the generators of input.
import os
import pickle
import subprocess
import sys
import warnings

import pytest
import tessarix

PROGRAMS = {  # the built programs, set by CTest; a test that needs one missing is skipped
    "tessarix": os.environ.get("TESSARIX_BIN"),
    "tessarix-encode": os.environ.get("TESSARIX_ENCODE_BIN"),
    "tessarix-lint": os.environ.get("TESSARIX_LINT_BIN"),
}
SEED = int(os.environ.get("TESSARIX_TEST_SEED", "20260101"))  # another seed, other cases


def run(program, data, *args):
    """The program's CompletedProcess for data on its standard input."""
    if PROGRAMS[program] is None:
        pytest.skip(f"the program {program} to compare with is not given (CTest sets it)")
    return subprocess.run([PROGRAMS[program], *args], input=data, capture_output=True)


# Pieces of Beta Code: every kind of token, with what is not Beta Code around it.
BETA_PIECES = [
    "a", "b", "g", "d", "e", "z", "h", "q", "i", "k", "l", "m", "n", "c", "o", "p", "r", "s",
    "t", "u", "f", "x", "y", "w", "v", "j", "*", ")", "(", "/", "\\", "=", "+", "|", "'", "?",
    "a)/", "h|=", "*)/a", "*(w", "s1", "s2", "s3", "i+/", "u(=", "T'", "*s", "S",
    "$", "&", "$1", "&2", "%", "%5", "#", "#2", "@", "@1", "^", "_", "[", "]", "[2", "<", ">",
    '"', '"3', "{", "}", "{ab}", "{\\u03b1 1}", "{\\ud800}", "{\\u", "\\u0041", " ", "  ",
    "\n", "\r\n", "\t", ".", ",", ":", ";", "-", "0", "12", "\x00", "λόγος", "é", "😀",
]
ILLEGAL_ESCAPES = ["{\\u110000}", "{a\\uFFFFFF b}"]  # past U+10FFFF: a warning each
ODD_BYTES = [b"\xff", b"\x80", b"\xce", b"\xe1\xbc", b"\xc0\xaf", b"\xed\xa0\x80"]

# Unicode for to_betacode(): Greek in both forms, with what Beta Code writes otherwise.
UNICODE_PIECES = [
    "λόγος", "Ἄνδρα", "ᾠδῆς", "ἀΐδιος", "Ϝ", "ϲ", "ς", "Ἰ", "ῥ", "ὦ", "ΐ", "α\u0301",
    "ε\u0313\u0300", "\u0342", "\u0345", "a", "Z", "lo/gos", "0", " ", "\n", ".", "·", ";",
    "’", "«", "»", "—", "{", "}", "&", "$", "*", "\\", "é", "ש", "ⲁ", "😀", "\u00a0", "\x00",
    "\ufeff",
]


def beta_text(rng, reports_illegal, long=False):
    """Random Beta Code as bytes; now and then with bytes that are not UTF-8."""
    pieces = BETA_PIECES + (ILLEGAL_ESCAPES if reports_illegal else [])
    text = "".join(rng.choice(pieces) for _ in range(rng.randrange(0, 40))).encode()
    if rng.random() < 0.2:
        at = rng.randrange(0, len(text) + 1)
        text = text[:at] + rng.choice(ODD_BYTES) + text[at:]
    if long:
        text = text * (5000 // (len(text) + 1) + 1)  # past the size that releases the lock
    return text


def unicode_text(rng, long=False):
    text = "".join(rng.choice(UNICODE_PIECES) for _ in range(rng.randrange(0, 30)))
    if long:
        text = text * (5000 // (len(text.encode()) + 1) + 1)
    return text




def lint_in_new_interpreter(texts):
    """[[(type name, fields) of each finding] of tessarix.lint(t) for t in texts], run in a new
    interpreter, where lint() cannot break the calls of this one."""
    code = ("import pickle, sys, tessarix\n"
            "texts = pickle.load(sys.stdin.buffer)\n"
            "found = [[(type(f).__name__, tuple(f)) for f in tessarix.lint(t)] for t in texts]\n"
            "pickle.dump(found, sys.stdout.buffer)\n")
    r = subprocess.run([sys.executable, "-c", code], input=pickle.dumps(texts),
                       capture_output=True)
    assert r.returncode == 0, r.stderr.decode(errors="replace")
    return pickle.loads(r.stdout)
