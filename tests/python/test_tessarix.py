# Tests of the Python module tessarix, run by CTest with the module's build folder on the path.
import ast
import inspect
import os
import subprocess
import threading
import time
import unicodedata

import pytest
import tessarix

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
STUBS = os.path.join(os.path.dirname(tessarix.__file__), "tessarix.pyi")
PROGRAM = os.environ.get("TESSARIX_BIN")  # build/tessarix, set by CTest
LONG_INPUT = 4096  # from this size a call releases the interpreter lock


def program_output(data):
    """What the program writes for data on its standard input."""
    return subprocess.run([PROGRAM], input=data, capture_output=True, check=True).stdout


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
    ("open quotation", '"a', True, "«α"),
    ("UTF-8 text passes", "λόγος lo/gos", True, "λόγος λόγος"),
    ("a NUL of the text", "a\0b", True, "α\0β"),
    ("Coptic letter the script lacks", "$50q", False, "\x01"),
]


@pytest.mark.parametrize("name,text,word_end,want", TO_UNICODE_CASES, ids=[c[0] for c in TO_UNICODE_CASES])
def test_to_unicode_str(name, text, word_end, want):
    assert tessarix.to_unicode(text, word_end=word_end) == want
    # bytes give the same, as bytes
    assert tessarix.to_unicode(text.encode(), word_end=word_end) == want.encode()


@pytest.mark.skipif(PROGRAM is None, reason="TESSARIX_BIN, the program to compare with, is not set")
def test_bytes_are_the_programs_bytes():
    with open(os.path.join(FIXTURES, "verse.beta"), "rb") as f:
        verse = f.read()
    odd = b"\xff\xfe a)/ \x80{\\ud800}{\\udfff} s\r\n*s"  # bytes no str could hold
    for data in (verse, odd, verse[:-1], b"lo/gos"):
        assert tessarix.to_unicode(data, word_end=False) == program_output(data)
        assert tessarix.to_unicode(data) == program_output(data + b"\n")[:-1]


def test_each_call_starts_afresh():
    tessarix.to_unicode('&"a')  # Latin mode, quotation open
    assert tessarix.to_unicode('a"') == "α«"


def test_long_text():
    text = "*)/andra moi e)/nnepe, *mou=sa\n" * 100_000
    want = "Ἄνδρα μοι ἔννεπε, Μοῦσα\n" * 100_000
    assert tessarix.to_unicode(text) == want


# name, argument, the exception
ERROR_CASES = [
    ("a surrogate escape makes no str", "{\\ud800}", ValueError),
    ("a lone surrogate in the str", "a\udc80", UnicodeEncodeError),
    ("bytearray is mutable", bytearray(b"a"), TypeError),
    ("not text", 1, TypeError),
    ("None", None, TypeError),
]


@pytest.mark.parametrize("name,arg,error", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_to_unicode_errors(name, arg, error):
    with pytest.raises(error):
        tessarix.to_unicode(arg)


def test_surrogate_error_names_the_byte():
    with pytest.raises(ValueError, match="not UTF-8 at byte 2") as caught:
        tessarix.to_unicode("a/{\\ud800}")
    assert isinstance(caught.value.__cause__, UnicodeDecodeError)
    assert tessarix.to_unicode(b"a/{\\ud800}") == "ά".encode() + b"\xed\xa0\x80"


def test_arguments():
    assert tessarix.to_unicode(text="s", word_end=False) == "σ"
    assert tessarix.to_unicode("s", word_end=0) == "σ"  # any truth value
    for call in (
        lambda: tessarix.to_unicode("s", False),  # the option by name only
        lambda: tessarix.to_unicode(),
        lambda: tessarix.to_unicode("s", text="s"),
        lambda: tessarix.to_unicode("s", wordend=False),
    ):
        with pytest.raises(TypeError):
            call()


def test_threads_get_each_their_own_result():
    texts = [("*)/andra %d lo/gos\n" % i) * (1 + (i % 3) * LONG_INPUT) for i in range(16)]
    words = ["lo/gos", "&lo/gos", '"a', "{s}s", "a)/"]
    want_texts = [tessarix.to_unicode(t) for t in texts]
    want_words = [tessarix.to_unicode(w) for w in words]
    wrong = []

    def work(k):
        for _ in range(20):
            for i, t in enumerate(texts):
                if tessarix.to_unicode(t) != want_texts[i]:
                    wrong.append((k, "text", i))
            for i, w in enumerate(words):
                if tessarix.to_unicode(w) != want_words[i]:
                    wrong.append((k, "word", i))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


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


def test_version_is_the_projects():
    assert tessarix.__version__ == os.environ.get("TESSARIX_VERSION", tessarix.__version__)
    assert tessarix.__version__.count(".") == 1


def test_stubs_name_what_the_module_has():
    with open(STUBS, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    stubbed = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign)}
    public = {n for n in dir(tessarix) if not n.startswith("_")} | {"__version__"}
    assert public <= stubbed
    # Only the functions of companions that were not built may be missing.
    assert stubbed - public <= {"to_betacode", "lint", "Finding"}


# name, the flag and its default
SIGNATURES = [("to_unicode", "word_end", True), ("to_betacode", "upper", False), ("lint", None, None)]


def test_signatures_and_docstrings():
    assert tessarix.__doc__
    for name, flag, default in SIGNATURES:
        if not hasattr(tessarix, name):
            continue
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


# Greek in several forms: precomposed, decomposed, with capitals, iota subscript, diaeresis
BETACODE_ROUND_TRIPS = [
    "λόγος",
    "Ἄνδρα μοι ἔννεπε, Μοῦσα, πολύτροπον",
    unicodedata.normalize("NFD", "ἀρχὴ ᾠδῆς ἐν Τροίῃ"),
    "ὁ δʼ ἀΐδιος· τί;",
    "",
]


@pytest.mark.skipif(not hasattr(tessarix, "to_betacode"), reason="built without tessarix-encode")
@pytest.mark.parametrize("text", BETACODE_ROUND_TRIPS)
def test_to_betacode_round_trip(text):
    for upper in (False, True):
        beta = tessarix.to_betacode(text, upper=upper)
        assert beta.isascii()
        assert tessarix.to_unicode(beta, word_end=False) == unicodedata.normalize("NFC", text)
        assert tessarix.to_betacode(text.encode(), upper=upper) == beta.encode()


@pytest.mark.skipif(not hasattr(tessarix, "to_betacode"), reason="built without tessarix-encode")
def test_to_betacode_errors():
    with pytest.raises(ValueError, match="byte 3"):
        tessarix.to_betacode(b"abc\xff")
    with pytest.raises(ValueError):
        tessarix.to_betacode("a\ud800")
    with pytest.raises(TypeError):
        tessarix.to_betacode("a", True)


@pytest.mark.skipif(not hasattr(tessarix, "lint"), reason="built without tessarix-lint")
def test_lint_findings():
    text = "lo/gos {ab\n*a)/ s1 a)/)\n\"oi(\n"
    found = tessarix.lint(text)
    assert isinstance(found, list) and found
    for f in found:
        assert isinstance(f, tessarix.Finding)
        assert f == (f.line, f.column, f.check, f.message, f.text)
        assert isinstance(f.line, int) and isinstance(f.column, int)
        assert isinstance(f.check, str) and isinstance(f.message, str)
        assert isinstance(f.text, str)
    as_bytes = tessarix.lint(text.encode())
    assert [f[:4] for f in as_bytes] == [f[:4] for f in found]
    assert [f.text for f in as_bytes] == [f.text.encode() for f in found]
    assert tessarix.lint("") == []
