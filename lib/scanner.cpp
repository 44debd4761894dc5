// Scanner engine at run time: one growing input buffer, the stepping loop and yylex.
#include "scanner.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output.h"

FILE* yyin = nullptr;    // set by main; standard input when still null at start-up
char* yytext = nullptr;  // set before each action
void (*yy_token_hook)(int rule) = nullptr;  // set by a reader of the tokens, such as the linter
int yyleng = 0;          // set before each action, changed by yy_shorten_token

// The automaton and its stepping machines: written by yy_load_automaton (the program's own)
// or yy_build_automaton (tests, tools) only.
int yy_n_classes = 0;
int yy_n_states = 0;
uint8_t yy_ec[256];
int16_t yy_nxt[YY_MAX_STATES * YY_MAX_CLASSES];
int16_t yy_accept[YY_MAX_STATES];
uint8_t yy_final[YY_MAX_STATES];
// What a fresh build has until given its own: stepping machines of only the two start
// states, which stop at every byte, so that every token runs its action.
static const uint8_t none_by_byte[256] = {};
static const uint16_t stop_next[2] = {0, 1};
static const yy_template stop_out[2] = {YY_NO_TEMPLATE, YY_NO_TEMPLATE};
static const int8_t stop_depth[2] = {0, 0};
static const uint8_t stop_quote[2] = {0, 1};
// clang-format off
const yy_step_machine yy_stop_machine = {
    1, none_by_byte, stop_next, stop_out, stop_depth, stop_quote, none_by_byte, -1};
// clang-format on
yy_step_machine yy_steps[YY_N_MODES] = {yy_stop_machine, yy_stop_machine, yy_stop_machine,
                                        yy_stop_machine};
const yy_rule* yy_rules = nullptr;  // rows the automaton was built from; null until loaded

static yy_buffer_state yy_buffer;             // the only buffer of the run
static char* yy_c_buf_p;                      // scan position: where the next token starts
static char yy_hold_char;                     // the byte a token's terminating NUL covers
static int yy_init;                           // 1 once yylex has done its start-up
static bool yy_stepping_off;                  // set by yy_actions_only: every token runs its action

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
    if (yy_rules == nullptr) {
        yy_load_automaton();
    }
    yy_buffer_state* b = &yy_buffer;
    if ((b->yy_ch_buf = static_cast<char*>(malloc(YY_BUF_SIZE + 2))) == nullptr) {
        yy_fatal_error(MSG_BUFFER_NOMEM);
    }
    b->yy_buf_size = YY_BUF_SIZE;
    b->yy_n_chars = 0;
    b->yy_ch_buf[0] = b->yy_ch_buf[1] = '\0';
    int fd = fileno(yyin);  // -1 for a stream in memory, which is no terminal: no system call
    b->yy_is_interactive = fd >= 0 && isatty(fd) > 0;
    b->yy_buffer_status = YY_BUFFER_NEW;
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
    yy_buffer_state* b = &yy_buffer;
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
    yy_buffer_state* b = &yy_buffer;
    b->yy_n_chars = 0;
    b->yy_ch_buf[0] = b->yy_ch_buf[1] = '\0';
    int fd = fileno(input);  // -1 for a stream in memory, which is no terminal: no system call
    b->yy_is_interactive = fd >= 0 && isatty(fd) > 0;
    b->yy_buffer_status = YY_BUFFER_NEW;
    yy_c_buf_p = b->yy_ch_buf;
    yy_hold_char = *yy_c_buf_p;
}

void yy_actions_only(bool on) { yy_stepping_off = on; }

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
    const yy_rule& row = yy_rules[rule - 1];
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
            char* end = yy_buffer.yy_ch_buf + yy_buffer.yy_n_chars;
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

// See note [the stepping machine] in tools/automaton.cpp. A stretch of the stepping loop: where
// it stands in the input, its state (as the start of its row), its output position, and
// whether a stop ended it (rather than a full block, or its end not yet reached).
struct yy_stretch {
    char* p;
    size_t row;
    uintptr_t out;
    bool stopped;
};

// note [two steps a turn]
// A step that stops adds YY_TEMPLATE_SLOW to the output position, which takes it past the
// limit and tells it apart from a full block, so one comparison serves both. The loop
// makes two steps a turn and compares once: when the first stops, the second still runs,
// from the state the stop resumes in, and stores its template beyond the slow mark, in
// the block's slack, where nothing is kept. The state and the output position between
// the two steps tell afterwards which one stopped. The byte a stop meets is not taken; the
// buffer's two end markers let the second step read past a first one. Each step stores
// eight bytes, which the slack also allows for.
static_assert(OUT_SLACK >= YY_TEMPLATE_SLOW + 4 * sizeof(yy_template), "room for the stray store");

// The limit of a stretch whose output starts at out: at most end, and short of the slow
// mark by two steps' stores.
static uintptr_t yy_limit(uintptr_t out, uintptr_t end) {
    return std::min<uintptr_t>(end, out + YY_TEMPLATE_SLOW - 2 * sizeof(yy_template));
}

// Two steps from the bytes p[0] and p[1]; mid_row and mid_out are the state and the output
// position between them. See note [two steps a turn].
[[gnu::always_inline]] static inline void yy_two_steps(const yy_step_machine& m, const char* p,
                                                       size_t& row, uintptr_t& out, size_t& mid_row,
                                                       uintptr_t& mid_out) {
    size_t e = row + m.ec[static_cast<unsigned char>(p[0])];
    yy_template t = m.out[e];
    mid_row = m.next[e];
    memcpy(reinterpret_cast<char*>(out), &t, sizeof t);
    mid_out = out + (t >> YY_TEMPLATE_LEN_SHIFT);
    e = mid_row + m.ec[static_cast<unsigned char>(p[1])];
    t = m.out[e];
    row = m.next[e];
    memcpy(reinterpret_cast<char*>(mid_out), &t, sizeof t);
    out = mid_out + (t >> YY_TEMPLATE_LEN_SHIFT);
}

// After the turn that took a stretch to its limit or past its slow mark: which step
// stopped, if one did, and where the stretch then stands.
static void yy_settle(yy_stretch& s, size_t mid_row, uintptr_t mid_out, uintptr_t slow) {
    s.stopped = s.out >= slow;
    if (s.stopped && mid_out >= slow) {  // the first step stopped: the second is dropped
        s.out = mid_out - YY_TEMPLATE_SLOW;
        s.row = mid_row;
        s.p -= 2;
    } else if (s.stopped) {
        s.out -= YY_TEMPLATE_SLOW;
        s.p -= 1;
    }
}

// Steps s until a step stops it or its output reaches end.
static void yy_run_stretch(const yy_step_machine& machine, yy_stretch& s, uintptr_t end) {
    const yy_step_machine m = machine;  // a copy the stores cannot reach: kept in registers
    const uintptr_t slow = s.out + YY_TEMPLATE_SLOW;
    const uintptr_t limit = yy_limit(s.out, end);
    char* p = s.p;
    size_t row = s.row;
    uintptr_t out = s.out;
    size_t mid_row;     // the state between the last turn's two steps
    uintptr_t mid_out;  // and the output position there
    do {
        yy_two_steps(m, p, row, out, mid_row, mid_out);
        p += 2;
    } while (out < limit);
    asm("" : "+r"(p));  // keeps the loop from holding a copy of p for the stop below
    s = {p, row, out, false};
    yy_settle(s, mid_row, mid_out, slow);
}

// note [two stretches at once]
// Each step waits for the one before it (its row is the load the last step made), so one
// stretch leaves most of the processor idle. When enough of the buffer lies ahead, a
// second stretch B is stepped beside the first, A, from a split point q about half way
// on, one step of each a turn; the two wait for nothing of each other. B cannot know the
// state A will reach q in, so it guesses: it steps the YY_SPLIT_LEAD bytes before q (from
// just after a line feed, where a line starts outside quotations and attribute values
// most often) from a start state, and takes the state it meets q in as its guess; tokens
// are short, so the states agree again after a token or two. A NUL put on q stops A
// there, in the state it reaches q in; B, which stepped q's byte before the NUL was put,
// writes into an output area of its own. When A's state at q is B's guess, A and B are
// one stretch, since the machine is determined by its state and the bytes: B's output is
// copied after A's in the block and B goes on alone. Otherwise (A stopped before q, or
// the guess was wrong) B is dropped and A goes on from q, so a wrong guess costs time,
// never a byte. B's area takes what fits in the block after the most A can write. Where
// B is mostly dropped (markup, whose stops come every few dozen bytes; quotation marks
// that make the guess fail) splits are tried less and less often, see yy_split_paid.
constexpr ptrdiff_t YY_SPLIT_MIN = 1024;   // bytes ahead below which one stretch steps alone
constexpr ptrdiff_t YY_SPLIT_LEAD = 32;    // bytes before the split that B steps to guess
constexpr ptrdiff_t YY_SPLIT_BACK = 256;   // bytes before the middle searched for a line feed
constexpr size_t YY_SPLIT_MIN_OUT = 1024;  // room for B's output below which it is not tried
// Whether a split is worth trying: the last split was taken, or the last stretch without
// one ended at a full block or ran YY_SPLIT_MIN bytes before it stopped (at the end of
// the buffer, most often).
static bool yy_split_paid;
// Splits not tried before the next one: after a dropped B, one more than twice as many as
// the last time (up to 63), none after a taken one.
static int yy_split_backoff;
static int yy_split_wait;
alignas(64) static char yy_split_out[2 * YY_TEMPLATE_SLOW + 64];  // B's output area

// Whether the output block has room for A's output and at least YY_SPLIT_MIN_OUT of B's;
// if so, the end of B's area.
static uintptr_t yy_split_end(uintptr_t out) {
    const uintptr_t block_end = reinterpret_cast<uintptr_t>(out_buf + OUT_BLOCK);
    const uintptr_t most_a = yy_limit(out, block_end) + 2 * sizeof(yy_template);
    const uintptr_t area = reinterpret_cast<uintptr_t>(yy_split_out);
    if (most_a + YY_SPLIT_MIN_OUT + 2 * sizeof(yy_template) > block_end) {
        return 0;
    }
    return area +
           std::min<uintptr_t>(YY_TEMPLATE_SLOW, block_end - most_a - 2 * sizeof(yy_template));
}

// Where B starts: YY_SPLIT_LEAD bytes after the last line feed before the middle of what
// lies ahead, where a line starts outside attribute values and quotations most often, or
// the middle itself when no line feed is near.
static char* yy_split_point(char* p, ptrdiff_t ahead) {
    char* middle = p + ahead / 2;
    const void* lf = memrchr(middle - YY_SPLIT_BACK, '\n', YY_SPLIT_BACK);
    return lf != nullptr ? static_cast<char*>(const_cast<void*>(lf)) + 1 + YY_SPLIT_LEAD : middle;
}

// B's guess: steps the lead from a start state through q's byte into B's area. Returns
// false when a step stops; else b stands after q, its area holding q's output, and guess
// is the state it met q in.
static bool yy_split_lead(const yy_step_machine& m, char* q, size_t start_row, yy_stretch& b,
                          size_t& guess) {
    const uintptr_t area = reinterpret_cast<uintptr_t>(yy_split_out);
    uintptr_t out = area;
    size_t row = start_row;
    for (char* p = q - YY_SPLIT_LEAD;; ++p) {
        if (p == q) {
            guess = row;
            out = area;  // the lead's own output is A's to write
        }
        size_t e = row + m.ec[static_cast<unsigned char>(*p)];
        yy_template t = m.out[e];
        if ((t >> YY_TEMPLATE_LEN_SHIFT) >= YY_TEMPLATE_SLOW) {
            return false;
        }
        memcpy(reinterpret_cast<char*>(out), &t, sizeof t);
        out += t >> YY_TEMPLATE_LEN_SHIFT;
        row = m.next[e];
        if (p == q) {
            b = {q + 1, row, out, false};
            return true;
        }
    }
}

// One step from the byte at p, with the output position kept as an offset from base.
[[gnu::always_inline]] static inline void yy_step_at(const yy_step_machine& m, const char* p,
                                                     size_t& row, uintptr_t base, uintptr_t& off) {
    const size_t e = row + m.ec[static_cast<unsigned char>(*p)];
    const yy_template t = m.out[e];
    row = m.next[e];
    memcpy(reinterpret_cast<char*>(base + off), &t, sizeof t);
    off += t >> YY_TEMPLATE_LEN_SHIFT;
}

// After a turn of yy_run_two that took s to its limit or past its slow mark: whether its
// step stopped, and where it then stands (the byte the stop met is not taken).
static void yy_settle_one(yy_stretch& s, uintptr_t slow) {
    s.stopped = s.out >= slow;
    if (s.stopped) {
        s.out -= YY_TEMPLATE_SLOW;
        s.p -= 1;
    }
}

// Steps a and b by turns, one step each a turn, until one of them stops or fills its
// output; b's output ends at b_end. Then a, if it is still running, goes on alone. Each
// output position is kept as an offset that reaches YY_TEMPLATE_SLOW at its limit, so that
// one comparison of the two offsets or-ed together tells whether either got there; with
// one step a turn, a stop is the last step of its stretch, and the two stretches' state
// fits in the registers.
static_assert((YY_TEMPLATE_SLOW & (YY_TEMPLATE_SLOW - 1)) == 0, "a power of two, for the or");
static void yy_run_two(const yy_step_machine& machine, yy_stretch& a, yy_stretch& b,
                       uintptr_t b_end) {
    const yy_step_machine m = machine;  // a copy the stores cannot reach: kept in registers
    const uintptr_t a_slow = a.out + YY_TEMPLATE_SLOW;
    const uintptr_t a_limit = yy_limit(a.out, reinterpret_cast<uintptr_t>(out_buf + OUT_BLOCK));
    const uintptr_t b_slow = b.out + YY_TEMPLATE_SLOW;
    const uintptr_t b_limit = yy_limit(b.out, b_end);
    const uintptr_t a_base = a_limit - YY_TEMPLATE_SLOW;
    const uintptr_t b_base = b_limit - YY_TEMPLATE_SLOW;
    char* p = a.p;
    const ptrdiff_t to_b = b.p - a.p;
    size_t row_a = a.row, row_b = b.row;
    uintptr_t off_a = a.out - a_base, off_b = b.out - b_base;
    do {
        yy_step_at(m, p, row_a, a_base, off_a);
        yy_step_at(m, p + to_b, row_b, b_base, off_b);
        ++p;
    } while ((off_a | off_b) < YY_TEMPLATE_SLOW);
    asm("" : "+r"(p));
    a = {p, row_a, a_base + off_a, false};
    b = {p + to_b, row_b, b_base + off_b, false};
    yy_settle_one(b, b_slow);
    if (a.out < a_limit) {
        yy_run_stretch(machine, a, a_limit);
    } else {
        yy_settle_one(a, a_slow);
    }
}

// Reads bytes from p, each once, writing each token's template on the step that settles
// it into the output block, until a step stops the loop or the block is full. Returns the
// start of the first token not written; stopped tells which of the two ended the loop.
[[gnu::noinline]] static char* yy_step_tokens(char* p, int mode, bool& stopped) {
    const yy_step_machine& m = yy_steps[mode];
    const int quote = yy_quote_open();
    const size_t start_row = static_cast<size_t>(quote) * m.n_classes;  // start state 0 or 1
    const uintptr_t block_end = reinterpret_cast<uintptr_t>(out_buf + OUT_BLOCK);
    yy_stretch s = {p, start_row, reinterpret_cast<uintptr_t>(out_ptr), false};
    const ptrdiff_t ahead = yy_buffer.yy_ch_buf + yy_buffer.yy_n_chars - p;
    bool worth = ahead >= YY_SPLIT_MIN && yy_split_paid;
    if (worth && yy_split_wait > 0) {
        --yy_split_wait;
        worth = false;
    }
    const uintptr_t b_end = worth ? yy_split_end(s.out) : 0;
    yy_stretch b;
    size_t guess;
    char* q = b_end != 0 ? yy_split_point(p, ahead) : nullptr;
    const bool tried = b_end != 0 && yy_split_lead(m, q, start_row, b, guess);
    if (tried) {
        // See note [two stretches at once].
        const char at_q = *q;
        *q = '\0';
        yy_run_two(m, s, b, b_end);
        *q = at_q;
        yy_split_paid = s.p == q && s.row == guess;
        yy_split_backoff = yy_split_paid ? 0 : std::min(2 * yy_split_backoff + 1, 63);
        yy_split_wait = yy_split_backoff;
        if (yy_split_paid) {
            const uintptr_t area = reinterpret_cast<uintptr_t>(yy_split_out);
            memcpy(reinterpret_cast<char*>(s.out), yy_split_out, b.out - area);
            b.out = s.out + (b.out - area);
            s = b;
            if (!s.stopped && s.out < yy_limit(s.out, block_end)) {
                yy_run_stretch(m, s, block_end);
            }
        }
    } else {
        yy_run_stretch(m, s, block_end);
    }
    if (!tried) {
        yy_split_paid = !s.stopped || s.p - p >= YY_SPLIT_MIN;
    }
    p = s.p;
    uintptr_t out = s.out;
    stopped = s.stopped;
    const size_t state = s.row / m.n_classes;
    if (m.quote[state] != quote) {
        yy_set_quote_open(m.quote[state]);
    }
    if (m.depth[state] == YY_SPAN_DEPTH) {
        // See note [spans in the stepping machine]: the span's bytes so far are taken back.
        char* open = p - 1;
        while (static_cast<unsigned char>(*open) != m.span_open) {
            --open;
        }
        out -= static_cast<uintptr_t>(p - open - 1);
        p = open;
        stopped = true;  // the full match loop takes the span
    } else {
        p -= m.depth[state];
    }
    out_ptr = reinterpret_cast<char*>(out);
    return p;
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
    const int out_fd = fileno(yyout);  // -1 for a stream in memory, which is no terminal
    out_to_terminal = out_fd >= 0 && isatty(out_fd) > 0;
    *yy_c_buf_p = yy_hold_char;
    char* p = yy_c_buf_p;  // where the next token starts
    for (;;) {
        // A NUL (the end of the buffer, most often) would stop the loop at once.
        if (!yy_stepping_off && *p != '\0') {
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
