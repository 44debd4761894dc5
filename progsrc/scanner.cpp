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
    b->yy_is_interactive = isatty(fileno(yyin)) > 0;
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

// See note [the stepping machine] in automaton.cpp. Reads bytes from p, each once,
// writing each token's template on the step that settles it into the output block, until
// a step stops the loop or the block is full. Returns the start of the first token not
// written; stopped tells which of the two ended the loop.
//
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

[[gnu::noinline]] static char* yy_step_tokens(char* p, int mode, bool& stopped) {
    const yy_step_machine& m = yy_steps[mode];
    const int quote = yy_quote_open();
    uintptr_t out = reinterpret_cast<uintptr_t>(out_ptr);
    const uintptr_t slow = out + YY_TEMPLATE_SLOW;
    const uintptr_t limit =
        std::min(reinterpret_cast<uintptr_t>(out_buf + OUT_BLOCK), slow - 2 * sizeof(yy_template));
    size_t row = static_cast<size_t>(quote) * m.n_classes;  // start state 0 or 1
    size_t mid_row;     // the state between the last turn's two steps
    uintptr_t mid_out;  // and the output position there
    do {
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
        p += 2;
    } while (out < limit);
    asm("" : "+r"(p));  // keeps the loop from holding a copy of p for the stop below
    stopped = out >= slow;
    if (stopped && mid_out >= slow) {  // the first step stopped: the second is dropped
        out = mid_out - YY_TEMPLATE_SLOW;
        row = mid_row;
        p -= 2;
    } else if (stopped) {
        out -= YY_TEMPLATE_SLOW;
        p -= 1;
    }
    const size_t state = row / m.n_classes;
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
