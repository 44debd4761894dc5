// Shared test support: running programs (run_program.h), capturing what the core writes,
// repeated text, the first difference of two outputs, and the program's messages.
#ifndef TESSARIX_TESTS_SUPPORT_H
#define TESSARIX_TESTS_SUPPORT_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "convert.h"
#include "run_program.h"
#include "scanner.h"

// The program's messages on standard error, each a whole line, as a user sees them.
inline const std::string READ_FAILED = "input in flex scanner failed\n";
inline const std::string BUFFER_OVERFLOW = "fatal error - scanner input buffer overflow\n";
inline const std::string DISK_FULL = "tessarix: error writing output: No space left on device\n";
inline const std::string BAD_FD = "tessarix: error writing output: Bad file descriptor\n";
inline const std::string BROKEN_PIPE = "tessarix: error writing output: Broken pipe\n";
inline const std::string ILLEGAL =  // the line for a code point past U+10FFFF, up to its digits
    "print_utf8() called with illegal Unicode code point U+";

// The writer the tests of the writers and the letter operations run with; its conversion
// state is theirs to set.
extern yy_writer test_writer;

// What a call wrote through test_writer, and the program's message for each code point past
// U+10FFFF it met, as the program prints them on standard error.
struct captured {
    std::string out;  // bytes written
    std::string err;  // the messages
};

// Runs call on test_writer, its output block flushed after it, and returns what it wrote.
captured capture(const std::function<void(yy_writer&)>& call);

// How often the stepping loop split a stretch in two and kept or dropped the second (see
// note [two stretches at once] in scanner.cpp).
struct split_counts {
    long taken;
    long dropped;
};

// Converts input in this process as the program converts it, by a scanner on the tables a;
// actions_only runs every token through its action; splits, when given, receives the counts.
std::string convert_here(const std::string& input, const yy_automaton& a = yy_program_automaton(),
                         bool actions_only = false, split_counts* splits = nullptr);

std::string repeat(const std::string& s, size_t times);  // s, times times over

// Index of the first byte where a and b differ, the shorter one's size when it is a prefix
// of the other, and std::string_view::npos when they are equal.
size_t first_difference(std::string_view a, std::string_view b);

#endif  // TESSARIX_TESTS_SUPPORT_H
