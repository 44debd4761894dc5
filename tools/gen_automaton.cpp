// Builds the automaton and its stepping machines from the rule table, printed as C++ data.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "convert.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"

namespace {

constexpr int MAX_TOKEN = 6;  // longer than any token of fixed length

// What running one token's action wrote, and how it changed the conversion state.
struct action_result {
    std::string out;
    bool changed;     // the conversion state changed
    bool rest_kept;   // nothing changed but, perhaps, whether the mode's double quotation is open
    int quote_after;  // whether it is open afterwards
};

void select_mode(int mode) {
    void (*const switches[YY_N_MODES])() = {greek_mode, latin_mode, coptic_mode, hebrew_mode};
    reset_conversion_state();
    switches[mode]();
}

// Runs the action of `rule` on `match` in `mode`, with the mode's double quotation open when
// quote is 1, as the engine would: a rule with trailing context sees its token without the
// context byte.
action_result run_token(int rule, const std::string& match, int mode, int quote = 0) {
    const yy_rule& row = yy_rule_table()[rule - 1];
    select_mode(mode);
    quote_state[doubleq_style] = quote;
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
    out_flush();
    fclose(yyout);
    action_result r = {std::string(buf, size), false, false, quote_state[doubleq]};
    bool same_mode = lang == lang_type && singleq == singleq_style && doubleq == doubleq_style;
    quote_state[doubleq] = quote;
    r.rest_kept = same_mode && memcmp(quotes, quote_state, sizeof quotes) == 0;
    r.changed = !r.rest_kept || r.quote_after != quote;
    free(buf);
    return r;
}

int step(int state, int byte) {
    int cls = yy_ec[byte];
    return yy_nxt[state * yy_n_classes + (cls == 0 ? 1 : cls)];  // a NUL of the data
}

// The length of the strings that reach each state, or -1 where they differ (the span) or
// run longer than MAX_TOKEN; 0 for the start.
std::vector<int> state_depths() {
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
    std::vector<int> depth(yy_n_states, -1);
    for (int s = 0; s < yy_n_states; ++s) {
        bool one = depths[s] != 0 && (depths[s] & (depths[s] - 1)) == 0;
        if (one && (depths[s] >> (MAX_TOKEN + 1)) == 0) {
            depth[s] = __builtin_ctz(depths[s]);
        }
    }
    depth[YY_START] = 0;
    return depth;
}

// A template as the stepping machine stores it, or YY_NO_TEMPLATE where the bytes are not
// fixed or do not fit.
yy_template pack(bool fixed, const std::string& out) {
    if (!fixed || out.size() > YY_TEMPLATE_BYTES) {
        return YY_NO_TEMPLATE;
    }
    yy_template v = uint64_t{out.size()} << YY_TEMPLATE_LEN_SHIFT;
    for (size_t i = 0; i < out.size(); ++i) {
        v |= uint64_t{static_cast<unsigned char>(out[i])} << (8 * i);
    }
    return v;
}

bool has_context(int state) {
    return (yy_rule_table()[yy_accept[state] - 1].flags & YY_CONTEXT) != 0;
}

// note [the stepping machine]
// The stepping loop reads each byte once and never backs up. Each mode has a machine of its
// own, whose state is the unfinished token read so far (a prefix of some token, at most
// MAX_TOKEN bytes, of one length); on each byte one entry says what to write and where to go:
// - the byte extends the token: write nothing, go to the longer prefix;
// - the byte completes a token that nothing can extend (a final state): write that token's
//   template and go back to the start;
// - the byte ends the token before it: write the token's template and go to the prefix that
//   is this byte alone; a final state with one byte of trailing context is folded in the
//   same way ("s" before a space writes the final sigma and starts the next token with the
//   space);
// - otherwise the entry stops the loop, and the full match loop takes the token from its
//   start, depth bytes back: a NUL, which may end the buffer; a prefix that accepts nothing,
//   where the match would back up; the span; a trailing context that is not final; a token
//   without a template in the mode (its action changes the conversion state or writes more
//   than six bytes); bytes past ASCII and most control bytes, which would each need a class
//   of their own.
// Built over single bytes from the tokens themselves, the machine needs no more than the
// byte to pick its entry: "*d" and "*p", or "o\" and "e\", are different prefixes. Prefixes
// that behave alike on every byte are then merged ("a)" and "A)" in Greek, not in Latin),
// and bytes alike in every state share a class. A stop leads back to its own state, so that
// the loop ends in the state whose token it has to hand back.

struct machine_entry {
    int out;   // template number; YY_STEP_NOTHING or YY_STEP_STOP included
    int next;  // state number
};

constexpr machine_entry STEP_STOP = {YY_STEP_STOP, 0};

struct machine_state {
    std::string prefix;  // the unfinished token
    int quote;           // 1 when the mode's double quotation is open before it
    int dfa;             // the automaton's state after it
    machine_entry by_byte[256];
};

// One mode's machine while it is made: its states by prefix and quotation, and the
// templates they write. State 0 starts a token outside a quotation, state 1 inside one.
struct machine {
    int mode;
    const std::vector<int>* depth;  // of the automaton's states, from state_depths()
    std::vector<machine_state> states;
    std::map<std::pair<std::string, int>, int> state_of_prefix;
    std::vector<yy_template> templates;  // YY_STEP_NOTHING and YY_STEP_STOP first
};

// Bytes the stepping machine reads itself.
bool stepped_byte(int b) { return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b < 0x7F); }

int state_of(machine& m, const std::string& prefix, int quote, int dfa) {
    auto [it, added] =
        m.state_of_prefix.try_emplace({prefix, quote}, static_cast<int>(m.states.size()));
    if (added) {
        m.states.push_back({prefix, quote, dfa, {}});
    }
    return it->second;
}

// What the token writes, as a template number (YY_STEP_STOP where it has none), and
// whether the quotation is open after it.
std::pair<int, int> template_of(machine& m, const std::string& token, int quote) {
    int dfa = YY_START;
    for (char c : token) {
        dfa = step(dfa, static_cast<unsigned char>(c));
    }
    action_result r = run_token(yy_accept[dfa], token, m.mode, quote);
    yy_template t = pack(r.rest_kept, r.out);
    if (t == YY_NO_TEMPLATE) {
        return {YY_STEP_STOP, quote};
    }
    auto found = std::find(m.templates.begin(), m.templates.end(), t);
    if (found == m.templates.end()) {
        m.templates.push_back(t);
        found = m.templates.end() - 1;
    }
    return {static_cast<int>(found - m.templates.begin()), r.quote_after};
}

machine_entry entry(machine& m, const machine_state& from, int b);

// The step that starts a token with b, where the step itself writes the token before.
machine_entry start_with(machine& m, int b, int quote) {
    machine_entry e = entry(m, {"", quote, YY_START, {}}, b);
    if (e.out == YY_STEP_STOP || e.out == YY_STEP_NOTHING) {
        return e;
    }
    return {YY_STEP_NOTHING,
            state_of(m, std::string(1, static_cast<char>(b)), quote, step(YY_START, b))};
}

// The step that writes token and starts the next one with b.
machine_entry ends(machine& m, const std::string& token, int quote, int b) {
    auto [t, after] = template_of(m, token, quote);
    machine_entry next = start_with(m, b, after);
    return next.out == YY_STEP_STOP || t == YY_STEP_STOP ? STEP_STOP : machine_entry{t, next.next};
}

machine_entry entry(machine& m, const machine_state& from, int b) {
    if (b == 0 || !stepped_byte(b)) {
        return STEP_STOP;
    }
    std::string longer = from.prefix + static_cast<char>(b);
    int to = step(from.dfa, b);
    if (to != YY_DEAD) {
        if ((*m.depth)[to] != static_cast<int>(longer.size())) {
            return STEP_STOP;
        }
        if (yy_final[to] && has_context(to)) {
            return ends(m, longer, from.quote, b);
        }
        if (yy_final[to]) {
            auto [t, after] = template_of(m, longer, from.quote);
            return t == YY_STEP_STOP ? STEP_STOP : machine_entry{t, after};  // a start state
        }
        return {YY_STEP_NOTHING, state_of(m, longer, from.quote, to)};
    }
    if (from.prefix.empty() || yy_accept[from.dfa] == 0 || has_context(from.dfa)) {
        return STEP_STOP;
    }
    return ends(m, from.prefix, from.quote, b);
}

machine build_machine(const std::vector<int>& depth, int mode) {
    machine m = {mode, &depth, {}, {}, {0, YY_NO_TEMPLATE}};
    state_of(m, "", 0, YY_START);
    state_of(m, "", 1, YY_START);
    for (size_t s = 0; s < m.states.size(); ++s) {
        const machine_state from = m.states[s];  // entry() may add states
        for (int b = 0; b < 256; ++b) {
            machine_entry e = entry(m, from, b);
            m.states[s].by_byte[b] = e;
        }
    }
    return m;
}

// The machine's tables, with states that behave alike merged and bytes alike in every state
// in one class.
struct machine_tables {
    int n_states = 0;
    int n_classes = 0;
    uint8_t ec[256] = {};
    std::vector<yy_step> steps;
    std::vector<int8_t> depth;
    std::vector<uint8_t> quote;
};

// The bytes of most Beta Code text, roughly the most frequent first.
constexpr const char* COMMON_BYTES =
    " \naeiotnsrhulwpkmdgqbcxfzyv)(/\\=|+AEIOTNSRHULWPKMDGQBCXFZYV*.,:;'\r-";

machine_tables merge_machine(const std::vector<machine_state>& states) {
    const int n = static_cast<int>(states.size());
    // Refine a partition of the states, first by depth, quotation and what each byte
    // writes, then by the parts the bytes lead to, until no part splits; the two start
    // states stay first.
    std::vector<int> part(n);
    std::vector<std::vector<int>> key(n);
    for (int s = 0; s < n; ++s) {
        key[s].push_back(static_cast<int>(states[s].prefix.size()));
        key[s].push_back(states[s].quote);
        for (const machine_entry& e : states[s].by_byte) {
            key[s].push_back(e.out);
        }
    }
    int parts = 0;
    for (;;) {
        std::map<std::vector<int>, int> number;
        for (int s = 0; s < n; ++s) {
            part[s] = number.try_emplace(key[s], static_cast<int>(number.size())).first->second;
        }
        if (static_cast<int>(number.size()) == parts) {
            break;
        }
        parts = static_cast<int>(number.size());
        for (int s = 0; s < n; ++s) {
            key[s] = {part[s]};
            for (const machine_entry& e : states[s].by_byte) {
                key[s].push_back(e.out == YY_STEP_STOP ? -1 : part[e.next]);
            }
        }
    }
    std::vector<int> first(parts, -1);  // a state of each part
    for (int s = n - 1; s >= 0; --s) {
        first[part[s]] = s;
    }
    // Classes: bytes whose entries agree in every part. NUL stops everywhere, so the bytes
    // that stop everywhere fall in its class 0. The bytes of most text are numbered first,
    // so that the entries most steps read share a few cache lines of each row.
    machine_tables t;
    t.n_states = parts;
    std::map<std::vector<int>, int> classes;
    std::vector<int> rep;  // a byte of each class
    std::vector<int> order = {0};
    for (const char* c = COMMON_BYTES; *c != '\0'; ++c) {
        order.push_back(static_cast<unsigned char>(*c));
    }
    for (int b = 1; b < 256; ++b) {
        if (std::find(order.begin(), order.end(), b) == order.end()) {
            order.push_back(b);
        }
    }
    for (int b : order) {
        std::vector<int> column;
        for (int p = 0; p < parts; ++p) {
            const machine_entry& e = states[first[p]].by_byte[b];
            column.push_back(e.out);
            column.push_back(e.out == YY_STEP_STOP ? -1 : part[e.next]);
        }
        auto [it, added] = classes.try_emplace(column, static_cast<int>(classes.size()));
        if (added) {
            rep.push_back(b);
        }
        t.ec[b] = static_cast<uint8_t>(it->second);
    }
    // Rows are padded to whole cache lines (16 entries), so that the common bytes' entries
    // of a row lie in its first line.
    t.n_classes = (static_cast<int>(classes.size()) + 15) / 16 * 16;
    if (parts * t.n_classes > 0xFFFF) {
        fprintf(stderr, "gen_automaton: stepping machine too large for its tables\n");
        exit(1);
    }
    for (int p = 0; p < parts; ++p) {
        const machine_state& st = states[first[p]];
        t.depth.push_back(static_cast<int8_t>(st.prefix.size()));
        t.quote.push_back(static_cast<uint8_t>(st.quote));
        for (int c = 0; c < t.n_classes; ++c) {
            const machine_entry& e =
                c < static_cast<int>(rep.size()) ? st.by_byte[rep[c]] : STEP_STOP;
            int to = e.out == YY_STEP_STOP ? p : part[e.next];
            t.steps.push_back(
                {static_cast<uint16_t>(to * t.n_classes), static_cast<uint16_t>(e.out)});
        }
    }
    return t;
}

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

// Whether byte b is a token alone that writes itself in every mode and changes nothing.
bool copies_itself(int b) {
    int state = step(YY_START, b);
    if (b == 0 || !yy_final[state] || yy_accept[state] == 0 || has_context(state)) {
        return false;
    }
    for (int m = 0; m < YY_N_MODES; ++m) {
        action_result r = run_token(yy_accept[state], std::string(1, static_cast<char>(b)), m);
        if (r.changed || r.out != std::string(1, static_cast<char>(b))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    yy_build_automaton(yy_rule_table(), YY_N_RULES);
    std::vector<int> depth = state_depths();
    uint8_t copy[256];
    for (int b = 0; b < 256; ++b) {
        copy[b] = copies_itself(b);
    }
    FILE* out = stdout;
    yyout = nullptr;
    int classes[YY_N_MODES];

    printf("// Generated from the rule table by gen_automaton at build time; do not edit.\n");
    printf("constexpr int yy_pre_n_classes = %d;\n", yy_n_classes);
    printf("constexpr int yy_pre_n_states = %d;\n", yy_n_states);
    print_values("uint8_t", "yy_pre_ec", yy_ec, 256);
    print_values("int16_t", "yy_pre_nxt", yy_nxt, yy_n_states * yy_n_classes);
    print_values("int16_t", "yy_pre_accept", yy_accept, yy_n_states);
    print_values("uint8_t", "yy_pre_final", yy_final, yy_n_states);
    print_values("uint8_t", "yy_pre_copy", copy, 256);
    for (int m = 0; m < YY_N_MODES; ++m) {
        machine made = build_machine(depth, m);
        machine_tables tables = merge_machine(made.states);
        const std::vector<yy_template>& emit = made.templates;
        printf("// The stepping machine of mode %d: %d states, %d classes, %zu templates.\n", m,
               tables.n_states, tables.n_classes, emit.size());
        std::string name = "yy_pre_step" + std::to_string(m);
        print_values("uint8_t", (name + "_ec").c_str(), tables.ec, 256);
        printf("alignas(64) static const yy_step %s_steps[%zu] = {", name.c_str(),
               tables.steps.size());
        for (size_t i = 0; i < tables.steps.size(); ++i) {
            printf("%s{%d, %d},", i % 8 == 0 ? "\n    " : " ", tables.steps[i].next,
                   tables.steps[i].out);
        }
        printf("\n};\n");
        print_values("int8_t", (name + "_depth").c_str(), tables.depth.data(), tables.depth.size());
        print_values("uint8_t", (name + "_quote").c_str(), tables.quote.data(),
                     tables.quote.size());
        printf("static const yy_template %s_emit[%zu] = ", name.c_str(), emit.size());
        print_templates(emit.data(), emit.size());
        printf(";\n");
        classes[m] = tables.n_classes;
    }
    printf("static const yy_step_machine yy_pre_steps[%d] = {\n", YY_N_MODES);
    for (int m = 0; m < YY_N_MODES; ++m) {
        printf("    {%d, yy_pre_step%d_ec, yy_pre_step%d_steps, yy_pre_step%d_depth,"
               " yy_pre_step%d_quote, yy_pre_step%d_emit, yy_pre_copy},\n",
               classes[m], m, m, m, m, m);
    }
    printf("};\n");
    return ferror(out) ? 1 : 0;
}
