// Prints the automaton and the stepping machines built from the rule table as C++ data.
#include <cstdio>
#include <string>
#include <vector>

#include "automaton.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"

namespace {

template <typename T>
void print_values(const char* type, const char* name, const T* v, size_t n) {
    printf("static const %s %s[%zu] = {", type, name, n);
    for (size_t i = 0; i < n; ++i) {
        printf("%s%lld,", i % 16 == 0 ? "\n    " : " ", static_cast<long long>(v[i]));
    }
    printf("\n};\n");
}

// Templates as a braced list, in hex.
void print_templates(const yy_template* t, size_t n) {
    printf("{");
    for (size_t i = 0; i < n; ++i) {
        printf("%s0x%llx,", i % 6 == 0 ? "\n    " : " ", static_cast<unsigned long long>(t[i]));
    }
    printf("\n}");
}

}  // namespace

int main() {
    yy_build_automaton(yy_rule_table(), YY_N_RULES);
    uint8_t copy[256];
    yy_find_copy_bytes(copy);
    FILE* out = stdout;
    int classes[YY_N_MODES];
    int span_open[YY_N_MODES];

    printf("// Generated from the rule table by gen_automaton at build time; do not edit.\n");
    printf("constexpr int yy_pre_n_classes = %d;\n", yy_n_classes);
    printf("constexpr int yy_pre_n_states = %d;\n", yy_n_states);
    print_values("uint8_t", "yy_pre_ec", yy_ec, 256);
    print_values("int16_t", "yy_pre_nxt", yy_nxt, yy_n_states * yy_n_classes);
    print_values("int16_t", "yy_pre_accept", yy_accept, yy_n_states);
    print_values("uint8_t", "yy_pre_final", yy_final, yy_n_states);
    std::vector<uint32_t> match = yy_match_table();
    print_values("uint32_t", "yy_pre_match", match.data(), match.size());
    print_values("uint8_t", "yy_pre_copy", copy, 256);
    for (int m = 0; m < YY_N_MODES; ++m) {
        yy_machine_tables tables = yy_build_stepping_machine(m);
        const std::vector<yy_template>& emit = tables.emit;
        printf("// The stepping machine of mode %d: %d states, %d classes, %zu templates.\n", m,
               tables.n_states, tables.n_classes, emit.size());
        std::string name = "yy_pre_step" + std::to_string(m);
        print_values("uint8_t", (name + "_ec").c_str(), tables.ec, 256);
        std::vector<uint16_t> next;
        std::vector<yy_template> written;
        for (const yy_step& e : tables.steps) {
            next.push_back(e.next);
            written.push_back(emit[e.out]);
        }
        print_values("uint16_t", (name + "_next").c_str(), next.data(), next.size());
        printf("alignas(64) static const yy_template %s_out[%zu] = ", name.c_str(), written.size());
        print_templates(written.data(), written.size());
        printf(";\n");
        print_values("int8_t", (name + "_depth").c_str(), tables.depth.data(), tables.depth.size());
        print_values("uint8_t", (name + "_quote").c_str(), tables.quote.data(),
                     tables.quote.size());
        classes[m] = tables.n_classes;
        span_open[m] = tables.span_open;
    }
    printf("static const yy_step_machine yy_pre_steps[%d] = {\n", YY_N_MODES);
    for (int m = 0; m < YY_N_MODES; ++m) {
        printf(
            "    {%d, yy_pre_step%d_ec, yy_pre_step%d_next, yy_pre_step%d_out,"
            " yy_pre_step%d_depth, yy_pre_step%d_quote, yy_pre_copy, %d},\n",
            classes[m], m, m, m, m, m, span_open[m]);
    }
    printf("};\n");
    return ferror(out) ? 1 : 0;
}
