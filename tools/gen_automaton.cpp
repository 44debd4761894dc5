// Builds the automaton from the rule table and prints it as C++ data for the program.
#include <cstdio>

#include "rules.h"
#include "scanner.h"

static void print_row(const char* type, const char* name, const int16_t* v, int n) {
    printf("static const %s %s[%d] = {", type, name, n);
    for (int i = 0; i < n; ++i) {
        printf("%s%d,", i % 16 == 0 ? "\n    " : " ", v[i]);
    }
    printf("\n};\n");
}

int main() {
    yy_build_automaton(yy_rule_table(), YY_N_RULES);
    int16_t wide[YY_MAX_STATES];
    printf("// Generated from the rule table by gen_automaton at build time; do not edit.\n");
    printf("constexpr int yy_pre_n_classes = %d;\n", yy_n_classes);
    printf("constexpr int yy_pre_n_states = %d;\n", yy_n_states);
    for (int i = 0; i < 256; ++i) {
        wide[i] = yy_ec[i];
    }
    print_row("uint8_t", "yy_pre_ec", wide, 256);
    print_row("int16_t", "yy_pre_nxt", yy_nxt, yy_n_states * yy_n_classes);
    print_row("int16_t", "yy_pre_accept", yy_accept, yy_n_states);
    for (int i = 0; i < yy_n_states; ++i) {
        wide[i] = yy_final[i];
    }
    print_row("uint8_t", "yy_pre_final", wide, yy_n_states);
    return ferror(stdout) ? 1 : 0;
}
