// Output writers: code points as UTF-8, raw bytes, and passthrough text with Unicode escapes.
#ifndef TESSARIX_OUTPUT_H
#define TESSARIX_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

using codept = uint32_t;  // a Unicode scalar value, U+0000 to U+10FFFF when valid

constexpr codept MAX_CODEPT = 0x10FFFF;
constexpr const char* MSG_ILLEGAL_CODEPT =
    "print_utf8() called with illegal Unicode code point U+%06X\n";

extern FILE* yyout;  // the one output stream of the run; set by main, defaulted by yylex

// A window onto the free part of yyout's own buffer, for the scanner to write many small
// pieces without a call each. Empty when the stream is line-buffered or unbuffered, so that
// such a stream still sees every write. Close it before any other write to yyout.
struct out_window {
    char* ptr;  // next free byte
    char* end;  // end of the buffer
};

out_window out_window_open();
void out_window_close(const out_window& w);
void out_byte(int c);                      // one byte to yyout, unchecked
void out_block(const char* p, size_t n);   // n bytes to yyout, unchecked
int bin_digits(uint32_t itest);            // significant bits of itest, 0 to 32
void print_utf8(codept cp);                // shortest UTF-8 form, or a diagnostic past U+10FFFF
void print_unicode(const char* intext);    // zero to six hex digits, written as one code point
void print_ascii(char* intext);            // passthrough text; overwrites intext while it works

#endif  // TESSARIX_OUTPUT_H
