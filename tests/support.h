// Shared test support: running programs (run_program.h), capturing what the core writes,
// repeated text, the first difference of two outputs, and the program's messages.
#ifndef TESSARIX_TESTS_SUPPORT_H
#define TESSARIX_TESTS_SUPPORT_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "run_program.h"

// The program's messages on standard error, each a whole line, as a user sees them.
inline const std::string READ_FAILED = "input in flex scanner failed\n";
inline const std::string BUFFER_OVERFLOW = "fatal error - scanner input buffer overflow\n";
inline const std::string DISK_FULL = "tessarix: error writing output: No space left on device\n";
inline const std::string BAD_FD = "tessarix: error writing output: Bad file descriptor\n";
inline const std::string BROKEN_PIPE = "tessarix: error writing output: Broken pipe\n";
inline const std::string ILLEGAL =  // the line for a code point past U+10FFFF, up to its digits
    "print_utf8() called with illegal Unicode code point U+";

// What a call wrote through the core's writers, and what it wrote on standard error.
struct captured {
    std::string out;  // bytes written to yyout
    std::string err;  // bytes written to stderr
};

// Runs call with yyout and stderr pointed at temporary files, the output block flushed
// after it, and returns what each received.
captured capture(const std::function<void()>& call);

// Converts input with the whole scanner in this process, as a fresh run: the conversion
// state from its start, yyin a stream over the bytes, yyout a memory stream.
std::string convert_here(const std::string& input);

std::string repeat(const std::string& s, size_t times);  // s, times times over

// Index of the first byte where a and b differ, the shorter one's size when it is a prefix
// of the other, and std::string_view::npos when they are equal.
size_t first_difference(std::string_view a, std::string_view b);

#endif  // TESSARIX_TESTS_SUPPORT_H
