// Build time: the automaton and the stepping machines made from a rule table, and a matcher.
#include "automaton.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "convert.h"
#include "derivation.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"

int yy_n_classes = 0;
int yy_n_states = 0;
uint8_t yy_ec[256];
int16_t yy_nxt[YY_MAX_STATES * YY_MAX_CLASSES];
int16_t yy_accept[YY_MAX_STATES];
uint8_t yy_final[YY_MAX_STATES];
const yy_rule* yy_rules = nullptr;
yy_writer yy_tool;

void yy_build_error(const char* msg) {
    fprintf(stderr, "tessarix: rule table: %s\n", msg);
    exit(1);
}

// note [building the automaton]
// Every row accepts a set of strings. A string is a chain of positions, each a group of
// bytes; only the span has a position that may repeat (its middle). An item is a place in
// one chain: "k positions of string s matched". A state of the automaton is the set of items
// that the bytes read so far can reach, built by subsets from the start set (every string
// at k = 0); it accepts the lowest rule among its completed strings. Two bytes that belong
// to exactly the same groups can never be told apart, so the groups are refined into
// classes first and the states are built over classes, one representative byte each. The
// NUL byte gets class 0 of its own because it also marks the end of the buffer; a NUL of
// the data behaves like the other bytes of its groups, which form class 1.

struct yy_group {
    uint64_t bits[4];  // bit b set when byte b belongs
};

struct yy_position {
    yy_group bytes;  // bytes accepted here
    bool repeat;     // zero or more of them (the span's middle)
};

struct yy_chain {
    int rule;   // rule number of the row
    int first;  // index of its first position
    int len;    // number of positions
};

static bool in_group(const yy_group& g, int b) { return (g.bits[b >> 6] >> (b & 63)) & 1; }

static void add_byte(yy_group& g, int b) { g.bits[b >> 6] |= uint64_t{1} << (b & 63); }

const char* yy_position_bytes(const char* p, bool fold, bool in[256]) {
    std::fill(in, in + 256, false);
    if (*p != '[') {
        in[static_cast<unsigned char>(*p++)] = true;
    } else {
        bool complement = *++p == '^';
        p += complement;
        for (; *p != ']'; ++p) {
            assert(*p != '\0');
            int lo = static_cast<unsigned char>(*p);
            int hi = lo;
            if (p[1] == '-' && p[2] != ']') {
                hi = static_cast<unsigned char>(p[2]);
                p += 2;
            }
            std::fill(in + lo, in + hi + 1, true);
        }
        ++p;
        for (int b = 0; b < 256; ++b) {
            in[b] = in[b] != complement;
        }
    }
    for (int b = 'A'; fold && b <= 'Z'; ++b) {
        in[b] = in[b | 0x20] = in[b] || in[b | 0x20];
    }
    return p;
}

struct yy_nfa {
    std::vector<yy_position> positions;  // all chains, back to back
    std::vector<yy_chain> chains;        // one per accepted string
    std::vector<int> item_chain;         // item id to its chain
    std::vector<int> item_k;             // item id to positions matched
};

static void add_chain(yy_nfa& nfa, int rule, const yy_position* p, int n) {
    nfa.chains.push_back({rule, static_cast<int>(nfa.positions.size()), n});
    nfa.positions.insert(nfa.positions.end(), p, p + n);
}

static void add_string(yy_nfa& nfa, int rule, const char* s, bool fold) {
    yy_position p[16];
    int n = 0;
    while (*s != '\0') {
        assert(n < 16);
        p[n] = yy_position{};
        bool in[256];
        s = yy_position_bytes(s, fold, in);
        for (int b = 0; b < 256; ++b) {
            if (in[b]) {
                add_byte(p[n].bytes, b);
            }
        }
        ++n;
    }
    add_chain(nfa, rule, p, n);
}

static void add_row(yy_nfa& nfa, const yy_rule& row) {
    yy_position p[3] = {};
    if (row.flags & YY_ANY) {
        p[0].bytes = yy_group{{~0ULL, ~0ULL, ~0ULL, ~0ULL}};
        add_chain(nfa, row.no, p, 1);
    } else if (row.flags & YY_SPAN) {
        int open = static_cast<unsigned char>(row.strings[0][0]);
        int close = static_cast<unsigned char>(row.strings[0][1]);
        add_byte(p[0].bytes, open);
        p[1].bytes = yy_group{{~0ULL, ~0ULL, ~0ULL, ~0ULL}};
        p[1].bytes.bits[open >> 6] &= ~(uint64_t{1} << (open & 63));
        p[1].bytes.bits[close >> 6] &= ~(uint64_t{1} << (close & 63));
        p[1].repeat = true;
        add_byte(p[2].bytes, close);
        add_chain(nfa, row.no, p, 3);
    } else {
        for (const char* s : row.strings) {
            if (s != nullptr) {
                add_string(nfa, row.no, s, row.flags & YY_FOLD);
            }
        }
    }
}

// Bytes that lie in exactly the same positions form one class. Fills yy_ec and returns
// one representative byte per class.
static std::vector<int> build_classes(const yy_nfa& nfa) {
    const size_t words = (nfa.positions.size() + 63) / 64;
    std::vector<uint64_t> member(256 * words);  // byte b's positions at [b * words, ...)
    for (size_t p = 0; p < nfa.positions.size(); ++p) {
        for (int w = 0; w < 4; ++w) {
            for (uint64_t m = nfa.positions[p].bytes.bits[w]; m != 0; m &= m - 1) {
                int b = 64 * w + __builtin_ctzll(m);
                member[b * words + p / 64] |= uint64_t{1} << (p % 64);
            }
        }
    }
    auto same = [&](int x, int y) {
        return std::equal(&member[x * words], &member[x * words] + words, &member[y * words]);
    };
    // Class 0 is NUL alone; class 1 holds the bytes that behave like NUL, so that NUL itself
    // is the representative of class 1 too; the others are numbered in byte order.
    std::vector<int> rep = {0, 0};
    yy_ec[0] = 0;
    for (int b = 1; b < 256; ++b) {
        int c = same(b, 0) ? 1 : 0;
        for (size_t k = 2; c == 0 && k < rep.size(); ++k) {
            c = same(b, rep[k]) ? static_cast<int>(k) : 0;
        }
        if (c == 0) {
            c = static_cast<int>(rep.size());
            rep.push_back(b);
        }
        yy_ec[b] = static_cast<uint8_t>(c);
    }
    if (rep.size() > YY_MAX_CLASSES) {
        yy_build_error("too many byte classes");
    }
    return rep;
}

// Item sets of the states found so far, back to back, with an open hash index over them.
struct yy_state_set {
    std::vector<int> items;      // all states' items
    std::vector<int> begin;      // state s holds items[begin[s] .. begin[s + 1])
    std::vector<int16_t> index;  // hash slot to state, -1 when free; a power of two long
};

static uint32_t hash_items(const int* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ static_cast<uint32_t>(p[i])) * 16777619u;
    }
    return h;
}

static void add_state(yy_state_set& set, const std::vector<int>& items) {
    set.items.insert(set.items.end(), items.begin(), items.end());
    set.begin.push_back(static_cast<int>(set.items.size()));
}

// The state holding exactly these items, added when new.
static int find_state(yy_state_set& set, const std::vector<int>& items) {
    size_t mask = set.index.size() - 1;
    for (size_t h = hash_items(items.data(), items.size()) & mask;; h = (h + 1) & mask) {
        int s = set.index[h];
        if (s < 0) {
            s = static_cast<int>(set.begin.size()) - 1;
            if (s >= YY_MAX_STATES) {
                yy_build_error("too many states");
            }
            add_state(set, items);
            set.index[h] = static_cast<int16_t>(s);
            return s;
        }
        const int* p = &set.items[set.begin[s]];
        size_t n = set.begin[s + 1] - set.begin[s];
        if (n == items.size() && std::equal(p, p + n, items.begin())) {
            return s;
        }
    }
}

// Adds the items that a repeatable position lets through without a byte, keeping the
// list sorted and free of repeats.
static void close_items(const yy_nfa& nfa, std::vector<int>& items) {
    bool grew = false;
    for (size_t i = 0; i < items.size(); ++i) {
        int id = items[i];
        const yy_chain& ch = nfa.chains[nfa.item_chain[id]];
        int k = nfa.item_k[id];
        if (k < ch.len && nfa.positions[ch.first + k].repeat) {
            items.push_back(id + 1);
            grew = true;
        }
    }
    if (grew) {
        std::sort(items.begin(), items.end());
        items.erase(std::unique(items.begin(), items.end()), items.end());
    }
}

static int accepting_rule(const yy_nfa& nfa, const int* items, const int* end) {
    int rule = 0;
    for (; items != end; ++items) {
        const yy_chain& ch = nfa.chains[nfa.item_chain[*items]];
        if (nfa.item_k[*items] == ch.len && (rule == 0 || ch.rule < rule)) {
            rule = ch.rule;
        }
    }
    return rule;
}

// One row of yy_nxt: the successor item sets of state s for every class at once.
static void build_row(const yy_nfa& nfa, const std::vector<uint64_t>& class_mask, int nc,
                      yy_state_set& set, int s, std::vector<int>* next) {
    for (int c = 1; c < nc; ++c) {
        next[c].clear();
    }
    for (int i = set.begin[s]; i < set.begin[s + 1]; ++i) {
        int id = set.items[i];
        const yy_chain& ch = nfa.chains[nfa.item_chain[id]];
        int k = nfa.item_k[id];
        if (k == ch.len) {
            continue;
        }
        int to = nfa.positions[ch.first + k].repeat ? id : id + 1;
        for (uint64_t m = class_mask[ch.first + k]; m != 0; m &= m - 1) {
            next[__builtin_ctzll(m)].push_back(to);
        }
    }
    bool final = true;
    for (int c = 1; c < nc; ++c) {
        int to = YY_DEAD;
        if (!next[c].empty()) {
            close_items(nfa, next[c]);
            to = find_state(set, next[c]);
            final = false;
        }
        yy_nxt[s * nc + c] = static_cast<int16_t>(to);
    }
    yy_nxt[s * nc] = YY_EOB_STATE;
    const int* items = set.items.data();
    yy_accept[s] =
        static_cast<int16_t>(accepting_rule(nfa, items + set.begin[s], items + set.begin[s + 1]));
    yy_final[s] = final;
}

void yy_build_automaton(const yy_rule* rows, int n) {
    yy_nfa nfa;
    for (int i = 0; i < n; ++i) {
        add_row(nfa, rows[i]);
    }
    std::vector<int> start;
    for (int c = 0; c < static_cast<int>(nfa.chains.size()); ++c) {
        start.push_back(static_cast<int>(nfa.item_k.size()));
        for (int k = 0; k <= nfa.chains[c].len; ++k) {
            nfa.item_chain.push_back(c);
            nfa.item_k.push_back(k);
        }
    }
    close_items(nfa, start);
    std::vector<int> rep = build_classes(nfa);
    const int nc = static_cast<int>(rep.size());

    // The classes each position accepts, so that one pass over a state's items gives its
    // successors for all classes.
    std::vector<uint64_t> class_mask(nfa.positions.size());
    for (size_t p = 0; p < nfa.positions.size(); ++p) {
        for (int c = 1; c < nc; ++c) {
            class_mask[p] |= uint64_t{in_group(nfa.positions[p].bytes, rep[c])} << c;
        }
    }
    yy_state_set set;
    set.begin = {0};
    set.index.assign(2 * YY_MAX_STATES, -1);
    add_state(set, {});  // dead
    add_state(set, {});  // end of buffer
    find_state(set, start);
    std::vector<int> next[YY_MAX_CLASSES];
    for (int s = YY_START; s < static_cast<int>(set.begin.size()) - 1; ++s) {
        build_row(nfa, class_mask, nc, set, s, next);
    }
    std::fill(yy_nxt, yy_nxt + 2 * nc, YY_DEAD);
    yy_accept[YY_DEAD] = 0;
    yy_accept[YY_EOB_STATE] = YY_END_OF_BUFFER;  // never entered: the match loop handles NUL
    yy_final[YY_DEAD] = yy_final[YY_EOB_STATE] = 1;
    yy_n_classes = nc;
    yy_n_states = static_cast<int>(set.begin.size()) - 1;
    yy_rules = rows;
}

void yy_load_automaton() {
    if (yy_rules != yy_rule_table()) {
        yy_build_automaton(yy_rule_table(), YY_N_RULES);
    }
}

std::vector<uint32_t> yy_match_table() {
    const int nc = yy_n_classes;
    std::vector<uint32_t> match(static_cast<size_t>(yy_n_states) * nc);
    for (int s = 0; s < yy_n_states; ++s) {
        for (int c = 0; c < nc; ++c) {
            int to = yy_nxt[s * nc + (c == 0 ? 1 : c)];  // a NUL is a byte of the data
            match[static_cast<size_t>(s) * nc + c] =
                yy_match_entry(to, nc, yy_accept[to] != 0, yy_final[to] != 0);
        }
    }
    return match;
}

const yy_automaton& yy_built_automaton() {
    // Stepping machines belong to one automaton: a fresh one runs every action.
    static const yy_step_machine stop[YY_N_MODES] = {yy_stop_machine, yy_stop_machine,
                                                     yy_stop_machine, yy_stop_machine};
    static std::vector<uint32_t> match;
    static yy_automaton built;
    match = yy_match_table();
    built = {yy_n_classes, yy_n_states,  yy_ec, yy_nxt,  yy_accept,
             yy_final,     match.data(), stop,  yy_rules};
    return built;
}

int yy_match(const char* s, int n, int* rule) {
    return yy_match_string(yy_built_automaton(), s, static_cast<size_t>(n), rule);
}

namespace {

constexpr int MAX_TOKEN = 6;  // longer than any token of fixed length

// What running one token's action wrote, and how it changed the conversion state.
struct action_result {
    std::string out;
    bool changed;     // the conversion state changed
    bool rest_kept;   // nothing changed but, perhaps, whether the mode's double quotation is open
    int quote_after;  // whether it is open afterwards
};

// Runs the action of `rule` on `match` in `mode`, with the mode's double quotation open when
// quote is 1, as the engine would: a rule with trailing context sees its token without the
// context byte. Whether the action changed the conversion state is found by comparing the
// state before with the state after; see note [the conversion state] in convert.h.
action_result run_token(int rule, const std::string& match, int mode, int quote = 0) {
    const yy_rule& row = yy_rule_table()[rule - 1];
    std::string_view text(match);
    text.remove_suffix((row.flags & YY_CONTEXT) ? 1 : 0);
    token_run run = yy_run_row(row, text, mode_start(mode, quote != 0));
    action_result r = {run.out, false, same_but_quotation(run.before, run.after), 0};
    r.quote_after = run.after.quote_state[run.before.doubleq_style];
    r.changed = !r.rest_kept || r.quote_after != quote;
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
// - the byte ends the token before it but cannot start one the machine reads (a byte past
//   ASCII, most control bytes): write the token's template and stop before the byte, in the
//   start state, so that a copy run or the full match loop goes on from the byte;
// - otherwise the entry stops the loop, and the full match loop takes the token from its
//   start, depth bytes back: a NUL, which may end the buffer; a prefix that accepts nothing,
//   where the match would back up; the span; a trailing context that is not final; a token
//   without a template in the mode (its action changes the conversion state or writes more
//   than six bytes); bytes past ASCII and most control bytes, which would each need a class
//   of their own.
// Built over single bytes from the tokens themselves, the machine needs no more than the
// byte to pick its entry: "*d" and "*p", or "o\" and "e\", are different prefixes. Prefixes
// that behave alike on every byte are then merged ("a)" and "A)" in Greek, not in Latin),
// and bytes alike in every state share a class. A stop's template carries YY_TEMPLATE_SLOW;
// a stop that writes nothing leads back to its own state, so that the loop ends in the
// state whose token it has to hand back.

struct machine_entry {
    int out;   // template number; YY_STEP_NOTHING or YY_STEP_STOP included
    int next;  // state number
};

constexpr machine_entry STEP_STOP = {YY_STEP_STOP, 0};

enum { NO_SPAN, IN_SPAN, IN_SPAN_BACKSLASH };  // where a state stands in a verbatim span

struct machine_state {
    std::string prefix;  // the unfinished token; empty in a span
    int quote;           // 1 when the mode's double quotation is open before it
    int dfa;             // the automaton's state after it; unused in a span
    int span;            // NO_SPAN, or inside one (just after a backslash)
    machine_entry by_byte[256];
};

// One mode's machine while it is made: its states by prefix and quotation, and the
// templates they write. State 0 starts a token outside a quotation, state 1 inside one.
struct machine {
    int mode;
    const std::vector<int>* depth;  // of the automaton's states, from state_depths()
    std::vector<machine_state> states;
    std::map<std::tuple<std::string, int, int>, int> state_of_prefix;  // prefix, quote, span
    std::vector<yy_template> templates;  // YY_STEP_NOTHING and YY_STEP_STOP first
    const yy_rule* span_row;             // the span rule, null when the table has none
};

// Bytes the stepping machine reads itself.
bool stepped_byte(int b) { return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b < 0x7F); }

int state_of(machine& m, const std::string& prefix, int quote, int dfa, int span = NO_SPAN) {
    auto [it, added] =
        m.state_of_prefix.try_emplace({prefix, quote, span}, static_cast<int>(m.states.size()));
    if (added) {
        m.states.push_back({prefix, quote, dfa, span, {}});
    }
    return it->second;
}

// The number of the template that writes bytes, added when new.
int template_number(machine& m, const std::string& bytes) {
    yy_template t = pack(true, bytes);
    auto found = std::find(m.templates.begin(), m.templates.end(), t);
    if (found == m.templates.end()) {
        m.templates.push_back(t);
        found = m.templates.end() - 1;
    }
    return static_cast<int>(found - m.templates.begin());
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
    machine_entry e = entry(m, {"", quote, YY_START, NO_SPAN, {}}, b);
    if (e.out == YY_STEP_STOP || e.out == YY_STEP_NOTHING) {
        return e;
    }
    return {YY_STEP_NOTHING,
            state_of(m, std::string(1, static_cast<char>(b)), quote, step(YY_START, b))};
}

// Template t's bytes with the stop mark: written, then the loop stops.
int stop_after(machine& m, int t) {
    yy_template v = m.templates[t] | uint64_t{YY_TEMPLATE_SLOW} << YY_TEMPLATE_LEN_SHIFT;
    auto found = std::find(m.templates.begin(), m.templates.end(), v);
    if (found == m.templates.end()) {
        m.templates.push_back(v);
        found = m.templates.end() - 1;
    }
    return static_cast<int>(found - m.templates.begin());
}

// The step that writes token and starts the next one with b; where the machine cannot
// start a token with b, it writes the token and stops before b in the start state.
machine_entry ends(machine& m, const std::string& token, int quote, int b) {
    auto [t, after] = template_of(m, token, quote);
    if (t == YY_STEP_STOP) {
        return STEP_STOP;
    }
    machine_entry next = start_with(m, b, after);
    if (next.out == YY_STEP_STOP) {
        return {stop_after(m, t), after};
    }
    return {t, next.next};
}

// note [spans in the stepping machine]
// A verbatim span writes its bytes as they stand, so the machine copies them one by one as
// it reads them, before it knows that the span closes: a "{" that a second "{" or the end
// of the input follows is a byte of its own, and the text after it is converted. A stop
// inside a span (a NUL, a "{", "\u", a byte the machine does not read) or a full block
// therefore takes the span's bytes back: each wrote exactly one byte, so the loop moves the
// output back by the bytes read since the "{" and hands the span, from its "{", to the full
// match loop. Which bytes copy themselves is not assumed: the span's own action is run on
// each byte alone, and on each after a backslash, and a byte that writes anything else
// stops the span.

// Whether the span's action writes inner as it stands, in the mode with the quotation as
// given, and changes nothing.
bool span_writes_itself(machine& m, const std::string& inner, int quote) {
    const char* oc = m.span_row->strings[0];
    std::string token = oc[0] + inner + oc[1];
    action_result r = run_token(m.span_row->no, token, m.mode, quote);
    return !r.changed && r.out == inner;
}

// A byte inside a span: copied, the end of the span, or a stop.
machine_entry span_entry(machine& m, const machine_state& from, int b) {
    const int close = static_cast<unsigned char>(m.span_row->strings[0][1]);
    const std::string byte(1, static_cast<char>(b));
    if (b == close) {
        return {YY_STEP_NOTHING, from.quote};  // the brace writes nothing: a start state
    }
    if (b == 0 || !stepped_byte(b) || b == static_cast<unsigned char>(m.span_row->strings[0][0])) {
        return STEP_STOP;
    }
    std::string before = from.span == IN_SPAN_BACKSLASH ? "\\" : "";
    if (!span_writes_itself(m, before + byte, from.quote)) {
        return STEP_STOP;  // "\u", above all
    }
    int next = state_of(m, "", from.quote, YY_DEAD, b == '\\' ? IN_SPAN_BACKSLASH : IN_SPAN);
    return {template_number(m, byte), next};
}

machine_entry entry(machine& m, const machine_state& from, int b) {
    if (from.span != NO_SPAN) {
        return span_entry(m, from, b);
    }
    if (b == 0) {
        return STEP_STOP;  // it may end the buffer: what follows is not known yet
    }
    if (from.prefix.empty() && m.span_row != nullptr &&
        b == static_cast<unsigned char>(m.span_row->strings[0][0]) &&
        span_writes_itself(m, "", from.quote)) {
        return {YY_STEP_NOTHING, state_of(m, "", from.quote, YY_DEAD, IN_SPAN)};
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
        if (!stepped_byte(b)) {
            return STEP_STOP;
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
    machine m = {mode, &depth, {}, {}, {0, YY_NO_TEMPLATE}, nullptr};
    for (int i = 0; i < YY_N_RULES && m.span_row == nullptr; ++i) {
        m.span_row = (yy_rules[i].flags & YY_SPAN) ? &yy_rules[i] : nullptr;
    }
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

using machine_tables = yy_machine_tables;

// Bytes of the unfinished token, or YY_SPAN_DEPTH inside a span, whose length varies.
int state_depth(const machine_state& st) {
    return st.span != NO_SPAN ? YY_SPAN_DEPTH : static_cast<int>(st.prefix.size());
}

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
        key[s].push_back(state_depth(states[s]));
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
        yy_build_error("stepping machine too large for its tables");
    }
    for (int p = 0; p < parts; ++p) {
        const machine_state& st = states[first[p]];
        t.depth.push_back(static_cast<int8_t>(state_depth(st)));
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

yy_machine_tables yy_build_stepping_machine(int mode) {
    std::vector<int> depth = state_depths();
    machine made = build_machine(depth, mode);
    yy_machine_tables t = merge_machine(made.states);
    t.emit = made.templates;
    t.span_open =
        made.span_row != nullptr ? static_cast<unsigned char>(made.span_row->strings[0][0]) : -1;
    return t;
}

void yy_find_copy_bytes(uint8_t copy[256]) {
    for (int b = 0; b < 256; ++b) {
        copy[b] = copies_itself(b);
    }
}
