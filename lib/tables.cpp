// The program's own automaton and stepping machines, made from the rule table at build time.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "rules.h"
#include "scanner.h"

// clang-format off: the generated tables need the types above
#include "automaton.inc"  // yy_pre_*: printed by gen_automaton from the rule table
// clang-format on

void yy_load_automaton() {
    static_assert(yy_pre_n_states <= YY_MAX_STATES && yy_pre_n_classes <= YY_MAX_CLASSES);
    yy_n_classes = yy_pre_n_classes;
    yy_n_states = yy_pre_n_states;
    memcpy(yy_ec, yy_pre_ec, sizeof yy_pre_ec);
    memcpy(yy_nxt, yy_pre_nxt, sizeof yy_pre_nxt);
    memcpy(yy_accept, yy_pre_accept, sizeof yy_pre_accept);
    memcpy(yy_final, yy_pre_final, sizeof yy_pre_final);
    std::copy(std::begin(yy_pre_steps), std::end(yy_pre_steps), yy_steps);
    yy_rules = yy_rule_table();
}
