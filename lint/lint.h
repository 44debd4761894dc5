// Beta Code checks: the places where tessarix's output is probably not what the typist meant.
#ifndef TESSARIX_LINT_H
#define TESSARIX_LINT_H

#include <cstddef>
#include <string>
#include <vector>

struct lint_finding {
    int line;             // from 1
    int column;           // from 1, counted in bytes
    const char* check;    // the check's name, e.g. "stray-mark"
    std::string message;  // what is wrong and what was probably meant
    std::string text;     // the bytes of the token concerned
};

// The names of the checks, in the order the manual lists them; null after the last.
extern const char* const lint_checks[];

// Checks the n bytes at in as one whole input, as tessarix would read it; appends the
// findings in input order. It runs the process's one scanner and conversion state: one call
// at a time, never during a conversion.
void lint_block(const char* in, size_t n, std::vector<lint_finding>* out);

// The same findings, every token of the input read through its action: slower, the reference
// for lint_block's own reading (its quick lines, and its tokens matched without their actions).
void lint_block_every_token(const char* in, size_t n, std::vector<lint_finding>* out);

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 when there is none.
int lint_utf8_length(const char* p, size_t n);

#endif  // TESSARIX_LINT_H
