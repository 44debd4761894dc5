// tessarix-lint --fix: the findings that have one meaning rewritten as meant, on the text read
// as tessarix's Beta Code or in a dialect.
#ifndef TESSARIX_FIX_H
#define TESSARIX_FIX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dialect.h"
#include "lint.h"

constexpr int DIALECT_NONE = -1;  // tessarix's own Beta Code: no rewrite before the checks

constexpr uint32_t FIX_ELISION = 0x02BC;  // the elision mark written by default

struct fix_settings {
    int dialect = DIALECT_NONE;      // a dialect_name, or DIALECT_NONE
    bool keep_format = false;        // tlg: formatting codes kept in spans, not removed
    bool breve = false;              // an apostrophe at the end of a word is the breve, written
                                     // so that no check takes it for an elision
    uint32_t elision = FIX_ELISION;  // else the elision mark, written in a span
    uint32_t left_out = 0;           // bit i: the findings of lint_checks[i] are neither
                                     // fixed nor handed on
};

// One rewrite: the input bytes in_at to in_at + in_len became the output bytes out_at to
// out_at + out_len (none for a code removed, or a separator put between two bytes); every
// byte outside the rewrites is copied as it stands.
struct fix_rewrite {
    size_t in_at;
    size_t in_len;
    size_t out_at;
    size_t out_len;
    const char* kind;  // one of dialect_kind_names, or the check whose finding it fixes
};

// What fix_text tells besides the text, each when not null.
struct fix_report {
    lint_output* remaining = nullptr;              // the findings left, at their places in
                                                   // the input, in input order
    std::vector<fix_rewrite>* rewrites = nullptr;  // every rewrite, from the input to the
                                                   // output, in input order
    std::string* read = nullptr;                   // the text as the checks read it: the
                                                   // dialect's rewrite of the input, or the input
    std::vector<fix_rewrite>* fixes = nullptr;     // the rewrites of findings alone, from
                                                   // `read` to the output
};

// Appends to *out the n bytes at in with the dialect's rewrites made and every finding of the
// checks on the result that has one meaning rewritten as meant, the other bytes as they
// stand. The time taken is linear in n; calls may run at once in different threads.
void fix_text(const char* in, size_t n, const fix_settings& s, std::string* out,
              const fix_report& report);

// The findings of the n bytes at in read in the dialect: those of the checks on the text as
// the dialect rewrites it, at their places in the input, but for the apostrophe of a breve
// the dialect wrote, which means what the dialect says it does.
void lint_in_dialect(const char* in, size_t n, dialect_name dialect, bool keep_format,
                     lint_output* out);

#endif  // TESSARIX_FIX_H
