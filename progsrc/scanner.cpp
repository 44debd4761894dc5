// Scanner engine: one growing input buffer, an automaton built from a rule table, and yylex.
#include "scanner.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output.h"

#ifdef TESSARIX_PREBUILT
#include "automaton.inc"  // yy_pre_*: the rule table's automaton, built at build time
#endif

FILE* yyin = nullptr;    // set by main; standard input when still null at start-up
char* yytext = nullptr;  // set before each action
void (*yy_token_hook)(int rule) = nullptr;  // set by a reader of the tokens, such as the linter
int yyleng = 0;          // set before each action, changed by yy_shorten_token

// The automaton and its stepping machines: written by yy_build_automaton or yy_load_automaton only.
int yy_n_classes = 0;
int yy_n_states = 0;
uint8_t yy_ec[256];
int16_t yy_nxt[YY_MAX_STATES * YY_MAX_CLASSES];
int16_t yy_accept[YY_MAX_STATES];
uint8_t yy_final[YY_MAX_STATES];
// What a fresh build has until given its own: stepping machines of only the two start
// states, which stop at every byte, so that every token runs its action.
static const uint8_t none_by_byte[256] = {};
static const yy_step stop_steps[2] = {{0, YY_STEP_STOP}, {1, YY_STEP_STOP}};
static const int8_t stop_depth[2] = {0, 0};
static const uint8_t stop_quote[2] = {0, 1};
static const yy_template stop_emit[2] = {0, YY_NO_TEMPLATE};
static constexpr yy_step_machine stop_machine = {
    1, none_by_byte, stop_steps, stop_depth, stop_quote, stop_emit, none_by_byte};
yy_step_machine yy_steps[YY_N_MODES] = {stop_machine, stop_machine, stop_machine, stop_machine};

static const yy_rule* yy_table;               // rows the automaton was built from, rule 1 first
static yy_buffer_state** yy_buffer_stack;     // the one-slot table holding the buffer record
static yy_buffer_state* yy_current_buffer;    // the only buffer of the run
static char* yy_c_buf_p;                      // scan position: where the next token starts
static char yy_hold_char;                     // the byte a token's terminating NUL covers
static int yy_init;                           // 1 once yylex has done its start-up
static bool yy_templates_off;                 // set by yy_actions_only: no template is used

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

static bool in_group(const yy_group& g, int b) {
    return (g.bits[b >> 6] >> (b & 63)) & 1;
}

static void add_byte(yy_group& g, int b) {
    g.bits[b >> 6] |= uint64_t{1} << (b & 63);
}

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
        fputs("tessarix: rule table needs too many byte classes\n", stderr);
        abort();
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
                fputs("tessarix: rule table needs too many states\n", stderr);
                abort();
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
    yy_accept[s] = static_cast<int16_t>(
        accepting_rule(nfa, items + set.begin[s], items + set.begin[s + 1]));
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
    yy_table = rows;
    // Stepping machines belong to one automaton: a fresh one runs every action.
    std::fill(std::begin(yy_steps), std::end(yy_steps), stop_machine);
}

int yy_match(const char* s, int n, int* rule) {
    int state = YY_START;
    int len = 0;
    *rule = 0;
    for (int i = 0; i < n;) {
        int c = yy_ec[static_cast<unsigned char>(s[i])];
        int to = yy_nxt[state * yy_n_classes + (c == 0 ? 1 : c)];
        if (to == YY_DEAD) {
            break;
        }
        state = to;
        ++i;
        if (yy_accept[state] != 0) {
            len = i;
            *rule = yy_accept[state];
            if (yy_final[state]) {
                break;
            }
        }
    }
    return len;
}

void yy_load_automaton() {
#ifdef TESSARIX_PREBUILT
    static_assert(yy_pre_n_states <= YY_MAX_STATES && yy_pre_n_classes <= YY_MAX_CLASSES);
    yy_n_classes = yy_pre_n_classes;
    yy_n_states = yy_pre_n_states;
    memcpy(yy_ec, yy_pre_ec, sizeof yy_pre_ec);
    memcpy(yy_nxt, yy_pre_nxt, sizeof yy_pre_nxt);
    memcpy(yy_accept, yy_pre_accept, sizeof yy_pre_accept);
    memcpy(yy_final, yy_pre_final, sizeof yy_pre_final);
    std::copy(std::begin(yy_pre_steps), std::end(yy_pre_steps), yy_steps);
    yy_table = yy_rule_table();
#else
    yy_build_automaton(yy_rule_table(), YY_N_RULES);
#endif
}

// What was converted stays written: on a terminal the lines before the message, as they
// appeared; elsewhere the rest of the block after it, as a stream flushed at exit puts it.
void yy_fatal_error(const char* msg) {
    if (out_to_terminal) {
        out_flush();
    }
    fprintf(stderr, "%s\n", msg);
    out_flush();
    exit(2);
}

static void yy_start_up() {
    yy_init = 1;
    if (yyin == nullptr) {
        yyin = stdin;
    }
    if (yyout == nullptr) {
        yyout = stdout;
    }
    if (yy_table == nullptr) {
        yy_load_automaton();
    }
    yy_buffer_stack = static_cast<yy_buffer_state**>(malloc(sizeof(yy_buffer_state*)));
    if (yy_buffer_stack == nullptr) {
        yy_fatal_error(MSG_STACK_NOMEM);
    }
    yy_buffer_state* b = static_cast<yy_buffer_state*>(malloc(sizeof(yy_buffer_state)));
    if (b == nullptr || (b->yy_ch_buf = static_cast<char*>(malloc(YY_BUF_SIZE + 2))) == nullptr) {
        yy_fatal_error(MSG_BUFFER_NOMEM);
    }
    b->yy_input_file = yyin;
    b->yy_buf_size = YY_BUF_SIZE;
    b->yy_n_chars = 0;
    b->yy_ch_buf[0] = b->yy_ch_buf[1] = '\0';
    b->yy_is_interactive = isatty(fileno(yyin)) > 0;
    b->yy_buffer_status = YY_BUFFER_NEW;
    yy_buffer_stack[0] = yy_current_buffer = b;
    yy_c_buf_p = b->yy_ch_buf;
    yy_hold_char = *yy_c_buf_p;
}

// A terminal is read up to and including a line feed, so that each line is converted as
// soon as it is typed.
static int read_interactive(char* dst, int max) {
    int n = 0;
    int c = 0;
    while (n < max) {
        errno = 0;
        c = getc_unlocked(yyin);
        if (c == EOF) {
            if (ferror(yyin) && errno == EINTR) {
                clearerr(yyin);
                continue;
            }
            break;
        }
        dst[n++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    if (c == EOF && ferror(yyin)) {
        yy_fatal_error(MSG_READ_FAILED);
    }
    return n;
}

static int read_block(char* dst, int max) {
    for (;;) {
        errno = 0;
        size_t n = fread(dst, 1, max, yyin);
        if (n > 0 || !ferror(yyin)) {
            if (n > 0 && ferror(yyin) && errno == EINTR) {
                clearerr(yyin);  // a signal cut the read short; the next one starts afresh
            }
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            yy_fatal_error(MSG_READ_FAILED);
        }
        clearerr(yyin);
    }
}

enum yy_refill { YY_MORE_DATA, YY_LAST_MATCH, YY_END_INPUT };

// Moves the unfinished token [tok, end) to the front, growing the array when it fills it,
// and reads behind it. tok, cp and last move with the bytes.
struct yy_refilled {
    yy_refill outcome;  // what the read gave
    char* tok;          // where the unfinished token now starts
};

static yy_refilled yy_get_next_buffer(char* tok) {
    yy_buffer_state* b = yy_current_buffer;
    char* buf = b->yy_ch_buf;
    int carried = static_cast<int>(buf + b->yy_n_chars - tok);
    if (tok != buf) {
        memmove(buf, tok, carried);
    }
    if (b->yy_buffer_status == YY_BUFFER_NEW) {
        b->yy_buffer_status = YY_BUFFER_NORMAL;
    }
    int got = 0;
    if (b->yy_buffer_status != YY_BUFFER_EOF_PENDING) {
        int room = b->yy_buf_size - carried - 1;
        while (room <= 0) {
            if (b->yy_buf_size >= YY_MAX_BUF_SIZE) {
                yy_fatal_error(MSG_OVERFLOW);
            }
            int size = b->yy_buf_size * 2;
            char* grown = static_cast<char*>(realloc(buf, size + 2));
            if (grown == nullptr) {
                yy_fatal_error(MSG_OVERFLOW);
            }
            buf = b->yy_ch_buf = grown;
            b->yy_buf_size = size;
            room = size - carried - 1;
        }
        int want = std::min(room, YY_READ_SIZE);
        if (b->yy_is_interactive || out_to_terminal) {
            out_flush();  // what was converted so far appears before waiting for more
            fflush(yyout);
        }
        got = b->yy_is_interactive ? read_interactive(buf + carried, want)
                                   : read_block(buf + carried, want);
    }
    b->yy_n_chars = carried + got;
    buf[b->yy_n_chars] = buf[b->yy_n_chars + 1] = '\0';
    if (got > 0) {
        return {YY_MORE_DATA, buf};
    }
    if (carried == 0) {
        b->yy_buffer_status = YY_BUFFER_NEW;
        return {YY_END_INPUT, buf};
    }
    b->yy_buffer_status = YY_BUFFER_EOF_PENDING;
    return {YY_LAST_MATCH, buf};
}

void yyrestart(FILE* input) {
    yyin = input;
    if (!yy_init) {
        return;
    }
    yy_buffer_state* b = yy_current_buffer;
    b->yy_input_file = input;
    b->yy_n_chars = 0;
    b->yy_ch_buf[0] = b->yy_ch_buf[1] = '\0';
    b->yy_is_interactive = isatty(fileno(input)) > 0;
    b->yy_buffer_status = YY_BUFFER_NEW;
    yy_c_buf_p = b->yy_ch_buf;
    yy_hold_char = *yy_c_buf_p;
}

void yy_actions_only(bool on) {
    yy_templates_off = on;
}

void yy_shorten_token(int n) {
    assert(n > 0 && n < yyleng);
    yytext[yyleng] = yy_hold_char;
    yyleng = n;
    yy_hold_char = yytext[n];
    yytext[n] = '\0';
    yy_c_buf_p = yytext + n;
}

static void run_action(int rule) {
    if (rule > YY_N_RULES) {
        yy_fatal_error(MSG_NO_ACTION);
    }
    const yy_rule& row = yy_table[rule - 1];
    if (row.flags & YY_CONTEXT) {
        yy_shorten_token(yyleng - 1);
    }
    if (yy_token_hook != nullptr) {
        yy_token_hook(rule);
    }
    row.action(row.arg);
}

// Matches the longest token from tok, refilling the buffer when the match runs into its
// end; the token's bytes then move to the front of the array. Returns the accepting state,
// 0 at the end of input, with tok and last (just past the token) where the bytes now are.
static int yy_match_token(char*& tok_at, char*& last_at) {
    const int nc = yy_n_classes;
    char* tok = tok_at;
    char* cp = tok;
    char* last = tok;
    int accepting = 0;
    int state = YY_START;
    for (;;) {
        int to = yy_nxt[state * nc + yy_ec[static_cast<unsigned char>(*cp)]];
        if (to == YY_EOB_STATE) {
            char* end = yy_current_buffer->yy_ch_buf + yy_current_buffer->yy_n_chars;
            if (cp < end) {
                to = yy_nxt[state * nc + 1];  // a NUL of the data
            } else if (cp != end) {
                yy_fatal_error(MSG_EOB_MISSED);
            } else {
                ptrdiff_t cp_at = cp - tok;
                ptrdiff_t last_len = last - tok;
                yy_refilled r = yy_get_next_buffer(tok);
                tok = r.tok;
                cp = tok + cp_at;
                last = tok + last_len;
                if (r.outcome == YY_MORE_DATA) {
                    continue;
                }
                break;
            }
        }
        if (to == YY_DEAD) {
            break;
        }
        state = to;
        ++cp;
        if (yy_accept[state] != 0) {
            accepting = state;
            last = cp;
            if (yy_final[state]) {
                break;
            }
        }
    }
    tok_at = tok;
    last_at = last;
    return accepting;
}

// See note [the stepping machine] in the table generator. Reads bytes from p, each once,
// writing each token's template on the step that settles it into the output block, until
// a step stops the loop or the block is full. Returns the start of the first token not
// written; stopped tells which of the two ended the loop.
//
// A step that stops adds YY_TEMPLATE_SLOW to the output position, which takes it past the
// limit and tells it apart from a full block; the loop then needs one comparison per byte
// for both. The byte it stopped at is not taken, and the stop left the state where it was:
// the unfinished token starts its depth back from there. Each step stores eight bytes, so
// the last one may reach into the block's slack.
[[gnu::noinline]] static char* yy_step_tokens(char* p, int mode, bool& stopped) {
    const yy_step_machine m = yy_steps[mode];
    const int quote = yy_quote_open();
    uintptr_t out = reinterpret_cast<uintptr_t>(out_ptr);
    const uintptr_t slow = out + YY_TEMPLATE_SLOW;
    const uintptr_t limit = std::min(reinterpret_cast<uintptr_t>(out_buf + OUT_BLOCK), slow - 8);
    size_t row = static_cast<size_t>(quote) * m.n_classes;  // start state 0 or 1
    do {
        size_t e = row + m.ec[static_cast<unsigned char>(*p)];
        yy_template t = m.emit[m.steps[e].out];
        asm("" : "+r"(e));  // two loads from one index, rather than an address made for both
        row = m.steps[e].next;
        memcpy(reinterpret_cast<char*>(out), &t, sizeof t);
        out += t >> YY_TEMPLATE_LEN_SHIFT;
        ++p;
    } while (out < limit);
    asm("" : "+r"(p));  // keeps the loop from holding a copy of p for the stop below
    stopped = out >= slow;
    if (stopped) {
        out -= YY_TEMPLATE_SLOW;
        p -= 1;
    }
    out_ptr = reinterpret_cast<char*>(out);
    const size_t state = row / m.n_classes;
    if (m.quote[state] != quote) {
        yy_set_quote_open(m.quote[state]);
    }
    return p - m.depth[state];
}

// Bytes that are tokens alone and write themselves (those the stepping machine leaves to
// others: bytes past ASCII, most control bytes) are copied as a run while the block has room.
static char* yy_copy_run(char* p, int mode) {
    const uint8_t* copy = yy_steps[mode].copy;
    char* const end = out_buf + OUT_BLOCK;
    while (out_ptr < end && copy[static_cast<unsigned char>(*p)]) {
        *out_ptr++ = *p++;
    }
    return p;
}

// Runs the action of the token [tok, last) with yytext and yyleng set; returns where the
// next token starts, which a shortening action moves back.
static char* yy_run_token(char* tok, char* last, int rule) {
    yytext = tok;
    yyleng = static_cast<int>(last - tok);
    yy_hold_char = *last;
    *last = '\0';
    yy_c_buf_p = last;
    run_action(rule);
    *yy_c_buf_p = yy_hold_char;
    return yy_c_buf_p;
}

// Writes the token at p with the full match loop and its rule's action. Returns where the
// next token starts; at the end of input, null, with the scan position left at the end.
static char* yy_one_token(char* p) {
    char* tok = p;
    char* last = p;
    int state = yy_match_token(tok, last);
    if (state == 0) {
        yy_c_buf_p = tok;
        yy_hold_char = *tok;
        return nullptr;
    }
    return yy_run_token(tok, last, yy_accept[state]);
}

// The stepping loop writes most tokens; the full match loop takes those it stops at (NUL
// bytes, the end of the buffer, back-ups, spans, tokens whose action changes the state or
// writes more than a template holds). Both write into the output block, so the bytes keep
// their order whichever way a token went.
int yylex() {
    if (!yy_init) {
        yy_start_up();
    }
    out_to_terminal = isatty(fileno(yyout)) > 0;
    *yy_c_buf_p = yy_hold_char;
    char* p = yy_c_buf_p;  // where the next token starts
    for (;;) {
        // A NUL (the end of the buffer, most often) would stop the loop at once.
        if (!yy_templates_off && *p != '\0') {
            const int mode = yy_mode();
            bool stopped;
            p = yy_step_tokens(p, mode, stopped);
            char* from = p;
            if (stopped) {
                p = yy_copy_run(p, mode);
            }
            if (out_ptr >= out_buf + OUT_BLOCK) {
                out_spill();
            }
            if (!stopped || p != from) {
                continue;
            }
        }
        p = yy_one_token(p);
        if (p == nullptr) {
            out_flush();
            return 0;
        }
    }
}
