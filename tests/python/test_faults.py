# What cannot be converted reaches the caller, and the interpreter goes on as if nothing was.
import subprocess
import sys
import textwrap
import warnings

import pytest
import tessarix

def run_python(code):
    """The CompletedProcess of a new interpreter running code, with tessarix imported."""
    return subprocess.run([sys.executable, "-c", "import tessarix\n" + textwrap.dedent(code)],
                          capture_output=True, text=True)


def test_an_escape_past_the_range_is_a_warning_naming_it(capfd):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        got = tessarix.to_unicode("a{\\u110000 \\uFFFFFFFb}c")
    err = capfd.readouterr().err
    assert got == "α Fbξ"  # the escapes write nothing; the seventh digit is text
    assert [(w.category, str(w.message)) for w in caught] == [
        (tessarix.ConversionWarning, "illegal Unicode code point U+110000: a \\u escape past "
         "U+10FFFF writes nothing"),
        (tessarix.ConversionWarning, "illegal Unicode code point U+FFFFFF: a \\u escape past "
         "U+10FFFF writes nothing"),
    ]
    assert caught[0].filename == __file__  # the caller's line, as for any warning
    assert err == ""


def test_a_warning_made_an_error_raises_it():
    with warnings.catch_warnings():
        warnings.simplefilter("error", tessarix.ConversionWarning)
        with pytest.raises(tessarix.ConversionWarning, match=r"U\+110000"):
            tessarix.to_unicode(b"{\\u110000}" * 5000)  # long: the lock was released
    assert tessarix.to_unicode("lo/gos") == "λόγος"


def test_memory_running_out_raises_memory_error_and_the_interpreter_goes_on():
    # Address space for the input and little more: the conversion cannot hold its output.
    r = run_python("""
        import resource
        text = b"a" * (64 << 20)  # 128 MiB of Greek
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (48 << 20), hard))
        try:
            tessarix.to_unicode(text)
        except MemoryError:
            print("MemoryError")
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        print(tessarix.to_unicode("lo/gos"), tessarix.to_betacode("λόγος"), len(text))
    """)
    out = r.stdout.splitlines()
    assert (r.returncode, out, r.stderr) == (0, ["MemoryError", "λόγος lo/gos2 67108864"], "")


@pytest.mark.slow
def test_a_span_past_the_cap_raises_error_and_the_interpreter_goes_on():
    r = run_python("""
        try:
            tessarix.to_unicode(b"{" + b"a" * (1 << 30) + b"}")
        except tessarix.Error as e:
            print(type(e).__name__, isinstance(e, ValueError))
        print(tessarix.to_unicode("lo/gos"))
    """)
    assert (r.returncode, r.stdout, r.stderr) == (0, "Error True\nλόγος\n", "")
