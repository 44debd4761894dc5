// The C interface: each call runs the C++ one and turns its exceptions into error codes.
#include "tessarix.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "scanner.h"
#include "tessarix/tessarix.hpp"

struct tessarix_converter {
    tessarix::converter conv;
    void (*handler)(uint32_t, void*) = nullptr;  // the caller's, for escapes past U+10FFFF
    void* handler_data = nullptr;
};

// Runs work, which may throw, and gives its outcome as a code.
template <class Work>
static int guarded(Work work) noexcept {
    try {
        work();
        return TESSARIX_OK;
    } catch (const tessarix::error& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return TESSARIX_ERROR_MEMORY;
    }
}

// The result as the caller's own block, with a NUL after it.
static void hand_over(const std::string& s, char** out, size_t* out_len) {
    char* p = static_cast<char*>(malloc(s.size() + 1));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    *out = p;
    *out_len = s.size();
}

extern "C" {

const char* tessarix_version(void) { return tessarix::version(); }

const char* tessarix_strerror(int code) {
    switch (code) {
        case TESSARIX_OK:
            return "no error";
        case TESSARIX_ERROR_SPAN:
            return MSG_SPAN_CAP;
        case TESSARIX_ERROR_MEMORY:
            return "out of memory";
        case TESSARIX_ERROR_UTF8:
            return "the input is not UTF-8";
        case TESSARIX_ERROR_OPTION:
            return "an option out of its range";
        default:
            return "unknown error code";
    }
}

void tessarix_free(void* p) { free(p); }

int tessarix_to_unicode(const char* in, size_t len, int word_end, char** out, size_t* out_len) {
    return guarded([&] {
        tessarix::unicode_options options;
        options.word_end = word_end != 0;
        hand_over(tessarix::to_unicode({in, len}, std::move(options)), out, out_len);
    });
}

int tessarix_to_betacode(const char* in, size_t len, int upper, char** out, size_t* out_len) {
    return guarded([&] {
        tessarix::betacode_options options;
        options.upper = upper != 0;
        hand_over(tessarix::to_betacode({in, len}, options), out, out_len);
    });
}

tessarix_converter* tessarix_converter_new(int word_end) {
    tessarix_converter* c = nullptr;
    int code = guarded([&] {
        c = new tessarix_converter;
        tessarix::unicode_options options;
        options.word_end = word_end != 0;
        options.on_illegal_code_point = [c](uint32_t cp) {
            if (c->handler != nullptr) {
                c->handler(cp, c->handler_data);
            }
        };
        c->conv = tessarix::converter(std::move(options));
    });
    if (code != TESSARIX_OK) {
        delete c;
        return nullptr;
    }
    return c;
}

void tessarix_converter_on_illegal_code_point(tessarix_converter* c,
                                              void (*handler)(uint32_t, void*), void* data) {
    c->handler = handler;
    c->handler_data = data;
}

int tessarix_converter_write(tessarix_converter* c, const char* in, size_t len, char** out,
                             size_t* out_len) {
    return guarded([&] {
        std::string s;
        c->conv.write({in, len}, s);
        hand_over(s, out, out_len);
    });
}

int tessarix_converter_finish(tessarix_converter* c, char** out, size_t* out_len) {
    return guarded([&] {
        std::string s;
        c->conv.finish(s);
        hand_over(s, out, out_len);
    });
}

void tessarix_converter_free(tessarix_converter* c) { delete c; }

// The bytes the strings of the findings take in a block, each with a NUL after it.
static size_t string_bytes(const std::vector<tessarix::finding>& found) {
    size_t bytes = 0;
    for (const tessarix::finding& f : found) {
        bytes += f.check.size() + f.message.size() + f.text.size() + 3;
    }
    return bytes;
}

// Fills the array `to` with the findings, their strings put one after another from *strings.
static void put_findings(const std::vector<tessarix::finding>& found, tessarix_finding* to,
                         char** strings) {
    auto put = [strings](const std::string& s) {
        const char* at = *strings;
        memcpy(*strings, s.data(), s.size());
        (*strings)[s.size()] = '\0';
        *strings += s.size() + 1;
        return at;
    };
    for (size_t i = 0; i < found.size(); ++i) {
        const tessarix::finding& f = found[i];
        to[i].line = f.line;
        to[i].column = f.column;
        to[i].check = put(f.check);
        to[i].message = put(f.message);
        to[i].text = put(f.text);
        to[i].text_len = f.text.size();
    }
}

static void* block_of(size_t bytes) {
    void* block = malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

int tessarix_lint(const char* in, size_t len, tessarix_finding** findings, size_t* count) {
    return guarded([&] {
        std::vector<tessarix::finding> found = tessarix::lint({in, len});
        auto* block = static_cast<tessarix_finding*>(
            block_of(found.size() * sizeof(tessarix_finding) + string_bytes(found)));
        char* strings = reinterpret_cast<char*>(block + found.size());
        put_findings(found, block, &strings);
        *findings = block;
        *count = found.size();
    });
}

// The options of the C interface as the C++ one has them; their range is checked there.
static tessarix::fix_options fix_options_of(const tessarix_fix_options* o) {
    tessarix::fix_options options;
    if (o != nullptr) {
        options.dialect = static_cast<tessarix::dialect>(o->dialect);
        options.keep_format = o->keep_format != 0;
        options.apostrophe = static_cast<tessarix::apostrophe>(o->apostrophe);
        options.elision = o->elision;
    }
    return options;
}

// The block: the result, the findings, the rewrites, the findings' strings and the text.
int tessarix_fix(const char* in, size_t len, const tessarix_fix_options* options,
                 tessarix_fix_result** result) {
    return guarded([&] {
        tessarix::fix_result fixed = tessarix::fix({in, len}, fix_options_of(options));
        size_t n_found = fixed.remaining.size();
        size_t n_rewrites = fixed.rewrites.size();
        size_t bytes = sizeof(tessarix_fix_result) + n_found * sizeof(tessarix_finding) +
                       n_rewrites * sizeof(tessarix_rewrite) + string_bytes(fixed.remaining) +
                       fixed.text.size() + 1;
        auto* r = static_cast<tessarix_fix_result*>(block_of(bytes));
        auto* found = reinterpret_cast<tessarix_finding*>(r + 1);
        auto* rewrites = reinterpret_cast<tessarix_rewrite*>(found + n_found);
        char* strings = reinterpret_cast<char*>(rewrites + n_rewrites);
        put_findings(fixed.remaining, found, &strings);
        for (size_t i = 0; i < n_rewrites; ++i) {
            const tessarix::rewrite& w = fixed.rewrites[i];
            rewrites[i] = {w.in_at, w.in_len, w.out_at, w.out_len, w.kind.data()};
        }
        memcpy(strings, fixed.text.data(), fixed.text.size());
        strings[fixed.text.size()] = '\0';
        *r = {strings, fixed.text.size(), found, n_found, rewrites, n_rewrites};
        *result = r;
    });
}

}  // extern "C"
