# The package tessarix as its users call it: results, types, arguments, errors and its face.
import ast
import doctest
import inspect
import os
import pickle
import pydoc
import threading
import time
import unicodedata

import pytest
import tessarix
from support import lint_in_new_interpreter, run

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
PACKAGE = os.path.dirname(os.path.abspath(tessarix.__file__))
LONG_INPUT = 4096  # from this size a call releases the interpreter lock

# name, input, word_end, expected
TO_UNICODE_CASES = [
    ("final sigma at the end", "lo/gos", True, "λόγος"),
    ("medial sigma without a word end", "lo/gos", False, "λόγοσ"),
    ("empty", "", True, ""),
    ("a line end already there", "lo/gos\n", True, "λόγος\n"),
    ("capital with marks", "*)/andra", True, "Ἄνδρα"),
    ("Latin mode to the end", "&is", True, "is"),
    ("unclosed span", "{ab", True, "{αβ"),
    ("escape in a span", "{\\u00a7 1}", True, "§ 1"),
    ("astral escape", "{\\u1F600}", True, "😀"),
    ("open quotation", '"a', True, "«α"),
    ("UTF-8 text passes", "λόγος lo/gos", True, "λόγος λόγος"),
    ("Latin-1 text passes", "é a", True, "é α"),
    ("a NUL of the text", "a\0b", True, "α\0β"),
    ("Coptic letter the script lacks", "$50q", False, "\x01"),
]


@pytest.mark.parametrize("name,text,word_end,want", TO_UNICODE_CASES,
                         ids=[c[0] for c in TO_UNICODE_CASES])
def test_to_unicode(name, text, word_end, want):
    assert tessarix.to_unicode(text, word_end=word_end) == want
    assert tessarix.to_unicode(text.encode(), word_end=word_end) == want.encode()


def test_bytes_are_the_programs_bytes():
    with open(os.path.join(FIXTURES, "verse.beta"), "rb") as f:
        verse = f.read()
    odd = b"\xff\xfe a)/ \x80{\\ud800}{\\udfff} s\r\n*s"  # bytes no str could hold
    for data in (verse, odd, verse[:-1], b"lo/gos"):
        assert tessarix.to_unicode(data, word_end=False) == run("tessarix", data).stdout
        assert tessarix.to_unicode(data) == run("tessarix", data + b"\n").stdout[:-1]


def test_each_call_starts_afresh():
    tessarix.to_unicode('&"a')  # Latin mode, quotation open
    assert tessarix.to_unicode('a"') == "α«"


# Spans that write one character of each width of str, and text that writes ASCII.
WIDEST = {"ASCII": "", "Latin-1": "{\\u00e9}", "BMP": "{\\u1f04}", "astral": "{\\u1F600}"}
ASCII_FILLER = "12, 34. [5] "


@pytest.mark.parametrize("widest", WIDEST)
def test_a_str_result_is_the_bytes_result_read_as_utf8(widest):
    # A long result's str is made without CPython's decoder: each width, each length around
    # where that starts and around its blocks, the widest character first, last and inside.
    wide = WIDEST[widest]
    for length in [*range(12), *range(250, 262), *range(4090, 4102), 8192, 100_000]:
        filler = (ASCII_FILLER * (length // len(ASCII_FILLER) + 1))[:length]
        half = length // 2
        for text in (wide + filler, filler + wide, filler[:half] + wide + filler[half:]):
            got = tessarix.to_unicode(text)
            assert got == tessarix.to_unicode(text.encode()).decode(), (widest, length)
            assert max(got, default="") == max(tessarix.to_unicode(wide) + filler, default="")


def test_long_text():
    text = "*)/andra moi e)/nnepe, *mou=sa\n" * 100_000
    want = "Ἄνδρα μοι ἔννεπε, Μοῦσα\n" * 100_000
    assert tessarix.to_unicode(text) == want


# name, call, argument, the exception
ERROR_CASES = [
    ("a surrogate escape makes no str", tessarix.to_unicode, "{\\ud800}", ValueError),
    ("a lone surrogate in the str", tessarix.to_unicode, "a\udc80", UnicodeEncodeError),
    ("bytearray is mutable", tessarix.to_unicode, bytearray(b"a"), TypeError),
    ("not text", tessarix.to_unicode, 1, TypeError),
    ("None", tessarix.lint, None, TypeError),
    ("bytes not UTF-8", tessarix.to_betacode, b"abc\xff", tessarix.Error),
    ("an overlong form", tessarix.to_betacode, b"\xc0\xaf", tessarix.Error),
    ("a surrogate in the UTF-8", tessarix.to_betacode, b"\xed\xa0\x80", tessarix.Error),
    ("a lone surrogate for to_betacode", tessarix.to_betacode, "a\ud800", UnicodeEncodeError),
    ("fix of a list", tessarix.fix, ["a"], TypeError),
    ("fix in a dialect unknown", lambda t: tessarix.fix(t, dialect="beta"), "a", ValueError),
    ("fix with a dialect not a str", lambda t: tessarix.fix(t, dialect=1), "a", TypeError),
    ("fix with an apostrophe unknown", lambda t: tessarix.fix(t, apostrophe="x"), "a'", ValueError),
    ("fix with an elision of two", lambda t: tessarix.fix(t, elision="ab"), "a'", ValueError),
    ("fix with an elision not a str", lambda t: tessarix.fix(t, elision=39), "a'", TypeError),
    ("fix with a surrogate elision", lambda t: tessarix.fix(t, elision="\ud800"), "a'",
     tessarix.Error),
]


@pytest.mark.parametrize("name,call,arg,error", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_errors(name, call, arg, error):
    with pytest.raises(error):
        call(arg)
    assert tessarix.to_unicode("lo/gos") == "λόγος"  # the interpreter goes on


def test_error_names_the_byte():
    assert issubclass(tessarix.Error, ValueError)
    with pytest.raises(tessarix.Error, match=r"^to_betacode\(\): .*not UTF-8 at byte 3$"):
        tessarix.to_betacode(b"abc\xff")
    with pytest.raises(ValueError, match="not UTF-8 at byte 2") as caught:
        tessarix.to_unicode("a/{\\ud800}")
    assert isinstance(caught.value.__cause__, UnicodeDecodeError)
    assert tessarix.to_unicode(b"a/{\\ud800}") == "ά".encode() + b"\xed\xa0\x80"


def test_arguments():
    assert tessarix.to_unicode(text="s", word_end=False) == "σ"
    assert tessarix.to_unicode("s", word_end=0) == "σ"  # any truth value
    assert tessarix.to_betacode(text="Α", upper=True) == "*A"
    for call in (
        lambda: tessarix.to_unicode("s", False),  # the flag by name only
        lambda: tessarix.to_unicode(),
        lambda: tessarix.to_unicode("s", text="s"),
        lambda: tessarix.to_unicode("s", wordend=False),
        lambda: tessarix.to_betacode("a", True),
        lambda: tessarix.lint("a", upper=True),
    ):
        with pytest.raises(TypeError):
            call()


def test_long_text_lets_other_threads_run():
    text = "*)/andra moi e)/nnepe\n" * 1_000_000  # tens of milliseconds of conversion
    during = []

    def work():
        start = time.perf_counter()
        tessarix.to_unicode(text)
        during.append((start, time.perf_counter()))

    worker = threading.Thread(target=work)
    stamps = []  # when this thread ran
    worker.start()
    while worker.is_alive():
        stamps.append(time.perf_counter())
    worker.join()
    start, end = during[0]
    ran = [start] + [t for t in stamps if start < t < end] + [end]
    longest_wait = max(b - a for a, b in zip(ran, ran[1:]))
    # With the interpreter lock held all through the conversion, this thread would wait
    # for all of it but the few milliseconds before the call.
    assert longest_wait < (end - start) / 2


def test_names_are_the_packages():
    assert tessarix.__all__ == ["to_unicode", "to_betacode", "lint", "fix", "Finding", "Error",
                                "ConversionWarning"]
    for name in tessarix.__all__:
        assert getattr(tessarix, name).__module__ == "tessarix", name
    assert issubclass(tessarix.ConversionWarning, UnicodeWarning)
    error = pickle.loads(pickle.dumps(tessarix.Error("x")))
    assert type(error) is tessarix.Error and error.args == ("x",)
    finding = tessarix.Finding(1, 2, "stray-mark", "m", "t")
    assert pickle.loads(pickle.dumps(finding)) == finding


def test_the_package_is_the_one_meant():
    meant = os.environ.get("TESSARIX_PACKAGE_DIR")  # set where the package is installed
    assert meant is None or PACKAGE == os.path.realpath(meant)


def test_version_is_the_projects():
    assert tessarix.__version__ == os.environ.get("TESSARIX_VERSION", tessarix.__version__)
    assert tessarix.__version__.count(".") == 1


def test_stubs_and_marker_are_beside_the_module():
    assert os.path.isfile(os.path.join(PACKAGE, "py.typed"))
    with open(os.path.join(PACKAGE, "__init__.pyi"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    stubbed = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign)}
    assert stubbed == set(tessarix.__all__) | {"__version__", "__all__"}


# name, the flag and its default
SIGNATURES = [("to_unicode", "word_end", True), ("to_betacode", "upper", False),
              ("lint", None, None)]


def test_signatures_and_docstrings():
    assert doctest.testmod(tessarix).failed == 0  # the examples of help(tessarix)
    for name, flag, default in SIGNATURES:
        function = getattr(tessarix, name)
        assert len(function.__doc__) > 100
        parameters = list(inspect.signature(function).parameters.values())
        assert parameters[0].name == "text"
        assert parameters[0].kind == inspect.Parameter.POSITIONAL_OR_KEYWORD
        if flag is None:
            assert len(parameters) == 1
        else:
            assert [(p.name, p.kind, p.default) for p in parameters[1:]] == [
                (flag, inspect.Parameter.KEYWORD_ONLY, default)]
        assert f"{name}(text" in pydoc.plain(pydoc.render_doc(function))  # what help() shows
    for name in ("Error", "ConversionWarning", "Finding"):
        assert getattr(tessarix, name).__doc__
    fix = inspect.signature(tessarix.fix).parameters.values()
    assert [(p.name, p.kind, p.default) for p in fix] == [
        ("text", inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.empty),
        ("dialect", inspect.Parameter.KEYWORD_ONLY, None),
        ("apostrophe", inspect.Parameter.KEYWORD_ONLY, "elision"),
        ("elision", inspect.Parameter.KEYWORD_ONLY, "\u02bc"),
        ("keep_format", inspect.Parameter.KEYWORD_ONLY, False)]
    assert tessarix.fix("a'", elision="\u2019") == "a{\\u2019}"
    assert "fix(text" in pydoc.plain(pydoc.render_doc(tessarix.fix))


# Greek in several forms: precomposed, decomposed, with capitals, iota subscript, diaeresis
BETACODE_ROUND_TRIPS = [
    "λόγος",
    "Ἄνδρα μοι ἔννεπε, Μοῦσα, πολύτροπον",
    unicodedata.normalize("NFD", "ἀρχὴ ᾠδῆς ἐν Τροίῃ"),
    "ὁ δʼ ἀΐδιος· τί;",
    "",
]


@pytest.mark.parametrize("text", BETACODE_ROUND_TRIPS)
def test_to_betacode_round_trip(text):
    for upper in (False, True):
        beta = tessarix.to_betacode(text, upper=upper)
        assert beta.isascii()
        assert tessarix.to_unicode(beta, word_end=False) == unicodedata.normalize("NFC", text)
        assert tessarix.to_betacode(text.encode(), upper=upper) == beta.encode()


def test_lint_findings():
    text = "lo/gos {ab\n*a)/ s1 a)/)\n\"oi(\n"
    as_str, as_bytes, empty, odd = lint_in_new_interpreter(
        [text, text.encode(), "", b"T'\x80\\u11/ \xff\xfe a)/)\n"])
    assert as_str and empty == []
    for kind, f in as_str:
        assert kind == "Finding"
        line, column, check, message, quoted = f
        assert isinstance(line, int) and isinstance(column, int)
        assert isinstance(check, str) and isinstance(message, str) and isinstance(quoted, str)
    assert [f[:4] for _, f in as_bytes] == [f[:4] for _, f in as_str]
    assert [f[4] for _, f in as_bytes] == [f[4].encode() for _, f in as_str]
    # Bytes that are not UTF-8 read as the program reads them; the message shows them escaped.
    assert odd and all(isinstance(f[4], bytes) for _, f in odd)
    assert any("'\\x80" in f[3] for _, f in odd)
