// Output writers: code points as UTF-8, raw bytes, and passthrough text with Unicode escapes.
#include "output.h"

#include <bit>
#include <cstring>

static void append_to(void* to, const char* p, size_t n) {
    static_cast<std::string*>(to)->append(p, n);
}

yy_sink string_sink(std::string* s) { return {append_to, s}; }

void out_start(yy_output& o, yy_sink sink) {
    o.ptr = o.buf;
    o.sink = sink;
}

void out_spill(yy_output& o) {
    o.sink.hand(o.sink.to, o.buf, OUT_BLOCK);
    size_t rest = static_cast<size_t>(o.ptr - (o.buf + OUT_BLOCK));
    memcpy(o.buf, o.buf + OUT_BLOCK, rest);  // a few bytes: no overlap
    o.ptr = o.buf + rest;
}

void out_flush(yy_output& o) {
    if (o.ptr != o.buf) {
        o.sink.hand(o.sink.to, o.buf, static_cast<size_t>(o.ptr - o.buf));
        o.ptr = o.buf;
    }
}

// Fills the block; a part of whole blocks beyond it goes to the sink straight from p, as the
// block would have handed it on.
void out_block(yy_output& o, const char* p, size_t n) {
    char* const end = o.buf + OUT_BLOCK;
    if (n < static_cast<size_t>(end - o.ptr)) {
        memcpy(o.ptr, p, n);
        o.ptr += n;
        return;
    }
    size_t room = static_cast<size_t>(end - o.ptr);
    memcpy(o.ptr, p, room);
    o.ptr = end;
    out_spill(o);
    p += room;
    n -= room;
    size_t whole = n - n % OUT_BLOCK;
    if (whole > 0) {
        o.sink.hand(o.sink.to, p, whole);
    }
    memcpy(o.ptr, p + whole, n - whole);
    o.ptr += n - whole;
}

int bin_digits(uint32_t itest) { return std::bit_width(itest); }

// note [UTF-8 layout]
// The length of the form follows from the number of significant bits, so the form is always
// the shortest one (RFC 3629); each x is a bit of the code point, most significant first:
//   bits  0..7   U+0000..U+007F    0xxxxxxx
//   bits  8..11  U+0080..U+07FF    110xxxxx 10xxxxxx
//   bits 12..16  U+0800..U+FFFF    1110xxxx 10xxxxxx 10xxxxxx
//   bits 17..21  U+10000..U+10FFFF 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
// Surrogates and noncharacters are encoded like any other value of their bit length.
// clang-format off
constexpr unsigned char bits_to_length[22] = {  // by bin_digits; ASCII takes a shorter path
    1, 1, 1, 1, 1, 1, 1, 1,  // 0 to 7 bits
    2, 2, 2, 2,              // 8 to 11 bits
    3, 3, 3, 3, 3,           // 12 to 16 bits
    4, 4, 4, 4, 4,           // 17 to 21 bits
};
constexpr unsigned char length_to_lead[5] = { 0, 0x00, 0xC0, 0xE0, 0xF0 };
// clang-format on

// See note [UTF-8 layout]. ASCII is tested first: it is most of what callers pass.
void print_utf8(yy_output& o, codept cp) {
    if (cp < 0x80) {
        out_byte(o, static_cast<int>(cp));
        return;
    }
    if (cp > MAX_CODEPT) {
        if (o.illegal != nullptr && *o.illegal) {
            out_flush(o);  // the handler may show what came before it first
            (*o.illegal)(cp);
        }
        return;
    }
    unsigned char utf8_bytes[4] = {};  // filled from its end, six bits at a time
    int byte_length = bits_to_length[bin_digits(cp)];
    for (int i = byte_length - 1; i > 0; --i) {
        utf8_bytes[i] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    utf8_bytes[0] = static_cast<unsigned char>(length_to_lead[byte_length] | cp);
    memcpy(o.ptr, utf8_bytes, sizeof utf8_bytes);  // the slack past the block takes all four
    o.ptr += byte_length;
    if (o.ptr >= o.buf + OUT_BLOCK) {
        out_spill(o);
    }
}

// Value of a hexadecimal digit of either case, or -1 for any other byte (the NUL included).
static int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void print_unicode(yy_output& o, const char* intext) {
    codept cp = 0;  // no digits at all stand for U+0000
    for (int v; (v = hex_value(*intext)) >= 0; ++intext) {
        cp = cp * 16 + static_cast<codept>(v);
    }
    print_utf8(o, cp);
}

// Writes the escape whose digits start at p (just after "\u"): at most six digits belong to
// it, so a seventh is text. Returns the first byte after the digits.
static const char* print_escape(yy_output& o, const char* p) {
    char unicode_string[7];  // the digits and a NUL
    int n = 0;
    while (n < 6 && hex_value(p[n]) >= 0) {
        unicode_string[n] = p[n];
        ++n;
    }
    unicode_string[n] = '\0';
    print_unicode(o, unicode_string);
    return p + n;
}

// Only "\u" means anything here. Any other backslash is written with the byte before it and
// the byte after it is looked at afresh, so in "\\u41" the second backslash starts an escape.
// The text is left as it was, though the interface lets us overwrite it.
void print_ascii(yy_output& o, char* intext) {
    const char* p = intext;  // first byte not yet written
    for (;;) {
        size_t n = strcspn(p, "\\");  // bytes before the next backslash or the NUL
        if (p[n] == '\0') {
            out_block(o, p, n);
            return;
        }
        if (p[n + 1] != 'u') {
            out_block(o, p, n + 1);
            p += n + 1;
            continue;
        }
        out_block(o, p, n);
        p = print_escape(o, p + n + 2);
    }
}
