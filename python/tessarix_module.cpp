// The extension of the Python package tessarix: the library's calls on str and bytes.
#include <pybind11/pybind11.h>  // Python.h, which must come before the standard headers

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "large_pages.h"
#include "tessarix/tessarix.hpp"
#include "utf8.h"

namespace py = pybind11;

static PyObject* error_type;    // tessarix.Error, made at import and never released
static PyObject* warning_type;  // tessarix.ConversionWarning, likewise
static PyObject* finding_type;  // tessarix.Finding, likewise

// note [the interpreter lock]
// The library is reentrant, so calls take no lock of their own. A long input is converted
// with the interpreter lock released, so that other threads run meanwhile, Python code or
// conversions of their own; a short one keeps it, since releasing and taking it again costs
// more than converting a headword. While the lock is released no Python object is touched:
// the input's bytes stay valid (a str or bytes is immutable, and the caller holds it for the
// whole call), a new str is filled only before anyone else can see it, and what must reach
// Python (a \u escape past U+10FFFF) is collected and handed over once the lock is held.
constexpr size_t LONG_INPUT = 4096;  // input bytes from which the interpreter lock is released

template <class Work>
static void outside_interpreter(bool long_input, Work work) {
    if (!long_input) {
        work();
        return;
    }
    py::gil_scoped_release others_run;
    work();
}

// The bytes of a str (its UTF-8 form, which CPython keeps with the string, so no copy is
// made) or of a bytes object.
struct text_bytes {
    std::string_view bytes;
    bool is_str;  // the result is a str, else bytes
    bool is_long() const { return bytes.size() >= LONG_INPUT; }
};

static text_bytes bytes_of(py::handle text, const char* function) {
    if (PyUnicode_Check(text.ptr())) {
        Py_ssize_t n = 0;
        const char* p = PyUnicode_AsUTF8AndSize(text.ptr(), &n);
        if (p == nullptr) {
            throw py::error_already_set();  // a lone surrogate: UnicodeEncodeError
        }
        return {{p, static_cast<size_t>(n)}, true};
    }
    if (PyBytes_Check(text.ptr())) {
        return {{PyBytes_AS_STRING(text.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(text.ptr()))},
                false};
    }
    throw py::type_error(std::string(function) + "() argument must be str or bytes, not " +
                         Py_TYPE(text.ptr())->tp_name);
}

// The str of well-formed UTF-8, or a ValueError naming the first byte that is not.
static py::object str_by_python(std::string_view utf8, const char* function) {
    PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr);
    if (s != nullptr) {
        return py::reinterpret_steal<py::object>(s);
    }
    py::error_already_set decode_error;
    size_t at = decode_error.value().attr("start").cast<size_t>();
    char message[200];
    snprintf(message, sizeof message,
             "%s(): the result is not UTF-8 at byte %zu (a \\u escape of a surrogate writes "
             "such bytes); pass bytes to get the bytes themselves",
             function, at);
    py::raise_from(decode_error, PyExc_ValueError, message);
    throw py::error_already_set();
}

// The str of utf8, whose shape was found beside the conversion (note [a str made from
// UTF-8]); filled with the interpreter lock released when the input was long.
static py::object str_of(std::string_view utf8, const utf8_shape& shape, bool long_input,
                         const char* function) {
    if (shape.characters == 0) {
        return str_by_python(utf8, function);  // no new str of length 0 is made to be filled
    }
    auto str = py::reinterpret_steal<py::object>(
        PyUnicode_New(static_cast<Py_ssize_t>(shape.characters), utf8_max_char(shape)));
    if (!str) {
        throw py::error_already_set();
    }
    void* units = PyUnicode_DATA(str.ptr());
    int kind = PyUnicode_KIND(str.ptr());
    ask_for_large_pages(units, shape.characters * kind);  // note [large output]
    bool filled = false;
    outside_interpreter(long_input, [&] {
        if (kind == PyUnicode_1BYTE_KIND) {
            filled = utf8_to_units(utf8, shape, static_cast<Py_UCS1*>(units));
        } else if (kind == PyUnicode_2BYTE_KIND) {
            filled = utf8_to_units(utf8, shape, static_cast<Py_UCS2*>(units));
        } else {
            filled = utf8_to_units(utf8, shape, static_cast<Py_UCS4*>(units));
        }
    });
    return filled ? str : str_by_python(utf8, function);
}

// A bytes object holding utf8, its fresh memory asked for large pages (note [large output]).
static py::object bytes_of_result(std::string_view utf8) {
    auto bytes = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(utf8.size())));
    if (!bytes) {
        throw py::error_already_set();
    }
    char* p = PyBytes_AS_STRING(bytes.ptr());
    ask_for_large_pages(p, utf8.size());
    memcpy(p, utf8.data(), utf8.size());
    return bytes;
}

// Below this many bytes a result's str is made by CPython's decoder, which costs less to start
// than the reads of note [a str made from UTF-8]: a headword's str cost 130 ns more than its
// bytes with those, 80 ns with CPython's.
constexpr size_t SHORT_RESULT = 256;

// The UTF-8 of a conversion, and its shape when it is to be a long str.
struct converted {
    std::string utf8;
    utf8_shape shape;
};

// Runs convert, the library's call on the input's bytes.
template <class Convert>
static converted convert_text(const text_bytes& in, Convert convert) {
    converted out{};
    outside_interpreter(in.is_long(), [&] {
        out.utf8 = convert(in.bytes);
        if (in.is_str && out.utf8.size() >= SHORT_RESULT) {
            out.shape = utf8_shape_of(out.utf8);
        }
    });
    return out;
}

// The result in the type of the input.
static py::object result_of(const converted& out, const text_bytes& in, const char* function) {
    if (!in.is_str) {
        return bytes_of_result(out.utf8);
    }
    if (out.utf8.size() < SHORT_RESULT) {
        return str_by_python(out.utf8, function);
    }
    return str_of(out.utf8, out.shape, in.is_long(), function);
}

// A ConversionWarning for each \u escape past U+10FFFF, named as the program's line names it.
static void warn_of_illegal_code_points(const std::vector<uint32_t>& code_points) {
    for (uint32_t cp : code_points) {
        char message[120];
        snprintf(message, sizeof message,
                 "illegal Unicode code point U+%06X: a \\u escape past U+10FFFF writes nothing",
                 static_cast<unsigned>(cp));
        if (PyErr_WarnEx(warning_type, message, 1) < 0) {
            throw py::error_already_set();  // the warnings filter made it an error
        }
    }
}

static py::object to_unicode(py::handle text, bool word_end) {
    text_bytes in = bytes_of(text, "to_unicode");
    std::vector<uint32_t> illegal;  // collected during the call, warned of after it
    tessarix::unicode_options options;
    options.word_end = word_end;
    options.on_illegal_code_point = [&illegal](uint32_t cp) { illegal.push_back(cp); };
    converted out = convert_text(in, [&options](std::string_view bytes) {
        return tessarix::to_unicode(bytes, std::move(options));
    });
    warn_of_illegal_code_points(illegal);  // as the program's lines come, whatever the result
    return result_of(out, in, "to_unicode");
}

static py::object to_betacode(py::handle text, bool upper) {
    text_bytes in = bytes_of(text, "to_betacode");
    tessarix::betacode_options options;
    options.upper = upper;
    converted out = convert_text(
        in, [options](std::string_view bytes) { return tessarix::to_betacode(bytes, options); });
    return result_of(out, in, "to_betacode");
}

// A finding's message is UTF-8 but where it quotes bytes of the input that are not; those
// show as \xNN escapes, so that any bytes give a message that prints.
static py::object lint(py::handle text, bool) {
    text_bytes in = bytes_of(text, "lint");
    std::vector<tessarix::finding> found;
    outside_interpreter(in.is_long(), [&] { found = tessarix::lint(in.bytes); });
    py::list findings;
    for (const tessarix::finding& f : found) {
        auto message = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(f.message.data(), f.message.size(), "backslashreplace"));
        // The quoted text has the argument's type; a str argument cut inside a character
        // shows U+FFFD there rather than failing the whole call.
        py::object quoted = in.is_str ? py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
                                            f.text.data(), f.text.size(), "replace"))
                                      : py::bytes(f.text);
        if (!message || !quoted) {
            throw py::error_already_set();
        }
        findings.append(py::handle(finding_type)(f.line, f.column, f.check, message, quoted));
    }
    return findings;
}

static std::string error_message(const char* function, const tessarix::error& e) {
    std::string what = e.code() == tessarix::ERROR_UTF8
                           ? "the text is not UTF-8 at byte " + std::to_string(e.offset())
                           : e.what();
    std::string prefix = std::string(function) + "(): ";
    return what.starts_with(prefix) ? what : prefix + what;  // the library's option errors name it
}

// fix()'s options as Python gives them: the dialect's name or None, the apostrophe's meaning,
// the elision mark as a str of one character.
static tessarix::fix_options fix_options_of(const py::object& dialect,
                                            const std::string& apostrophe,
                                            const py::object& elision, bool keep_format) {
    tessarix::fix_options o;
    if (!dialect.is_none()) {
        if (!py::isinstance<py::str>(dialect)) {
            throw py::type_error("fix(): dialect must be None or a str, not " +
                                 std::string(Py_TYPE(dialect.ptr())->tp_name));
        }
        std::string name = dialect.cast<std::string>();
        if (name != "perseus" && name != "tlg") {
            throw py::value_error("fix(): dialect must be None, 'perseus' or 'tlg', not " +
                                  py::repr(dialect).cast<std::string>());
        }
        o.dialect = name == "perseus" ? tessarix::dialect::perseus : tessarix::dialect::tlg;
    }
    if (apostrophe != "elision" && apostrophe != "breve") {
        throw py::value_error("fix(): apostrophe must be 'elision' or 'breve', not '" + apostrophe +
                              "'");
    }
    o.apostrophe =
        apostrophe == "breve" ? tessarix::apostrophe::breve : tessarix::apostrophe::elision;
    if (!py::isinstance<py::str>(elision)) {
        throw py::type_error("fix(): elision must be a str, not " +
                             std::string(Py_TYPE(elision.ptr())->tp_name));
    }
    if (PyUnicode_GetLength(elision.ptr()) != 1) {
        throw py::value_error("fix(): elision must be one character, not " +
                              py::repr(elision).cast<std::string>());
    }
    o.elision = PyUnicode_ReadChar(elision.ptr(), 0);
    o.keep_format = keep_format;
    return o;
}

static py::object fix(py::handle text, const py::object& dialect, const std::string& apostrophe,
                      const py::object& elision, bool keep_format) {
    text_bytes in = bytes_of(text, "fix");
    tessarix::fix_options options = fix_options_of(dialect, apostrophe, elision, keep_format);
    converted out = convert_text(
        in, [&options](std::string_view bytes) { return tessarix::fix(bytes, options).text; });
    return result_of(out, in, "fix");
}

constexpr const char* FIX_DOC =
    R"(fix(text, *, dialect=None, apostrophe='elision', elision='\u02bc', keep_format=False)
--

The Beta Code that tessarix converts to what was meant, as tessarix-lint --fix writes it:
the text read in its dialect (None for tessarix's own Beta Code, 'perseus' for "_" and "^"
after a vowel as macron and breve, 'tlg' for the TLG manual's numbered codes, whose
formatting codes are removed, or kept in verbatim spans with keep_format=True) and every
finding of lint() that has one meaning rewritten as meant: the marks of a capital typed
after its letter moved before it, an apostrophe at the end of a word written as the elision
mark elision (apostrophe='elision') or as a breve (apostrophe='breve'), a parenthesis typed
as text made a verbatim span, a last "s" made final. A str gives a str, bytes give bytes;
every byte outside the rewrites stays as it is. lint() on the result reports what could not
be fixed. Raises Error (a ValueError) for an option the library refuses.)";

constexpr const char* MODULE_DOC = "The extension of the package tessarix: import tessarix.";

// A docstring starts with the signature that inspect.signature() reads, up to "--"; the
// types are in __init__.pyi.
constexpr const char* TO_UNICODE_DOC = R"(to_unicode(text, *, word_end=True)
--

Converts Beta Code to Unicode as the tessarix program does, as a run of its own (Greek mode,
no quotation open).

A str gives a str; bytes give bytes, exactly the bytes the program writes for them. With
word_end=True the end of the text also ends a word, so to_unicode("lo/gos") is "λόγος";
with word_end=False a last "s" stays medial, as when the program's input ends right after it.

A \u escape past U+10FFFF writes nothing and gives a ConversionWarning naming it, as the
program prints a line for it. Raises Error (a ValueError) for a verbatim span of 2^30 bytes
or more, where the program stops, and MemoryError when memory runs out. Raises ValueError
when the result of a str is not UTF-8, which only a \u escape of a surrogate in a span makes
("{\ud800}"); bytes give such bytes as they are. A str that holds a lone surrogate raises
UnicodeEncodeError, a ValueError.)";

constexpr const char* TO_BETACODE_DOC = R"(to_betacode(text, *, upper=False)
--

Converts Unicode to Beta Code as tessarix-encode does, in upper-case Beta Code with
upper=True. to_unicode(to_betacode(x), word_end=False) == NFC(x).

A str gives a str, bytes give bytes. Raises Error (a ValueError), naming the byte, when
bytes are not UTF-8; a str that holds a lone surrogate raises UnicodeEncodeError, a
ValueError.)";

constexpr const char* LINT_DOC = R"(lint(text)
--

The findings of tessarix-lint for the text, as a list of Finding named tuples (line, column,
check, message, text), in the order of the text. Any bytes are read, as the program reads
them; the quoted text has the type of the argument, and bytes of the input that are not
UTF-8 show as \xNN escapes in the message.)";

constexpr const char* ERROR_DOC =
    "A conversion that cannot go on, where the program would stop: a verbatim span of 2^30 "
    "bytes or more, or for to_betacode() bytes that are not UTF-8.";
constexpr const char* WARNING_DOC =
    "A \\u escape past U+10FFFF in the Beta Code, which writes nothing; the message names "
    "the code point as the program's line does.";
constexpr const char* FINDING_DOC =
    "A finding of lint(): where (line and column, as tessarix-lint counts them), which "
    "check, its message and the text it is about.";

// note [calls without a dispatcher]
// The functions take their arguments in CPython's vector calling convention instead of
// through pybind11's dispatcher, which costs more than converting a headword: 100 000 short
// calls took 550 ns each through it and 380 ns each this way. Each has the same shape:
// the text, by position or by name, and at most one flag, by name only.
struct text_function {
    const char* name;  // as Python calls it
    const char* flag;  // the keyword-only flag, or null for none
    bool flag_default;
    py::object (*run)(py::handle text, bool flag);
};

static py::handle text_argument(const text_function& f, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames, bool* flag) {
    if (nargs > 1) {
        throw py::type_error(std::string(f.name) + "() takes 1 positional argument but " +
                             std::to_string(nargs) + " were given");
    }
    PyObject* text = nargs == 1 ? args[0] : nullptr;
    Py_ssize_t n_keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < n_keywords; ++i) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, i);
        PyObject* value = args[nargs + i];
        if (PyUnicode_CompareWithASCIIString(name, "text") == 0 && text == nullptr) {
            text = value;
        } else if (f.flag != nullptr && PyUnicode_CompareWithASCIIString(name, f.flag) == 0) {
            int truth = PyObject_IsTrue(value);
            if (truth < 0) {
                throw py::error_already_set();
            }
            *flag = truth != 0;
        } else {
            throw py::type_error(std::string(f.name) + "() got an unexpected or repeated " +
                                 "keyword argument '" + py::str(name).cast<std::string>() + "'");
        }
    }
    if (text == nullptr) {
        throw py::type_error(std::string(f.name) + "() missing required argument 'text'");
    }
    return text;
}

// No C++ exception may leave a function that CPython calls: each becomes a Python one.
template <class Work>
static PyObject* guarded(const char* function, Work work) {
    try {
        return work().release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const tessarix::error& e) {
        PyErr_SetString(error_type, error_message(function, e).c_str());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, (std::string(function) + "(): " + e.what()).c_str());
    }
    return nullptr;
}

template <const text_function& f>
static PyObject* call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(f.name, [&] {
        bool flag = f.flag_default;
        py::handle text = text_argument(f, args, nargs, kwnames, &flag);
        return f.run(text, flag);
    });
}

// fix() has options of several kinds and is not called per headword: CPython's own parser
// reads them.
static PyObject* fix_call(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"text",    "dialect",     "apostrophe",
                                     "elision", "keep_format", nullptr};
    PyObject* text = nullptr;
    PyObject* dialect = Py_None;
    const char* apostrophe = "elision";
    PyObject* elision = nullptr;
    int keep_format = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OsOp:fix", const_cast<char**>(keywords),
                                     &text, &dialect, &apostrophe, &elision, &keep_format)) {
        return nullptr;
    }
    return guarded("fix", [&] {
        py::object mark =
            elision != nullptr ? py::reinterpret_borrow<py::object>(elision) : py::str("\u02bc");
        return fix(text, py::reinterpret_borrow<py::object>(dialect), apostrophe, mark,
                   keep_format != 0);
    });
}

template <const text_function& f>
constexpr PyMethodDef method(const char* doc) {
    return {f.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call<f>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

constexpr text_function TO_UNICODE = {"to_unicode", "word_end", true, to_unicode};
constexpr text_function TO_BETACODE = {"to_betacode", "upper", false, to_betacode};
constexpr text_function LINT = {"lint", nullptr, false, lint};

static PyMethodDef functions[] = {
    method<TO_UNICODE>(TO_UNICODE_DOC),
    method<TO_BETACODE>(TO_BETACODE_DOC),
    method<LINT>(LINT_DOC),
    {"fix", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fix_call)),
     METH_VARARGS | METH_KEYWORDS, FIX_DOC},
    {nullptr, nullptr, 0, nullptr},
};

// The package re-exports everything, so each name says it is tessarix's (in help(), in
// reprs and for pickle), not this extension's.
PYBIND11_MODULE(_tessarix, m) {
    m.doc() = MODULE_DOC;
    m.attr("__version__") = tessarix::version();
    if (PyModule_AddFunctions(m.ptr(), functions) < 0) {
        throw py::error_already_set();
    }
    for (const PyMethodDef* d = functions; d->ml_name != nullptr; ++d) {
        m.attr(d->ml_name).attr("__module__") = "tessarix";
    }
    error_type = PyErr_NewExceptionWithDoc("tessarix.Error", ERROR_DOC, PyExc_ValueError, nullptr);
    warning_type = PyErr_NewExceptionWithDoc("tessarix.ConversionWarning", WARNING_DOC,
                                             PyExc_UnicodeWarning, nullptr);
    if (error_type == nullptr || warning_type == nullptr) {
        throw py::error_already_set();
    }
    m.attr("Error") = py::handle(error_type);
    m.attr("ConversionWarning") = py::handle(warning_type);
    py::object make_type = py::module_::import("collections").attr("namedtuple");
    py::object finding =
        make_type("Finding", py::make_tuple("line", "column", "check", "message", "text"));
    finding.attr("__module__") = "tessarix";
    finding.attr("__doc__") = FINDING_DOC;
    m.attr("Finding") = finding;
    finding_type = finding.release().ptr();
}
