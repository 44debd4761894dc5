// The tables tessarix-lint's checks read: what it knows of the rule table and its actions.
// They are derived at build time (tools/derive_lint.cpp, run by gen_lint_tables) and loaded at the
// first input (lint_tables.cpp); see note [the tables made at build time].
#ifndef TESSARIX_LINT_TABLES_H
#define TESSARIX_LINT_TABLES_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "rules.h"
#include "scanner.h"

constexpr char APOSTROPHE = '\'';
constexpr char CAPITAL_SIGN = '*';

constexpr bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Classes of bytes in a line that may be quick.
constexpr uint8_t LINE_PLAIN = 0;         // nothing to look at
constexpr uint8_t LINE_SPAN = 1;          // opens a span
constexpr uint8_t LINE_BLOCKS = 2;        // the line is read token by token
constexpr uint8_t LINE_BEFORE_DIGIT = 3;  // so it is when a digit follows this byte
constexpr uint8_t LINE_QUOTE = 4;         // toggles the quotation
constexpr uint8_t LINE_ALONE = 5;         // a token of the default rule that a check looks at

// What a row's tokens are, as bits; a row may be several.
enum : uint8_t {
    KIND_MARK = 1,      // one byte that letters carry as a mark, alone
    KIND_PAIR = 2,      // two such marks without a letter
    KIND_LETTER = 4,    // begins with a letter
    KIND_CAPITAL = 8,   // begins with the capital sign
    KIND_BREVE = 16,    // a letter and the apostrophe
    KIND_SPAN = 32,     // the verbatim span
    KIND_DEFAULT = 64,  // any single byte that no other rule takes
    KIND_CODE = 128,    // begins with a byte of CODE_BYTES
};

struct missing_entry {
    int rule;           // the row that takes the token
    std::string token;  // as typed
    std::string out;    // what it writes: a control byte, or nothing
    bool operator==(const missing_entry&) const = default;
};

// The part of lint_tables that is plain data: the generator prints it as one constant, which
// the program copies whole. grep tag: lint-plain-tables (the fields, in the generator's order)
struct lint_plain_tables {
    uint8_t kind[YY_N_RULES + 1];               // KIND_ bits by rule number
    bool mark_byte[256];                        // a byte that a precomposed letter carries
    bool length_mark[256];                      // such a mark that combines with no other one
    bool converts[N_MODES][YY_N_RULES + 1];     // a mark row writes a mark, not itself
    bool changes_mode[YY_N_RULES + 1];          // the action may switch the mode
    bool changes_quote[YY_N_RULES + 1];         // the action may open or close a quotation
    bool changes_state[YY_N_RULES + 1];         // either: lint_block runs the action
    bool context[YY_N_RULES + 1];               // the row has trailing context
    bool greek_letters[N_MODES];                // letters are written as Greek letters
    bool has_missing[N_MODES][YY_N_RULES + 1];  // the row has such a letter in the mode
    int quote_group[N_MODES];                   // lowest mode sharing the mode's quotation
    bool interest[N_MODES][YY_N_RULES + 1];     // a check looks at the row's tokens in the mode
    bool code_byte[256];                        // a byte of CODE_BYTES
    bool bare_code_byte[256];                   // a byte of BARE_CODE_BYTES
    bool default_interest[256];                 // a check looks at the byte alone
    uint8_t line_byte[256];                     // LINE_ class of a byte for is_quick_line
    bool quick[N_MODES];                        // a mode of quick lines, see note [the quick path]
    int start_mode;                             // the mode of a fresh run
    int default_rule;                           // the row that takes any byte
    int quote_rule;                             // the row whose token opens a quotation
    unsigned char quote_byte;                   // that token
    bool quote_toggles[N_MODES];                // it opens and closes the quotation, and no more
    unsigned char span_close;                   // the span row's closing byte
    unsigned char span_open;                    // the span row's opening byte
    bool operator==(const lint_plain_tables&) const = default;
};

// What the checks know of the rule table, found once from the rows and their actions.
struct lint_tables : lint_plain_tables {
    std::string sample_out[N_MODES][YY_N_RULES + 1];        // the row's first token's writes
    std::vector<missing_entry> missing[N_MODES];            // letters the mode lacks, sorted
    bool operator==(const lint_tables&) const = default;
};

// What scan_tokens knows of the automaton's states: for each, what a token ending there is
// (SCAN_ bits); for the state after each first byte, its row (state * classes) beside them;
// the byte classes with a NUL of the data as a byte no rule names, since a region's end is
// known. Tokens are matched by the scanner's own matcher (note [the match loop]).
constexpr uint32_t SCAN_RULE = 0x1FF;     // the rule a token ending here is read by, 0 for none
constexpr uint32_t SCAN_FINAL = 0x200;    // no byte goes on from here
constexpr uint32_t SCAN_CONTEXT = 0x400;  // the rule's last byte is context, given back
constexpr uint32_t SCAN_DEFAULT = 0x800;  // the default rule: looked at by its byte
constexpr uint32_t SCAN_LOOK = 0x1000;    // SCAN_LOOK << mode: a check looks at it, or its action runs
constexpr int SCAN_ROW_SHIFT = 16;

struct scan_tables {
    std::span<const uint32_t> state_info;  // by state: its SCAN_ bits; the table printed, not a copy
    uint8_t ec[256];                 // by byte: its class
    uint32_t first[256];             // by byte: the entry of the start state, a token of the
                                     // default rule looked at when default_interest holds
    uint64_t alone[N_MODES][256];    // by mode and byte: the classes of the byte after it before
                                     // which it is a quiet token of its own, see scan_tokens
    std::span<const uint64_t> pair;  // by (mode * classes + class) * classes + class of two
                                     // bytes: the classes of the byte after them before which
                                     // they are a quiet token of two bytes, see scan_tokens
};
static_assert(YY_MAX_CLASSES <= 64, "a class is a bit of scan_tables::alone");
static_assert(YY_N_RULES <= SCAN_RULE, "a rule number fits SCAN_RULE");

// lint_actions.cpp, for both sides: UTF-8 as the checks read it.

// The code point of the UTF-8 bytes s when they are exactly one, else -1.
long single_codept(const std::string& s);

// lint_tables.cpp: copies the tables that gen_lint_tables printed into t and s.
void lint_load_tables(lint_tables* t, scan_tables* s);

// tools/derive_lint.cpp, build time only (the generator and the tests): derives the tables from the
// program's rule table and its actions, once, with the automaton loaded, and copies them into
// t and s. The conversion state is left reset.
void lint_derive_tables(lint_tables* t, scan_tables* s);

#endif  // TESSARIX_LINT_TABLES_H
