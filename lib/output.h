// Output writers: code points as UTF-8, raw bytes, and passthrough text with Unicode escapes.
#ifndef TESSARIX_OUTPUT_H
#define TESSARIX_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

using codept = uint32_t;  // a Unicode scalar value, U+0000 to U+10FFFF when valid

constexpr codept MAX_CODEPT = 0x10FFFF;

// note [the output block]
// Every writer puts its bytes into one block the conversion owns, and a full block is handed
// to the sink of the call in progress (a string it is appended to, or the caller's function)
// in one piece. The
// stepping loop stores eight bytes at a time and may run a few bytes past the block;
// out_spill then hands the block over and moves those bytes to the front (the slack also
// takes the stray store of note [two steps a turn] in scanner.cpp). What the block holds at
// the end of a call goes to the sink with out_flush.
constexpr size_t OUT_BLOCK = 1 << 16;      // bytes handed to the sink at once
constexpr size_t OUT_SLACK = 0x2000 + 32;  // past the block: YY_TEMPLATE_SLOW and two stores

using illegal_handler = std::function<void(uint32_t)>;

// Where the output of a call goes: hand(to, p, n) takes the n bytes at p.
struct yy_sink {
    void (*hand)(void* to, const char* p, size_t n);
    void* to;
};

yy_sink string_sink(std::string* s);  // appends to *s

struct yy_output {
    char* ptr;                       // next free byte of buf; moved by the writers and the scanner
    yy_sink sink;                    // where the block goes; set for each call
    const illegal_handler* illegal;  // told of each code point past U+10FFFF; null or empty: none
    char buf[OUT_BLOCK + OUT_SLACK];  // the output block
};

void out_start(yy_output& o, yy_sink sink);  // an empty block that goes to sink
void out_spill(yy_output& o);  // ptr at or past the block's end: the block to the sink, the rest forward
void out_flush(yy_output& o);  // what the block holds to the sink now

inline void out_byte(yy_output& o, int c) {  // one byte
    *o.ptr++ = static_cast<char>(c);
    if (o.ptr == o.buf + OUT_BLOCK) {
        out_spill(o);
    }
}

void out_block(yy_output& o, const char* p, size_t n);  // n bytes
int bin_digits(uint32_t itest);                         // significant bits of itest, 0 to 32
void print_utf8(yy_output& o, codept cp);  // shortest UTF-8 form; past U+10FFFF the handler
void print_unicode(yy_output& o, const char* intext);  // zero to six hex digits, one code point
void print_ascii(yy_output& o, char* intext);  // passthrough text; may overwrite intext

#endif  // TESSARIX_OUTPUT_H
