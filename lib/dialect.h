// Dialects: Beta Code typed in the Perseus or the TLG conventions, rewritten into the Beta Code
// that tessarix converts to what was meant.
#ifndef TESSARIX_DIALECT_H
#define TESSARIX_DIALECT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum dialect_name {
    DIALECT_PERSEUS,  // "_" and "^" after a, i or u: the macron and the breve
    DIALECT_TLG,      // the TLG Beta Code Manual's numbered codes (#2, %5, [1, "3, @1, {1 ...)
};

// What a rewrite did. grep tag: dialect-kinds (dialect_kind_names in dialect.cpp)
enum dialect_kind {
    DIALECT_MACRON,          // perseus: "a_" is now "a&", "*a_" "*&a"
    DIALECT_BREVE,           // perseus: "a^" is now "a'", "*a^" "*'a"
    DIALECT_CHARACTER,       // tlg: a code that stands for characters, now a span of them
    DIALECT_FORMAT_REMOVED,  // tlg: a formatting code that stands for no character, removed
    DIALECT_FORMAT_KEPT,     // tlg: such a code written as text, in a span (keep_format)
    DIALECT_SEPARATOR,       // tlg: "{}" to keep a code apart: for the "`" between a code and
                             // a digit, or put between a, i or u and the Latin code "&"
    DIALECT_N_KINDS
};

extern const char* const dialect_kind_names[DIALECT_N_KINDS];  // "macron", "breve", ...

// One rewrite: the input bytes in_at to in_at + in_len (none for a separator put between
// two) became the output bytes out_at to out_at + out_len; every byte outside the rewrites
// is copied as it stands. A macron or a breve rewrites the whole letter: its output begins
// with the letter (or the "*" of a capital), and the byte after that is the "&" or "'" the
// dialect wrote, which is the macron or breve whatever a later check makes of it.
struct dialect_rewrite {
    size_t in_at;
    size_t in_len;
    size_t out_at;
    size_t out_len;
    dialect_kind kind;
};

// The kinds of a code in the TLG table (data/tlg-codes.tsv).
enum tlg_code_kind : uint8_t {
    TLG_CHARACTERS,  // stands for characters
    TLG_QUOTATION,   // a quotation mark: one code opens and then closes
    TLG_FORMAT,      // page layout, text types, marks drawn over a span: no character
    TLG_NONE,        // a sign Unicode lacks, or one the manual leaves undefined: left as typed
};

// A code of the TLG table. Its text is the Beta Code written for it: a span of its
// characters (of the opening form, for a quotation mark), or, for a formatting code, a span
// of the code itself as text; null for TLG_NONE.
struct tlg_code {
    const char* code;     // as typed: "#2", "*#2", "%5", "{1", "}1"
    tlg_code_kind kind;   // what it stands for
    const char* text;     // "{\u03DB}" for "#2", "{@1}" for "@1"
    const char* closing;  // a quotation mark's closing form; null for the others
    int8_t quotation;     // the quotation mark's number, 0 up; -1 for the others
};

// The code as typed (without the digits that may follow it in the text), or null when the
// table does not hold it. The bare bytes that tessarix reads itself ("#", "[", "\"", "<", "{"
// ...) are not in the table: the tlg dialect leaves them to tessarix.
const tlg_code* tlg_find_code(std::string_view code);

// Appends to *out the n bytes of Beta Code at in with every rewrite of the dialect made, and
// to *rewrites, when not null, one entry per rewrite in input order (out_at counts from the
// start of *out, whatever it held before). keep_format keeps the TLG formatting codes, as
// text in spans, instead of removing them. The time taken is linear in n; no state is kept
// between calls, and calls may run at once in different threads.
void dialect_rewrite_text(const char* in, size_t n, dialect_name dialect, bool keep_format,
                          std::string* out, std::vector<dialect_rewrite>* rewrites);

// The same rewrites, every token of the input read: slower, the reference for the way
// dialect_rewrite_text passes over the stretches where there is nothing to rewrite.
void dialect_rewrite_every_token(const char* in, size_t n, dialect_name dialect, bool keep_format,
                                 std::string* out, std::vector<dialect_rewrite>* rewrites);

#endif  // TESSARIX_DIALECT_H
