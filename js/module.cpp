// The WebAssembly module's own entry points: the encoder fed in pieces, which the C interface
// lacks, and the converter's output as UTF-16, over the C++ one; the rest of what index.js
// calls is tessarix.h as it stands.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "tessarix.h"
#include "tessarix/tessarix.hpp"
#include "utf8.h"

// index.js reads a finding as six 32-bit words: line, column, check, message, text, text_len.
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4, "a 32-bit module");
static_assert(offsetof(tessarix_finding, column) == 4 && offsetof(tessarix_finding, check) == 8 &&
                  offsetof(tessarix_finding, message) == 12 &&
                  offsetof(tessarix_finding, text) == 16 &&
                  offsetof(tessarix_finding, text_len) == 20 && sizeof(tessarix_finding) == 24,
              "the layout index.js reads");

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

// note [strings for JavaScript]
// A JavaScript string is UTF-16. Making one of UTF-8 (TextDecoder) costs Node five times the
// conversion itself, and making one of UTF-16 units is about a copy (Buffer) or a quick pass
// (TextDecoder("utf-16le")). So toUnicode of a string takes the converter's output block by
// block as it fills, while the block is still in the cache, and decodes it here into UTF-16
// units: in all, half of what TextDecoder takes in Node, a little less in Chromium, and the
// UTF-8 of the whole result is never held. The blocks are cut anywhere, so a character that
// a block cuts short waits for the next. Output that is not UTF-8 (a "\u" escape of a
// surrogate writes such bytes) has no UTF-16 form.
struct utf16_result {
    char16_t* units = nullptr;  // the result, from malloc; handed to the caller
    size_t n = 0;               // units written
    size_t room = 0;            // units allocated
    char held[4];               // the first bytes of a character that a block cut short
    size_t held_n = 0;          // how many bytes held holds
    bool bad = false;           // the output is not UTF-8: decoding stopped
};

// Room for need more units.
static void reserve_units(utf16_result& r, size_t need) {
    if (r.room - r.n >= need) {
        return;
    }
    size_t room = std::max(r.room * 2, r.n + need);
    auto* p = static_cast<char16_t*>(realloc(r.units, room * sizeof(char16_t)));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    r.units = p;
    r.room = room;
}

// One code point as one unit, or as a surrogate pair past U+FFFF.
static char16_t* put_unit(char16_t* u, codept cp) {
    if (cp < 0x10000) {
        *u++ = static_cast<char16_t>(cp);
        return u;
    }
    cp -= 0x10000;
    *u++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *u++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return u;
}

// The held character completed by the first bytes of b; returns how many of b it took, or
// b's whole length when it is still short.
static size_t complete_held(utf16_result& r, std::string_view b) {
    size_t take = std::min(b.size(), sizeof r.held - r.held_n);
    memcpy(r.held + r.held_n, b.data(), take);
    codept cp;
    int len = utf8_decode(r.held, r.held_n + take, &cp);
    if (len == 0) {
        r.bad = r.held_n + take == sizeof r.held;  // four bytes and no character in them
        r.held_n += take;
        return take;
    }
    size_t used = static_cast<size_t>(len) - r.held_n;
    r.n = static_cast<size_t>(put_unit(r.units + r.n, cp) - r.units);
    r.held_n = 0;
    return used;
}

// A block of the converter's output, decoded onto r.
static void add_utf8(utf16_result& r, std::string_view b) {
    if (r.bad) {
        return;
    }
    // A byte gives at most one unit; a held character's end, two for a single byte.
    reserve_units(r, b.size() + 1);
    size_t i = 0;
    if (r.held_n > 0) {
        i = complete_held(r, b);
        if (r.bad) {
            return;
        }
    }
    const char* p = b.data();
    char16_t* u = r.units + r.n;
    while (i < b.size()) {
        auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x80) {  // most of a line's bytes: spaces, punctuation, Latin
            *u++ = c;
            ++i;
            continue;
        }
        codept cp;
        int len = utf8_decode(p + i, b.size() - i, &cp);
        if (len == 0) {
            // Fewer than four bytes left may be the start of a character that the next block
            // ends; else these bytes are not UTF-8.
            size_t rest = b.size() - i;
            r.bad = rest >= sizeof r.held;
            if (!r.bad) {
                memcpy(r.held, p + i, rest);
                r.held_n = rest;
            }
            break;
        }
        u = put_unit(u, cp);
        i += static_cast<size_t>(len);
    }
    r.n = static_cast<size_t>(u - r.units);
}

// A converter holds about 90 KiB, more than a short string is worth allocating for, so the
// module keeps one for each word_end between its calls, which never overlap.
static std::unique_ptr<tessarix::converter> kept_converters[2];  // one that threw is dropped

static tessarix::converter& kept_converter(bool word_end) {
    std::unique_ptr<tessarix::converter>& c = kept_converters[word_end];
    if (c == nullptr) {
        tessarix::unicode_options options;
        options.word_end = word_end;
        c = std::make_unique<tessarix::converter>(std::move(options));
    }
    return *c;
}

extern "C" {

// As tessarix_to_unicode, the result as *out_units UTF-16 code units at *out (note [strings
// for JavaScript]); TESSARIX_ERROR_UTF8 for a result that is not UTF-8.
int tessarix_js_to_unicode_utf16(const char* in, size_t len, int word_end, char16_t** out,
                                 size_t* out_units) {
    utf16_result r;
    int code = TESSARIX_OK;
    try {
        // A unit per byte of Beta Code: more than a Greek text needs, so it seldom grows.
        reserve_units(r, len + 1);
        tessarix::converter& conv = kept_converter(word_end != 0);
        tessarix::output_function take = [&r](std::string_view b) { add_utf8(r, b); };
        conv.write({in, len}, take);
        conv.finish(take);  // and the converter starts again
        if (r.bad || r.held_n > 0) {
            code = TESSARIX_ERROR_UTF8;
        }
    } catch (const tessarix::error& e) {
        code = e.code();
    } catch (const std::bad_alloc&) {
        code = TESSARIX_ERROR_MEMORY;
    }
    if (code != TESSARIX_OK && code != TESSARIX_ERROR_UTF8) {
        kept_converters[word_end != 0].reset();  // it threw: it may only be destroyed
    }
    if (code != TESSARIX_OK) {
        free(r.units);
        return code;
    }
    *out = r.units;
    *out_units = r.n;
    return TESSARIX_OK;
}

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
