# The module gives what the programs write: random calls in any order, and threads at once.
import json
import re
import threading
import warnings
from concurrent.futures import ThreadPoolExecutor

import pytest
import tessarix
from support import beta_text, lint_in_new_interpreter, run, unicode_text

CALLS = ["to_unicode", "to_betacode", "lint"]
RANDOM_CALLS = 3000  # each of the three on str and on bytes, about 500 times
PROGRAMS_AT_ONCE = 8  # the programs that give the wanted results, run side by side
ILLEGAL_LINE = re.compile(
    rb"^print_utf8\(\) called with illegal Unicode code point U\+([0-9A-F]+)$")


def program_unicode(data, word_end):
    """What tessarix writes for data: its bytes, and the code points its lines name."""
    r = run("tessarix", data + b"\n" if word_end else data)
    assert r.returncode == 0, r.stderr
    out = r.stdout[:-1] if word_end else r.stdout  # the line end added writes itself
    named = [int(m.group(1), 16) for m in map(ILLEGAL_LINE.match, r.stderr.splitlines()) if m]
    assert len(named) == len(r.stderr.splitlines()), r.stderr
    return out, named


def program_betacode(data, upper):
    """What tessarix-encode writes for data, or the byte that its error names."""
    r = run("tessarix-encode", data, *(["--upper"] if upper else []))
    if r.returncode == 0:
        return r.stdout
    m = re.search(rb"invalid UTF-8 at byte (\d+)", r.stderr)
    assert m and r.returncode == 2, r.stderr
    return int(m.group(1))


def program_lint(data):
    """tessarix-lint's findings for data: line, column, check, and message and text as bytes."""
    r = run("tessarix-lint", data, "--format=json")
    assert r.returncode in (0, 1), r.stderr
    found = []
    for line in r.stdout.splitlines():
        f = json.loads(line)
        # Bytes that are not UTF-8 are written as lone surrogates, as surrogateescape reads them.
        as_bytes = [f[k].encode("utf-8", "surrogateescape") for k in ("message", "text")]
        found.append((f["line"], f["column"], f["check"], *as_bytes))
    return found


def expected(call, arg, flag):
    """What the call must give, from the program that does the same."""
    data = arg.encode() if isinstance(arg, str) else arg
    if call == "to_unicode":
        out, named = program_unicode(data, flag)
        if isinstance(arg, str):
            try:
                out = out.decode()
            except UnicodeDecodeError:
                out = ValueError  # a \u escape of a surrogate: no str holds it
        return out, named
    if call == "to_betacode":
        out = program_betacode(data, flag)
        if isinstance(out, int):
            return tessarix.Error, out
        return (out.decode() if isinstance(arg, str) else out), []
    findings = []
    for line, column, check, message, text in program_lint(data):
        text = text.decode("utf-8", "replace") if isinstance(arg, str) else text
        findings.append((line, column, check, message.decode("utf-8", "backslashreplace"), text))
    return findings, []


def result_of(call, arg, flag):
    """What the module gives: its result, or the exception's type and the byte it names."""
    try:
        if call == "to_unicode":
            return tessarix.to_unicode(arg, word_end=flag)
        if call == "to_betacode":
            return tessarix.to_betacode(arg, upper=flag)
        return [tuple(f) for f in tessarix.lint(arg)]
    except tessarix.Error as e:
        return tessarix.Error, int(re.search(r"byte (\d+)", str(e)).group(1))
    except ValueError:
        return ValueError


def module_call(call, arg, flag):
    """result_of the call as expected() gives it, with the code points of its warnings."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        got = result_of(call, arg, flag)
    if isinstance(got, tuple) and got[0] is tessarix.Error:
        return got
    named = [int(re.search(r"U\+([0-9A-F]+)", str(w.message)).group(1), 16) for w in caught
             if issubclass(w.category, tessarix.ConversionWarning)]
    return got, named


def random_call(rng, long=False, reports_illegal=True):
    call = rng.choice(CALLS)
    if call == "to_betacode":
        arg = unicode_text(rng, long)
        if rng.random() < 0.5:
            arg = arg.encode()
            if rng.random() < 0.3:
                at = rng.randrange(0, len(arg) + 1)
                odd = rng.choice([b"\xff", b"\xc0\x80", b"\xed\xa0\x80", b"\xce"])
                arg = arg[:at] + odd + arg[at:]
    else:
        arg = beta_text(rng, reports_illegal, long)
        if rng.random() < 0.5:
            arg = arg.decode("utf-8", "replace")
    return call, arg, rng.random() < 0.5


def mismatches(cases):
    return [(call, arg, flag, want, got) for (call, arg, flag), want, got in cases if want != got]


def test_random_calls_in_any_order_give_what_the_programs_write(rng):
    calls = [random_call(rng, long=rng.random() < 0.05) for _ in range(RANDOM_CALLS)]
    kinds = {(call, type(arg)) for call, arg, _ in calls}
    assert kinds == {(call, t) for call in CALLS for t in (str, bytes)}
    with ThreadPoolExecutor(max_workers=PROGRAMS_AT_ONCE) as pool:  # each a program's run
        wanted = list(pool.map(lambda c: expected(*c), calls))
    order = list(range(len(calls)))
    for _ in range(2):  # the same calls in two orders, in one process
        rng.shuffle(order)
        got = {i: module_call(*calls[i]) for i in order}
        wrong = mismatches((calls[i], wanted[i], got[i]) for i in order)
        assert wrong == [], f"{len(wrong)} of {len(calls)} calls differ; the first: {wrong[0]}"


def test_lint_gives_what_the_program_writes(rng):
    texts = [beta_text(rng, True, long=i % 10 == 0) for i in range(150)]
    texts += [t.decode("utf-8", "replace") for t in texts[:50]]
    texts += [b"\xff\xfe*)a", b"a(\n)\x80a\n", b"{\\u110000}", "*a)/ndra\n\"oi("]
    found = lint_in_new_interpreter(texts)
    for text, findings in zip(texts, found):
        assert {kind for kind, _ in findings} <= {"Finding"}
        assert [fields for _, fields in findings] == expected("lint", text, False)[0], text


# fix()'s options and the program's options that mean the same
FIX_OPTIONS = [
    ({}, []),
    ({"dialect": "perseus"}, ["--dialect=perseus"]),
    ({"dialect": "tlg"}, ["--dialect=tlg"]),
    ({"dialect": "tlg", "keep_format": True}, ["--dialect=tlg", "--keep-format"]),
    ({"apostrophe": "breve"}, ["--apostrophe=breve"]),
    ({"elision": "\u2019", "dialect": "perseus"}, ["--elision=U+2019", "--dialect=perseus"]),
]


@pytest.mark.parametrize("options,flags", FIX_OPTIONS, ids=[" ".join(f) for _, f in FIX_OPTIONS])
def test_fix_gives_what_the_program_writes(rng, options, flags):
    texts = [beta_text(rng, False, long=i % 20 == 0) for i in range(60)]
    texts += [b"DI' *a)/nqrwpos", b"a^ a_ e)/pea' #2 $1a %5 [1ge]1 s", b"(a) {ab", b""]
    for text in texts:
        r = run("tessarix-lint", text, "--fix", *flags)
        assert r.returncode in (0, 1), r.stderr
        assert tessarix.fix(text, **options) == r.stdout, text
        try:
            as_str = text.decode()
        except UnicodeDecodeError:
            continue
        assert tessarix.fix(as_str, **options) == r.stdout.decode(), text


# Calls that have broken the ones after them, each followed by every kind of call.
BREAKERS = [
    ("lint", b"T'", False),
    ("lint", b"{abc", False),
    ("to_unicode", b'&"a{b', True),
    ("to_unicode", b"{\\u", False),
    ("to_betacode", b"\xce", False),
    ("to_betacode", "ᾠδῆς" * 3000, True),
]
AFTER = [("to_unicode", b"lo/gos", True), ("to_unicode", "*)/andra", False),
         ("to_betacode", "λόγος", False), ("lint", b"a(\n)a\n", False)]


@pytest.mark.parametrize("breaker", BREAKERS, ids=[repr(b[1])[:20] for b in BREAKERS])
def test_a_call_leaves_nothing_to_the_next(breaker):
    calls = [breaker, *AFTER]
    wanted = [expected(*c) for c in calls]
    got = [module_call(*c) for c in calls]
    assert mismatches(zip(calls, wanted, got)) == []


@pytest.mark.parametrize("upper", [False, True])
def test_to_betacode_splits_long_runs_as_the_program_does(upper):
    for text in ("a" * 100_000, "lo/gos " * 30_000, "Ἄνδρα" + "x" * 70_000 + "λόγος"):
        (got, _), (want, _) = module_call("to_betacode", text, upper), expected(
            "to_betacode", text, upper)
        assert got == want


def test_threads_at_once_get_each_their_own_result(rng):
    # No warnings here: catching them is not safe from several threads.
    calls = [random_call(rng, long=i % 3 == 0, reports_illegal=False) for i in range(24)]
    wanted = [expected(*c) for c in calls]
    wanted = [want if want[0] is tessarix.Error else want[0] for want in wanted]
    wrong = []

    def work(k):
        for round in range(10):
            order = list(range(k, len(calls))) + list(range(k))  # each thread starts elsewhere
            for i in order if round % 2 else reversed(order):
                got = result_of(*calls[i])
                if got != wanted[i]:
                    wrong.append((k, calls[i], wanted[i], got))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == [], f"{len(wrong)} results differ; the first: {wrong[0]}"
