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

// note [the output block]
// Every writer puts its bytes into one block the program owns, and a full block goes to
// yyout in one fwrite, so a file or a pipe gets whole blocks of OUT_BLOCK bytes on any C
// library (main makes such a stream unbuffered: stdio has nothing left to add). The
// stepping loop stores eight bytes at a time and may run a few bytes past the
// block; out_spill then hands the block over and moves those bytes to the front (the
// slack also takes the stray store of note [two steps a turn] in scanner.cpp). On a
// terminal the block goes to yyout before each read and each diagnostic, so that every
// converted line appears as soon as it is read. Whoever writes outside yylex (the driver's
// marker, the chart) calls out_flush before it closes or changes yyout.
constexpr size_t OUT_BLOCK = 1 << 16;      // bytes handed to yyout at once
constexpr size_t OUT_SLACK = 0x2000 + 32;  // past the block: YY_TEMPLATE_SLOW and two stores

extern char out_buf[OUT_BLOCK + OUT_SLACK];  // the output block
extern char* out_ptr;         // next free byte of out_buf; moved by the writers and the scanner
extern bool out_to_terminal;  // set by yylex when yyout is a terminal
extern int out_error;         // errno of the first failed write to yyout; 0 while none failed
extern bool out_quiet;        // no diagnostic for a code point past U+10FFFF: set by a reader
                              // that reports those itself (the linter); false for the program

void out_spill();  // out_ptr at or past the block's end: the block to yyout, the rest forward
void out_flush();  // what the block holds to yyout now
void out_byte(int c);                      // one byte to yyout, unchecked
void out_block(const char* p, size_t n);   // n bytes to yyout, unchecked
int bin_digits(uint32_t itest);            // significant bits of itest, 0 to 32
void print_utf8(codept cp);                // shortest UTF-8 form, or a diagnostic past U+10FFFF
void print_unicode(const char* intext);    // zero to six hex digits, written as one code point
void print_ascii(char* intext);            // passthrough text; overwrites intext while it works

#endif  // TESSARIX_OUTPUT_H
