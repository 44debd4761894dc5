// The Python module tessarix: the converter's core, called on str and bytes.
#include <pybind11/pybind11.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "block.h"
#ifdef TESSARIX_WITH_ENCODE
#include "encoder.h"
#endif
#ifdef TESSARIX_WITH_LINT
#include "lint.h"
#endif

namespace py = pybind11;

// note [one call in the core at a time]
// The core keeps its whole state in globals: the scanner's buffer, the language mode, the
// quotation flags and yyout. So core_mutex lets one call in at a time. A long input is
// converted with the interpreter lock released, so that other Python threads run meanwhile;
// a short one keeps the lock, since releasing and taking it again costs more than the
// conversion. Nobody waits for core_mutex while holding the interpreter lock: a short call
// that finds the mutex taken releases the interpreter lock before it waits, and a thread that
// holds the mutex never asks for the interpreter lock. So the two locks cannot deadlock.
static std::mutex core_mutex;        // held by the one call inside the core
constexpr size_t LONG_INPUT = 4096;  // input bytes from which the interpreter lock is released

template <class Work>
static void in_core(size_t input_size, Work work) {
    if (input_size < LONG_INPUT && core_mutex.try_lock()) {
        std::lock_guard<std::mutex> held(core_mutex, std::adopt_lock);
        work();
        return;
    }
    py::gil_scoped_release others_run;
    std::lock_guard<std::mutex> held(core_mutex);
    work();
}

// The bytes of a str (its UTF-8 form, which CPython keeps with the string, so no copy is
// made) or of a bytes object. Both are immutable, and the caller keeps them alive for the
// whole call, so the bytes stay valid while the interpreter lock is released.
struct text_bytes {
    const char* p;
    size_t n;
    bool is_str;  // the result is a str, else bytes
};

static text_bytes bytes_of(py::handle text, const char* function) {
    if (PyUnicode_Check(text.ptr())) {
        Py_ssize_t n = 0;
        const char* p = PyUnicode_AsUTF8AndSize(text.ptr(), &n);
        if (p == nullptr) {
            throw py::error_already_set();  // a lone surrogate: UnicodeEncodeError
        }
        return {p, static_cast<size_t>(n), true};
    }
    if (PyBytes_Check(text.ptr())) {
        return {PyBytes_AS_STRING(text.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(text.ptr())),
                false};
    }
    throw py::type_error(std::string(function) + "() argument must be str or bytes, not " +
                         Py_TYPE(text.ptr())->tp_name);
}

// The result in the type of the argument: bytes as they are, or a str made from them. The one
// copy of the result is the one into the Python object.
static py::object result_of(const std::string& out, bool is_str, const char* function) {
    if (!is_str) {
        return py::bytes(out.data(), out.size());
    }
    PyObject* s = PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), nullptr);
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

static py::object to_unicode(py::handle text, bool word_end) {
    text_bytes in = bytes_of(text, "to_unicode");
    std::string out;
    if (in.n >= LONG_INPUT) {
        out.reserve(in.n + in.n / 2);  // Greek text grows by about half
    }
    in_core(in.n, [&] { convert_block(in.p, in.n, word_end, &out); });
    return result_of(out, in.is_str, "to_unicode");
}

#ifdef TESSARIX_WITH_ENCODE
static py::object to_betacode(py::handle text, bool upper) {
    text_bytes in = bytes_of(text, "to_betacode");
    std::string out;
    size_t bad_at = 0;
    bool valid = false;
    in_core(in.n, [&] { valid = encode_block(in.p, in.n, upper, &out, &bad_at); });
    if (!valid) {
        throw py::value_error("to_betacode(): the text is not UTF-8 at byte " +
                              std::to_string(bad_at));
    }
    return result_of(out, in.is_str, "to_betacode");
}
#endif

#ifdef TESSARIX_WITH_LINT
static PyObject* finding_type;  // tessarix.Finding, made once at import and never released

static py::object lint(py::handle text, bool) {
    text_bytes in = bytes_of(text, "lint");
    std::vector<lint_finding> found;
    in_core(in.n, [&] { lint_block(in.p, in.n, &found); });
    py::list findings;
    for (const lint_finding& f : found) {
        // The quoted text has the argument's type; a str argument cut inside a character
        // shows U+FFFD there rather than failing the whole call.
        py::object quoted = in.is_str ? py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
                                            f.text.data(), f.text.size(), "replace"))
                                      : py::bytes(f.text);
        if (!quoted) {
            throw py::error_already_set();
        }
        findings.append(py::handle(finding_type)(f.line, f.column, f.check,
                                                 py::str(f.message), quoted));
    }
    return findings;
}
#endif

constexpr const char* MODULE_DOC = R"(Beta Code to Unicode, by the converter of the tessarix program.

Every function takes a str or bytes; to_unicode() and to_betacode() return the same type.
Calls are safe from several threads: they go into the converter one at a time, and a long
text is converted with the interpreter lock released.)";

// A docstring starts with the signature that inspect.signature() reads, up to "--"; the
// types are in tessarix.pyi.
constexpr const char* TO_UNICODE_DOC = R"(to_unicode(text, *, word_end=True)
--

Converts Beta Code to Unicode as the tessarix program does, as a run of its own (Greek mode,
no quotation open).

A str gives a str; bytes give bytes, exactly the bytes the program writes for them. With
word_end=True the end of the text also ends a word, so to_unicode("lo/gos") is "λόγος";
with word_end=False a last "s" stays medial, as when the program's input ends right after it.

Raises ValueError when the result of a str is not UTF-8, which only a \u escape of a
surrogate in a span makes ("{\ud800}"); bytes give such bytes as they are. A str that holds
a lone surrogate raises UnicodeEncodeError, a ValueError. An escape past U+10FFFF writes
nothing, and its message goes to standard error, as the program's does.)";

constexpr const char* TO_BETACODE_DOC = R"(to_betacode(text, *, upper=False)
--

Converts Unicode to Beta Code as tessarix-encode does, in upper-case Beta Code with
upper=True. to_unicode(to_betacode(x), word_end=False) == NFC(x).

A str gives a str, bytes give bytes. Raises ValueError, naming the byte, when bytes are not
UTF-8; a str that holds a lone surrogate raises UnicodeEncodeError, a ValueError.)";

constexpr const char* LINT_DOC = R"(lint(text)
--

The findings of tessarix-lint for the text, as a list of Finding named tuples (line, column,
check, message, text), in the order of the text. The quoted text has the type of the
argument.)";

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

template <const text_function& f>
static PyObject* call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        bool flag = f.flag_default;
        py::handle text = text_argument(f, args, nargs, kwnames, &flag);
        return f.run(text, flag).release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}

template <const text_function& f>
constexpr PyMethodDef method(const char* doc) {
    return {f.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call<f>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

constexpr text_function TO_UNICODE = {"to_unicode", "word_end", true, to_unicode};
#ifdef TESSARIX_WITH_ENCODE
constexpr text_function TO_BETACODE = {"to_betacode", "upper", false, to_betacode};
#endif
#ifdef TESSARIX_WITH_LINT
constexpr text_function LINT = {"lint", nullptr, false, lint};
#endif

static PyMethodDef functions[] = {
    method<TO_UNICODE>(TO_UNICODE_DOC),
#ifdef TESSARIX_WITH_ENCODE
    method<TO_BETACODE>(TO_BETACODE_DOC),
#endif
#ifdef TESSARIX_WITH_LINT
    method<LINT>(LINT_DOC),
#endif
    {nullptr, nullptr, 0, nullptr},
};

PYBIND11_MODULE(tessarix, m) {
    m.doc() = MODULE_DOC;
    m.attr("__version__") = TESSARIX_VERSION;
    if (PyModule_AddFunctions(m.ptr(), functions) < 0) {
        throw py::error_already_set();
    }
#ifdef TESSARIX_WITH_LINT
    py::object make_type = py::module_::import("collections").attr("namedtuple");
    py::object finding = make_type("Finding", py::make_tuple("line", "column", "check",
                                                             "message", "text"));
    finding.attr("__module__") = "tessarix";
    finding.attr("__doc__") = "A finding of lint(): where (line and column, as tessarix-lint "
                              "counts them), which check, its message and the text it is about.";
    m.attr("Finding") = finding;
    finding_type = finding.release().ptr();
#endif
}
