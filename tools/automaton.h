// Build time: the automaton and the stepping machines made from a rule table, and a matcher.
// Linked by the table generator, the chart and the tests; the program loads the tables the
// generator printed (lib/tables.cpp) and never builds them.
#ifndef TESSARIX_AUTOMATON_H
#define TESSARIX_AUTOMATON_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules.h"
#include "scanner.h"

// The bytes one position of a row's string accepts: a byte, or a "[...]" group, with both
// cases of each letter when fold is set. Returns the position after it.
const char* yy_position_bytes(const char* p, bool fold, bool in[256]);

// The automaton yy_build_automaton made last, the build time's one at a time: written by it
// only.
extern int yy_n_classes;                                // classes, NUL's class 0 included
extern int yy_n_states;                                 // states, dead and end-of-buffer included
extern uint8_t yy_ec[256];                              // byte to class
extern int16_t yy_nxt[YY_MAX_STATES * YY_MAX_CLASSES];  // state * yy_n_classes + class to state
extern int16_t yy_accept[YY_MAX_STATES];                // lowest rule ending in the state, 0 for none
extern uint8_t yy_final[YY_MAX_STATES];                 // 1 when every byte leads to the dead state
extern const yy_rule* yy_rules;                         // the rows it was made from

// The writer the build time runs rows' actions with: its conversion state is the one they
// read and change.
extern yy_writer yy_tool;

// Builds the automaton of rows numbered 1..n in order into the tables above.
void yy_build_automaton(const yy_rule* rows, int n);

// Builds the automaton of the program's own rule table into them, unless it is there.
void yy_load_automaton();

// The matcher's table of the automaton built last; see note [the match loop] in scanner.h.
std::vector<uint32_t> yy_match_table();

// Those tables as a scanner runs on them, with stepping machines that stop at every byte, so
// that every token runs its action.
const yy_automaton& yy_built_automaton();

// Longest match in s[0..n) by the automaton built last: its length, and its rule.
int yy_match(const char* s, int n, int* rule);

// One entry of a stepping machine while it is made: the next state * n_classes (its row)
// and the number of the template the step writes.
struct yy_step {
    uint16_t next;
    uint16_t out;
};
constexpr int YY_STEP_NOTHING = 0;  // template numbers: writes nothing
constexpr int YY_STEP_STOP = 1;     // YY_NO_TEMPLATE, a stop that writes nothing

// One mode's stepping machine; see note [the stepping machine]. The scanner stores each
// entry's next state and its template, emit[out], side by side.
struct yy_machine_tables {
    int n_states = 0;
    int n_classes = 0;              // a row's length, padded to whole cache lines
    uint8_t ec[256] = {};           // by byte: its class
    std::vector<yy_step> steps;     // by state * n_classes + class
    std::vector<int8_t> depth;      // by state: bytes of the unfinished token
    std::vector<uint8_t> quote;     // by state: 1 when the quotation is open before it
    std::vector<yy_template> emit;  // by template number
    int span_open = -1;             // the byte that opens a span, -1 for none
};

// The stepping machine of a mode (0 Greek, 1 Latin, 2 Coptic, 3 Hebrew) for the automaton
// of the program's own rule table, loaded now.
yy_machine_tables yy_build_stepping_machine(int mode);

// copy[b] = 1 where byte b is a token alone that writes itself in every mode.
void yy_find_copy_bytes(uint8_t copy[256]);

// A rule table the builder cannot serve: one line on standard error, status 1.
[[noreturn]] void yy_build_error(const char* msg);

#endif  // TESSARIX_AUTOMATON_H
