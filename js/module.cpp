// The WebAssembly module's own entry points: the encoder fed in pieces, which the C interface
// lacks, over the C++ one; the rest of what index.js calls is tessarix.h as it stands, its
// structures read and written by index.js at the offsets checked here.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tessarix.h"
#include "tessarix/tessarix.hpp"

// index.js reads a finding as six 32-bit words: line, column, check, message, text, text_len.
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4, "a 32-bit module");
static_assert(offsetof(tessarix_finding, column) == 4 && offsetof(tessarix_finding, check) == 8 &&
                  offsetof(tessarix_finding, message) == 12 &&
                  offsetof(tessarix_finding, text) == 16 &&
                  offsetof(tessarix_finding, text_len) == 20 && sizeof(tessarix_finding) == 24,
              "the layout index.js reads");
// fix() writes the options as four 32-bit words and reads the result as six.
static_assert(offsetof(tessarix_fix_options, keep_format) == 4 &&
                  offsetof(tessarix_fix_options, apostrophe) == 8 &&
                  offsetof(tessarix_fix_options, elision) == 12 &&
                  sizeof(tessarix_fix_options) == 16,
              "the layout index.js writes");
static_assert(offsetof(tessarix_fix_result, text_len) == 4 &&
                  offsetof(tessarix_fix_result, remaining) == 8 &&
                  offsetof(tessarix_fix_result, remaining_count) == 12 &&
                  sizeof(tessarix_fix_result) == 24,
              "the layout index.js reads");
static_assert(TESSARIX_DIALECT_TESSARIX == 0 && TESSARIX_DIALECT_PERSEUS == 1 &&
                  TESSARIX_DIALECT_TLG == 2 && TESSARIX_APOSTROPHE_ELISION == 0 &&
                  TESSARIX_APOSTROPHE_BREVE == 1 && TESSARIX_ERROR_OPTION == 4,
              "the numbers index.js writes and names");

struct tessarix_js_encoder {
    tessarix::encoder enc;
};

// Runs work, which appends to a string, and hands the string over as the C interface does.
template <class Work>
static int handed_over(Work work, char** out, size_t* out_len) noexcept {
    try {
        std::string s;
        work(s);
        char* p = static_cast<char*>(malloc(s.size() + 1));
        if (p == nullptr) {
            return TESSARIX_ERROR_MEMORY;
        }
        memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        *out = p;
        *out_len = s.size();
        return TESSARIX_OK;
    } catch (const tessarix::error& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return TESSARIX_ERROR_MEMORY;
    }
}

extern "C" {

// As tessarix_converter_new, for tessarix_to_betacode fed in pieces; NULL when out of memory.
tessarix_js_encoder* tessarix_js_encoder_new(int upper) {
    tessarix::betacode_options options;
    options.upper = upper != 0;
    try {
        return new tessarix_js_encoder{tessarix::encoder(options)};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int tessarix_js_encoder_write(tessarix_js_encoder* e, const char* in, size_t len, char** out,
                              size_t* out_len) {
    return handed_over([&](std::string& s) { e->enc.write({in, len}, s); }, out, out_len);
}

int tessarix_js_encoder_finish(tessarix_js_encoder* e, char** out, size_t* out_len) {
    return handed_over([&](std::string& s) { e->enc.finish(s); }, out, out_len);
}

void tessarix_js_encoder_free(tessarix_js_encoder* e) { delete e; }

}  // extern "C"
