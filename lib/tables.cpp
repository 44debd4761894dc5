// The program's own automaton and stepping machines, made from the rule table at build time.
#include "rules.h"
#include "scanner.h"

// clang-format off: the generated tables need the types above
#include "automaton.inc"  // yy_pre_*: printed by gen_automaton from the rule table
// clang-format on

static_assert(yy_pre_n_states <= YY_MAX_STATES && yy_pre_n_classes <= YY_MAX_CLASSES);

const yy_automaton& yy_program_automaton() {
    static const yy_automaton program = {yy_pre_n_classes, yy_pre_n_states, yy_pre_ec,
                                         yy_pre_nxt,       yy_pre_accept,   yy_pre_final,
                                         yy_pre_match,     yy_pre_steps,    yy_rule_table()};
    return program;
}
