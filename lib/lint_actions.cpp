// A row's action run on a token with its writes caught, for the tables made at build time
// and for the checks, and the code point of what it wrote.
#include "lint_tables.h"

#include <cassert>
#include <cstdio>  // fopencookie, a GNU extension
#include <cstdlib>

#include "lint.h"
#include "output.h"

FILE* sink_stream;  // made by open_sink; yyout while the linter runs actions

static ssize_t discard_bytes(void*, const char*, size_t n) { return static_cast<ssize_t>(n); }

void no_stream() {
    fputs("tessarix-lint: cannot make a stream in memory\n", stderr);
    exit(2);
}

void open_sink() {
    if (sink_stream != nullptr) {
        return;
    }
    sink_stream = fopencookie(nullptr, "w", {nullptr, discard_bytes, nullptr, nullptr});
    if (sink_stream == nullptr) {
        no_stream();
    }
}

// What a row's action writes for a token: the bytes it puts into the output block, taken
// back out of it. A stream in memory for each call, as yy_action_output makes one, would
// cost most of the start-up; a token writes far less than a block, so nothing is handed on.
std::string action_output(const yy_rule& row, std::string_view token) {
    if (yyout != nullptr) {
        out_flush();
    }
    FILE* saved_out = yyout;
    char* saved_text = yytext;
    int saved_leng = yyleng;
    std::string text(token);  // actions may overwrite their token
    yyout = sink_stream;
    yytext = text.data();
    yyleng = static_cast<int>(text.size());
    char* from = out_ptr;
    row.action(row.arg);
    assert(out_ptr >= from);
    std::string out(from, out_ptr);
    out_ptr = from;
    yyout = saved_out;
    yytext = saved_text;
    yyleng = saved_leng;
    return out;
}

int lint_utf8_length(const char* p, size_t n) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    if (n == 0) {
        return 0;
    }
    if (s[0] < 0x80) {
        return 1;
    }
    int len = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (len == 0 || s[0] > 0xF4 || static_cast<size_t>(len) > n) {
        return 0;
    }
    codept cp = s[0] & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    constexpr codept least[5] = {0, 0, 0x80, 0x800, 0x10000};  // below these: overlong
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return cp < least[len] || cp > MAX_CODEPT || surrogate ? 0 : len;
}

long single_codept(const std::string& s) {
    int len = lint_utf8_length(s.data(), s.size());
    if (len == 0 || static_cast<size_t>(len) != s.size()) {
        return -1;
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
    codept cp = len == 1 ? b[0] : b[0] & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        cp = (cp << 6) | (b[k] & 0x3F);
    }
    return cp;
}
