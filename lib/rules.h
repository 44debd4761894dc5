// The token rule table: one row per rule in priority order, with the action each rule runs.
#ifndef TESSARIX_RULES_H
#define TESSARIX_RULES_H

#include <string>
#include <string_view>

#include "output.h"

struct yy_writer;

constexpr int YY_MAX_STRINGS = 4;     // accepted strings per row, before expansion
constexpr int YY_N_RULES = 258;       // token rules 1 to 257 and the default rule
constexpr int YY_DEFAULT_RULE = 258;  // any single byte, copied unchanged

// Row flags. The builder expands them; they never add rows.
constexpr int YY_FOLD = 1;     // a letter in the strings matches in either case
constexpr int YY_SPAN = 2;     // strings[0] is "OC": O, any bytes but O and C, then C
constexpr int YY_ANY = 4;      // any one byte
constexpr int YY_CONTEXT = 8;  // the last byte matched is trailing context, given back

// Runs on the token text[0..len), NUL-terminated in place, which it may overwrite; arg is
// the row's constants.
using yy_action = void (*)(yy_writer& w, char* text, int len, const codept* arg);

// The kinds of rule, in table order; the code chart has a section for each.
// grep tag: rule-sections (one heading per kind in tools/chart.cpp, in this order)
enum yy_section {
    YY_SEC_SPAN,    // the verbatim span
    YY_SEC_QUOTES,  // quotation characters
    YY_SEC_DIGITS,
    YY_SEC_MODES,  // mode codes
    YY_SEC_MARKS,  // punctuation and single marks
    YY_SEC_LETTERS,
    YY_SEC_SIGMA,      // final sigma
    YY_SEC_DIAERESIS,  // i and u with diaeresis
    YY_SEC_TABLE_A,    // precomposed: small letters
    YY_SEC_TABLE_B,    // small letters with iota subscript
    YY_SEC_TABLE_C,    // capitals
    YY_SEC_TABLE_D,    // capitals with iota subscript
    YY_SEC_TABLE_E,    // spacing mark pairs
    YY_SEC_TABLE_F,    // sigma forms
    YY_SEC_DEFAULT,    // the default rule
    YY_N_SECTIONS
};

// One rule. A string is a sequence of bytes; "[...]" stands for one byte of a group, with
// ranges and a leading "^" for the complement ("[0-9]", "[^A-Za-z0-9']"). No rule names
// "[" or "]" as a byte, so they need no escape.
struct yy_rule {
    int no;                               // rule number; among equal-length matches lowest wins
    const char* strings[YY_MAX_STRINGS];  // accepted strings, unused slots null
    int flags;                            // YY_FOLD, YY_SPAN, YY_ANY, YY_CONTEXT
    yy_action action;                     // what the token writes
    codept arg[4];                        // constants: Latin, Greek, Coptic, Hebrew values
    int section = YY_N_SECTIONS;          // a yy_section, the kind of rule; none in a test table
};

// The whole table, rows for rules 1 to YY_N_RULES in order (index 0 holds rule 1).
// Assembled on the first call, once even when threads call at once; read-only after.
const yy_rule* yy_rule_table();

// What the row's action writes for the token, run on a copy of it (actions may overwrite
// their token) with w's conversion state, which it may change; w's output block is used and
// left empty. For the tables made at build time and the checks.
std::string action_output(yy_writer& w, const yy_rule& row, std::string_view token);

#endif  // TESSARIX_RULES_H
