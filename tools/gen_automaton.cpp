// Builds the automaton and its output templates from the rule table, printed as C++ data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"

namespace {

constexpr int MAX_TOKEN = 6;  // longer than any token of fixed length

// What running one token's action wrote, and whether it changed the conversion state.
struct action_result {
    std::string out;
    bool changed;
};

void select_mode(int mode) {
    void (*const switches[YY_N_MODES])() = {greek_mode, latin_mode, coptic_mode, hebrew_mode};
    reset_conversion_state();
    switches[mode]();
}

bool same_state(int lang, int singleq, int doubleq, const int* quotes) {
    return lang == lang_type && singleq == singleq_style && doubleq == doubleq_style &&
           memcmp(quotes, quote_state, sizeof quote_state) == 0;
}

// Runs the action of `rule` on `match` in `mode`, as the engine would: a rule with trailing
// context sees its token without the context byte.
action_result run_token(int rule, const std::string& match, int mode) {
    const yy_rule& row = yy_rule_table()[rule - 1];
    select_mode(mode);
    int quotes[N_QUOTE_STYLES];
    memcpy(quotes, quote_state, sizeof quotes);
    int lang = lang_type;
    int singleq = singleq_style;
    int doubleq = doubleq_style;

    std::string text = match.substr(0, match.size() - ((row.flags & YY_CONTEXT) ? 1 : 0));
    char* buf = nullptr;
    size_t size = 0;
    yyout = open_memstream(&buf, &size);
    yytext = text.data();
    yyleng = static_cast<int>(text.size());
    row.action(row.arg);
    fclose(yyout);
    action_result r = {std::string(buf, size), !same_state(lang, singleq, doubleq, quotes)};
    free(buf);
    return r;
}

int step(int state, int byte) {
    int cls = yy_ec[byte];
    return yy_nxt[state * yy_n_classes + (cls == 0 ? 1 : cls)];  // a NUL of the data
}

// States that strings of more than one length reach (the span) get no template: the
// depths at which each state is first reached, up to MAX_TOKEN, tell them apart.
std::vector<bool> variable_length_states() {
    std::vector<int> depths(yy_n_states, 0);  // bit d: reached by a string of length d
    std::vector<int> frontier = {YY_START};
    for (int d = 1; d <= MAX_TOKEN + 1 && !frontier.empty(); ++d) {
        std::vector<bool> seen(yy_n_states, false);
        std::vector<int> next;
        for (int s : frontier) {
            for (int b = 0; b < 256; ++b) {
                int to = step(s, b);
                if (to != YY_DEAD && !seen[to]) {
                    seen[to] = true;
                    depths[to] |= 1 << d;
                    next.push_back(to);
                }
            }
        }
        frontier.swap(next);
    }
    std::vector<bool> variable(yy_n_states, false);
    for (int s = 0; s < yy_n_states; ++s) {
        variable[s] = (depths[s] & (depths[s] - 1)) != 0 || (depths[s] >> (MAX_TOKEN + 1)) != 0;
    }
    return variable;
}

// Every string that ends in each accepting state, found by walking all bytes from the start.
void collect(int state, std::string& s, const std::vector<bool>& variable,
             std::vector<std::vector<std::string>>& ending) {
    for (int b = 0; b < 256; ++b) {
        int to = step(state, b);
        if (to == YY_DEAD || variable[to]) {
            continue;
        }
        s.push_back(static_cast<char>(b));
        if (yy_accept[to] != 0) {
            ending[to].push_back(s);
        }
        if (s.size() < MAX_TOKEN) {
            collect(to, s, variable, ending);
        }
        s.pop_back();
    }
}

// Classes of a next byte that may continue a match that has reached `state`: none after a
// final state; else the classes with a way on, and class 0, since a NUL next may be the end
// of the buffer; everything for a state that accepts nothing (the match may back up).
uint64_t extending_classes(int state) {
    if (yy_accept[state] == 0) {
        return ~0ULL;
    }
    uint64_t mask = 0;
    for (int c = 1; c < yy_n_classes && !yy_final[state]; ++c) {
        if (yy_nxt[state * yy_n_classes + c] != YY_DEAD) {
            mask |= uint64_t{1} << c;
        }
    }
    return yy_final[state] ? 0 : mask | 1;
}

yy_template fixed(const std::string& out, int advance) {
    yy_template t = {0, {}, static_cast<uint8_t>(out.size()), YY_FIXED,
                     static_cast<uint8_t>(advance)};
    memcpy(t.bytes, out.data(), out.size());
    return t;
}

// The template of one state in one mode: fixed bytes when all its strings write the same
// few bytes, a copy when each writes itself, else the action.
yy_template state_template(int state, int mode, const std::vector<std::string>& strings) {
    const yy_template slow = {extending_classes(state), {}, 0, YY_SLOW, 0};
    if (strings.empty()) {
        return slow;
    }
    int rule = yy_accept[state];
    bool context = yy_rule_table()[rule - 1].flags & YY_CONTEXT;
    bool all_same = true;
    bool all_copies = !context;
    std::string first;
    for (size_t i = 0; i < strings.size(); ++i) {
        action_result r = run_token(rule, strings[i], mode);
        if (r.changed) {
            return slow;
        }
        if (i == 0) {
            first = r.out;
        }
        all_same = all_same && r.out == first;
        all_copies = all_copies && r.out == strings[i];
    }
    int advance = static_cast<int>(strings[0].size()) - (context ? 1 : 0);
    if (all_same && first.size() <= 8) {
        yy_template t = fixed(first, advance);
        t.extends = slow.extends;
        return t;
    }
    if (all_copies) {
        return {slow.extends, {}, 0, YY_COPY, static_cast<uint8_t>(advance)};
    }
    return slow;
}

// A byte alone, where no following byte extends it: its own action's bytes, unless the
// action changes the conversion state.
yy_byte_template byte_template(int b, int mode) {
    const yy_byte_template slow = {~0ULL, {}, 0};
    int state = step(YY_START, b);
    if (b == 0 || yy_accept[state] == 0) {
        return slow;  // NUL may end the buffer: the match loop decides
    }
    action_result r = run_token(yy_accept[state], std::string(1, static_cast<char>(b)), mode);
    if (r.changed || r.out.size() > sizeof slow.bytes) {
        return slow;
    }
    yy_byte_template t = {extending_classes(state), {}, static_cast<uint8_t>(r.out.size())};
    memcpy(t.bytes, r.out.data(), r.out.size());
    return t;
}

void print_values(const char* type, const char* name, const int16_t* v, int n) {
    printf("static const %s %s[%d] = {", type, name, n);
    for (int i = 0; i < n; ++i) {
        printf("%s%d,", i % 16 == 0 ? "\n    " : " ", v[i]);
    }
    printf("\n};\n");
}

void print_bytes(const uint8_t* bytes, int n) {
    printf("{");
    for (int i = 0; i < n; ++i) {
        printf("%s%d", i ? ", " : "", bytes[i]);
    }
    printf("}");
}

void print_templates(const char* name, const std::vector<yy_template> (&rows)[YY_N_MODES]) {
    printf("static const yy_template %s[%d][%zu] = {\n", name, YY_N_MODES, rows[0].size());
    for (const std::vector<yy_template>& mode : rows) {
        printf("  {\n");
        for (const yy_template& t : mode) {
            printf("    {0x%llxULL, ", static_cast<unsigned long long>(t.extends));
            print_bytes(t.bytes, 8);
            printf(", %d, %d, %d},\n", t.len, t.kind, t.advance);
        }
        printf("  },\n");
    }
    printf("};\n");
}

void print_templates(const char* name, const std::vector<yy_byte_template> (&rows)[YY_N_MODES]) {
    printf("static const yy_byte_template %s[%d][256] = {\n", name, YY_N_MODES);
    for (const std::vector<yy_byte_template>& mode : rows) {
        printf("  {\n");
        for (const yy_byte_template& t : mode) {
            printf("    {0x%llxULL, ", static_cast<unsigned long long>(t.extends));
            print_bytes(t.bytes, 7);
            printf(", %d},\n", t.len);
        }
        printf("  },\n");
    }
    printf("};\n");
}

}  // namespace

int main() {
    yy_build_automaton(yy_rule_table(), YY_N_RULES);
    std::vector<std::vector<std::string>> ending(yy_n_states);
    std::string s;
    collect(YY_START, s, variable_length_states(), ending);
    std::vector<yy_template> states[YY_N_MODES];
    std::vector<yy_byte_template> bytes[YY_N_MODES];
    for (int m = 0; m < YY_N_MODES; ++m) {
        for (int st = 0; st < yy_n_states; ++st) {
            states[m].push_back(state_template(st, m, ending[st]));
        }
        for (int b = 0; b < 256; ++b) {
            bytes[m].push_back(byte_template(b, m));
        }
    }
    FILE* out = stdout;
    yyout = nullptr;

    int16_t wide[YY_MAX_STATES];
    printf("// Generated from the rule table by gen_automaton at build time; do not edit.\n");
    printf("constexpr int yy_pre_n_classes = %d;\n", yy_n_classes);
    printf("constexpr int yy_pre_n_states = %d;\n", yy_n_states);
    for (int i = 0; i < 256; ++i) {
        wide[i] = yy_ec[i];
    }
    print_values("uint8_t", "yy_pre_ec", wide, 256);
    print_values("int16_t", "yy_pre_nxt", yy_nxt, yy_n_states * yy_n_classes);
    print_values("int16_t", "yy_pre_accept", yy_accept, yy_n_states);
    for (int i = 0; i < yy_n_states; ++i) {
        wide[i] = yy_final[i];
    }
    print_values("uint8_t", "yy_pre_final", wide, yy_n_states);
    print_templates("yy_pre_state_out", states);
    print_templates("yy_pre_byte_out", bytes);
    return ferror(out) ? 1 : 0;
}
