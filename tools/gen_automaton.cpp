// Builds the automaton and its output templates from the rule table, printed as C++ data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <algorithm>
#include <string>
#include <vector>

#include "convert.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"

namespace {

constexpr int MAX_TOKEN = 6;  // longer than any token of fixed length

// What a token that ends in one state, or a byte alone, writes in one mode: the same bytes
// for every string there, or nothing fixed, and the action writes it; see note [precomputed
// output] in scanner.h.
struct yy_template {
    bool fixed;       // false: the rule's action writes the token
    std::string out;  // what it writes, when fixed
};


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

// Every string that ends in each accepting state, found by walking all bytes from the start.
void collect(int state, std::string& s, const std::vector<int>& depth,
             std::vector<std::vector<std::string>>& ending) {
    for (int b = 0; b < 256; ++b) {
        int to = step(state, b);
        if (to == YY_DEAD || depth[to] < 0) {
            continue;
        }
        s.push_back(static_cast<char>(b));
        if (yy_accept[to] != 0) {
            ending[to].push_back(s);
        }
        if (s.size() < MAX_TOKEN) {
            collect(to, s, depth, ending);
        }
        s.pop_back();
    }
}

// The template of one state in one mode: fixed when all its strings write the same bytes
// and change no state; a rule with trailing context writes for the string without it.
yy_template state_template(int state, int mode, const std::vector<std::string>& strings) {
    if (strings.empty()) {
        return {false, ""};
    }
    std::string first;
    for (size_t i = 0; i < strings.size(); ++i) {
        action_result r = run_token(yy_accept[state], strings[i], mode);
        if (r.changed || (i > 0 && r.out != first)) {
            return {false, ""};
        }
        first = r.out;
    }
    return {true, first};
}

// A byte alone, where no following byte extends it: its own action's bytes, unless the
// action changes the conversion state.
yy_template byte_template(int b, int mode) {
    int state = step(YY_START, b);
    if (b == 0 || yy_accept[state] == 0) {
        return {false, ""};  // NUL may end the buffer: the match loop decides
    }
    action_result r = run_token(yy_accept[state], std::string(1, static_cast<char>(b)), mode);
    return {!r.changed, r.out};
}

// note [stepping without back-up]
// yy_step lets the match loop write tokens while it reads each byte once. Entry (s, c) says
// what a byte of class c does after the bytes of the current token have led to state s: go
// on to the next state, or end the token at s (write its template) and start the next one
// with this byte. A final state with one byte of trailing context is folded in the same
// way: "S" before a space ends the token "S" with the template of the two-byte match. Where
// the longest match is not settled by the next byte alone (a NUL, which may end the buffer;
// a state that accepts nothing, where the match would back up; the span; a trailing
// context that is not final) the entry stops the loop, and the full match loop takes the
// token from its start, which lies depth[s] bytes back.
uint32_t step_entry(int next, int emit, bool by_byte) {
    uint32_t off = static_cast<uint32_t>(next * yy_n_classes);
    if (off > 0xFFFF || emit + 256 >= YY_EMIT_STOP) {
        fprintf(stderr, "gen_automaton: automaton too large for yy_step\n");
        exit(1);
    }
    return off | static_cast<uint32_t>(emit) << YY_STEP_INDEX_SHIFT | (by_byte ? YY_STEP_BYTE : 0);
}

bool has_context(int state) {
    return (yy_rule_table()[yy_accept[state] - 1].flags & YY_CONTEXT) != 0;
}

// Starting a token with class c: its first state, or a stop where only the full loop copes.
uint32_t start_entry(int c, const std::vector<int>& depth, int emit, bool by_byte) {
    int first = yy_nxt[YY_START * yy_n_classes + c];
    if (c == 0 || depth[first] != 1) {
        return YY_STEP_STOP;
    }
    return step_entry(first, emit, by_byte);
}

// note [templates keyed by a byte]
// Some states write a letter that the state alone does not tell: "*d" and "*p" reach one
// state, as do "o\" and "e\". Their rule's action then writes a function of one byte of
// the token, the last ("*" and the letter) or, in a final two-byte token, the first ("o\").
// Such a rule gets a block of 256 templates, one per byte, and the step that knows that
// byte as the previous one picks the template: the step after the token for the last, the
// step into the final state for the first, which then goes straight on to the next token.
enum key_kind { KEY_NONE, KEY_LAST, KEY_FIRST };

struct keyed_block {
    std::string out[YY_N_MODES][256];  // what the token with this byte writes
    bool seen[256] = {};               // bytes some token of the rule has there
    bool valid = true;                 // no two tokens with one byte write differently
    int base = -1;                     // first template index, once placed
};

struct keyed_states {
    std::vector<key_kind> key;                        // by state
    std::map<std::pair<int, int>, keyed_block> block;  // by rule and key kind
    int base_of(int state) const {
        return block.at({yy_accept[state], key[state]}).base;
    }
};

// Whether every string of the state writes, in every mode, what one byte decides.
bool keyed_by(int state, key_kind key, const std::vector<std::string>& strings,
              keyed_block& into) {
    keyed_block mine;
    for (int m = 0; m < YY_N_MODES; ++m) {
        for (const std::string& str : strings) {
            action_result r = run_token(yy_accept[state], str, m);
            int k = static_cast<unsigned char>(key == KEY_LAST ? str.back() : str.front());
            if (r.changed || (mine.seen[k] && mine.out[m][k] != r.out)) {
                return false;
            }
            mine.out[m][k] = r.out;
            mine.seen[k] = true;
        }
        std::fill(mine.seen, mine.seen + 256, false);
    }
    for (const std::string& str : strings) {
        int k = static_cast<unsigned char>(key == KEY_LAST ? str.back() : str.front());
        for (int m = 0; m < YY_N_MODES; ++m) {
            if (into.seen[k] && into.out[m][k] != mine.out[m][k]) {
                into.valid = false;
            }
            into.out[m][k] = mine.out[m][k];
        }
        into.seen[k] = true;
    }
    return true;
}

keyed_states find_keyed(const std::vector<std::vector<std::string>>& ending,
                        const std::vector<yy_template> (&states)[YY_N_MODES],
                        const std::vector<int>& depth) {
    keyed_states ks;
    ks.key.assign(yy_n_states, KEY_NONE);
    // Greek text is what most input is; a state that Greek mode writes from its template
    // alone keeps it, and the few blocks there is room for go to the others.
    for (int st = YY_START; st < yy_n_states; ++st) {
        if (states[0][st].fixed || depth[st] < 2 || ending[st].empty() ||
            has_context(st)) {
            continue;
        }
        for (key_kind key : {KEY_LAST, KEY_FIRST}) {
            if (key == KEY_FIRST && !(yy_final[st] && depth[st] == 2)) {
                continue;
            }
            auto found = ks.block.find({yy_accept[st], key});
            keyed_block candidate = found == ks.block.end() ? keyed_block{} : found->second;
            if (keyed_by(st, key, ending[st], candidate)) {
                ks.block[{yy_accept[st], key}] = candidate;
                ks.key[st] = key;
                break;
            }
        }
    }
    int next = yy_n_states + 256;  // after the states' templates and the one-byte tokens'
    for (auto& [rule_key, b] : ks.block) {
        if (b.valid && next + 256 < YY_EMIT_STOP) {
            b.base = next;
            next += 256;
        }
    }
    for (int st = 0; st < yy_n_states; ++st) {
        if (ks.key[st] != KEY_NONE && ks.base_of(st) < 0) {
            ks.key[st] = KEY_NONE;
        }
    }
    return ks;
}

uint32_t step_for(int s, int c, const std::vector<int>& depth, const keyed_states& ks) {
    if (c == 0 || depth[s] < 0 || s == YY_DEAD || s == YY_EOB_STATE) {
        return YY_STEP_STOP;
    }
    if (s == YY_START) {
        return start_entry(c, depth, 0, false);
    }
    int to = yy_nxt[s * yy_n_classes + c];
    if (to != YY_DEAD && yy_final[to] && has_context(to) && depth[to] == depth[s] + 1) {
        return start_entry(c, depth, to, false);  // the context byte starts the next token
    }
    if (to != YY_DEAD && ks.key[to] == KEY_FIRST && depth[to] == depth[s] + 1) {
        return step_entry(YY_START, ks.base_of(to), true);  // see note [templates keyed by a byte]
    }
    if (to != YY_DEAD) {
        return depth[to] == depth[s] + 1 ? step_entry(to, 0, false) : YY_STEP_STOP;
    }
    if (yy_accept[s] == 0 || has_context(s)) {
        return YY_STEP_STOP;
    }
    if (depth[s] == 1) {
        return start_entry(c, depth, yy_n_states, true);
    }
    if (ks.key[s] == KEY_LAST) {
        return start_entry(c, depth, ks.base_of(s), true);
    }
    return start_entry(c, depth, s, false);
}

// One template as the match loop stores it: slow unless fixed and short enough.
yy_emit emit_of(bool fixed, const std::string& out) {
    yy_emit e = {{}, 0, 1};
    if (fixed && out.size() <= sizeof e.bytes) {
        e = {{}, static_cast<uint8_t>(out.size()), 0};
        memcpy(e.bytes, out.data(), out.size());
    }
    return e;
}

// The templates yy_step names: the states' own, then one per byte for one-byte tokens, then
// the keyed blocks. Entry 0 (the dead state's) writes nothing and serves the steps that
// write nothing.
std::vector<yy_emit> emit_row(int mode, const std::vector<yy_template>& states,
                              const std::vector<yy_template>& bytes, const keyed_states& ks) {
    std::vector<yy_emit> row;
    for (const yy_template& t : states) {
        row.push_back(emit_of(t.fixed, t.out));
    }
    row[YY_DEAD] = {{}, 0, 0};
    for (const yy_template& t : bytes) {
        row.push_back(emit_of(t.fixed, t.out));
    }
    row.resize(YY_MAX_EMITS, yy_emit{{}, 0, 1});
    for (const auto& [rule_key, b] : ks.block) {
        for (int k = 0; k < 256 && b.base >= 0; ++k) {
            if (b.seen[k]) {
                row[b.base + k] = emit_of(true, b.out[mode][k]);
            }
        }
    }
    row[YY_EMIT_STOP] = {{}, 0, 1};
    return row;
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

}  // namespace

int main() {
    yy_build_automaton(yy_rule_table(), YY_N_RULES);
    std::vector<std::vector<std::string>> ending(yy_n_states);
    std::string s;
    std::vector<int> depth = state_depths();
    collect(YY_START, s, depth, ending);
    std::vector<yy_template> states[YY_N_MODES];
    std::vector<yy_template> bytes[YY_N_MODES];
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
    keyed_states ks = find_keyed(ending, states, depth);
    std::vector<uint32_t> steps;
    for (int st = 0; st < yy_n_states; ++st) {
        for (int c = 0; c < yy_n_classes; ++c) {
            steps.push_back(step_for(st, c, depth, ks));
        }
    }
    std::vector<yy_emit> emits[YY_N_MODES];
    for (int m = 0; m < YY_N_MODES; ++m) {
        emits[m] = emit_row(m, states[m], bytes[m], ks);
    }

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
    printf("static const uint32_t yy_pre_step[%zu] = {", steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        printf("%s0x%x,", i % 8 == 0 ? "\n    " : " ", steps[i]);
    }
    printf("\n};\n");
    for (int i = 0; i < yy_n_states; ++i) {
        wide[i] = static_cast<int16_t>(depth[i]);
    }
    print_values("int8_t", "yy_pre_depth", wide, yy_n_states);
    printf("static const yy_emit yy_pre_emit[%d][%zu] = {\n", YY_N_MODES, emits[0].size());
    for (const std::vector<yy_emit>& row : emits) {
        printf("  {\n");
        for (const yy_emit& e : row) {
            printf("    {");
            print_bytes(e.bytes, 6);
            printf(", %d, %d},\n", e.len, e.slow);
        }
        printf("  },\n");
    }
    printf("};\n");
    return ferror(out) ? 1 : 0;
}
