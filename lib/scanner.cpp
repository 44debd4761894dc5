// Scanner engine at run time: the input fed in pieces, the stepping loop and the match loop.
#include "scanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "output.h"
#include "tessarix/tessarix.hpp"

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

// note [feeding the scanner]
// The input comes in pieces, each scanned as soon as it arrives, as if the whole input were
// one byte string. The buffer holds what is left of the pieces so far: the bytes of the
// token that the next piece may still lengthen (the unfinished token), then the new piece,
// then the two NUL end markers. A piece is taken in parts of at most YY_READ_SIZE bytes, and
// before each part the unfinished token moves to the front of the buffer, which doubles
// when the token fills it, up to YY_MAX_BUF_SIZE: a token whose bytes so far fill that
// capacity and that needs a byte more fails, where the whole input would fail. A match that
// meets the end of the buffer before the input has ended waits in resume_* with the state it
// stood in, and goes on from there when the next part comes, so a long span fed byte by byte
// is read once. At the end of the input such a match finishes at its longest accepted
// prefix, and the bytes after that prefix are scanned again as the next tokens.

void yy_init_scanner(yy_scanner& s, const yy_automaton& a) {
    s.a = &a;
    s.buf = static_cast<char*>(malloc(YY_BUF_SIZE + 2));
    if (s.buf == nullptr) {
        throw std::bad_alloc();
    }
    s.buf_size = YY_BUF_SIZE;
    s.buf_cap = YY_MAX_BUF_SIZE;
    s.w.out.ptr = s.w.out.buf;
    s.w.out.illegal = nullptr;
    s.actions_only = false;
    s.hook = nullptr;
    s.hook_data = nullptr;
    yy_reset_scanner(s);
}

void yy_free_scanner(yy_scanner& s) {
    free(s.buf);
    s.buf = nullptr;
}

void yy_reset_scanner(yy_scanner& s) {
    reset_conversion_state(s.w.conversion);
    s.n_chars = 0;
    s.buf[0] = s.buf[1] = '\0';
    s.ended = false;
    s.c_buf_p = s.buf;
    s.hold_char = '\0';
    s.w.out.ptr = s.w.out.buf;  // what a throw left unhanded is dropped
    s.resume = false;
    s.split_paid = false;
    s.split_backoff = 0;
    s.split_wait = 0;
    s.splits_taken = 0;
    s.splits_dropped = 0;
}

// The library's one exception, defined with the unit that throws it first.
tessarix::error::error(int code, const std::string& what, std::size_t offset)
    : std::runtime_error(what), code_(code), offset_(offset) {}

[[noreturn]] static void overflow() { throw tessarix::error(tessarix::ERROR_SPAN, MSG_SPAN_CAP); }

// Moves the unfinished token, from the scan position to the end, to the front, and makes
// room behind it: the buffer doubles while the token leaves no room for a byte more.
// Returns the room.
static int make_room(yy_scanner& s) {
    int carried = static_cast<int>(s.buf + s.n_chars - s.c_buf_p);
    if (s.c_buf_p != s.buf) {
        memmove(s.buf, s.c_buf_p, static_cast<size_t>(carried));
        s.c_buf_p = s.buf;
    }
    int room = s.buf_size - carried - 1;
    while (room <= 0) {
        if (s.buf_size >= s.buf_cap) {
            overflow();
        }
        int size = s.buf_size * 2;
        char* grown = static_cast<char*>(realloc(s.buf, static_cast<size_t>(size) + 2));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        s.buf = s.c_buf_p = grown;
        s.buf_size = size;
        room = size - carried - 1;
    }
    s.n_chars = carried;
    return room;
}

static void set_end_markers(yy_scanner& s) { s.buf[s.n_chars] = s.buf[s.n_chars + 1] = '\0'; }

static void run_action(yy_scanner& s, char* text, int len, int rule) {
    const yy_rule& row = s.a->rules[rule - 1];
    if (s.hook != nullptr) {
        s.hook(s.hook_data, text, len, rule);
    }
    row.action(s.w, text, len, row.arg);
}

int yy_match_string(const yy_automaton& a, const char* s, size_t n, int* rule) {
    yy_match_state m = {static_cast<uint32_t>(YY_START * a.n_classes), s, s, 0};
    yy_match_run(a, m, s + n);
    *rule = m.accepting != 0 ? a.accept[m.accepting] : 0;
    return static_cast<int>(m.last - s);
}

// Matches the longest token from tok, or takes up the match that waits there. Returns its
// accepting state with last just past the token; 0 when the match meets the end of the
// buffer and must wait for more input (its state kept in resume_*), or when the input has
// ended and no byte is left.
static int yy_match_token(yy_scanner& s, char* tok, char*& last) {
    yy_match_state m = {static_cast<uint32_t>(YY_START * s.a->n_classes), tok, tok, 0};
    if (s.resume) {
        s.resume = false;
        m = {s.resume_row, tok + s.resume_at, tok + s.resume_last, s.resume_accepting};
    }
    if (yy_match_run(*s.a, m, s.buf + s.n_chars) && !s.ended) {
        s.resume = m.cp != tok;  // nothing read: the next part starts afresh
        s.resume_row = m.row;
        s.resume_at = static_cast<int>(m.cp - tok);
        s.resume_last = static_cast<int>(m.last - tok);
        s.resume_accepting = m.accepting;
        return 0;
    }
    last = tok + (m.last - tok);
    return m.accepting;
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
// that make the guess fail) splits are tried less and less often, see split_paid.
constexpr ptrdiff_t YY_SPLIT_MIN = 1024;   // bytes ahead below which one stretch steps alone
constexpr ptrdiff_t YY_SPLIT_LEAD = 32;    // bytes before the split that B steps to guess
constexpr ptrdiff_t YY_SPLIT_BACK = 256;   // bytes before the middle searched for a line feed
constexpr size_t YY_SPLIT_MIN_OUT = 1024;  // room for B's output below which it is not tried
// Whether a split is worth trying (yy_scanner::split_paid): the last split was taken, or the
// last stretch without one ended at a full block or ran YY_SPLIT_MIN bytes before it stopped
// (at the end of the buffer, most often). Splits not tried before the next one (split_wait):
// after a dropped B, one more than twice as many as the last time (up to 63), none after a
// taken one.
// Whether the output block has room for A's output and at least YY_SPLIT_MIN_OUT of B's;
// if so, the end of B's area.
static uintptr_t yy_split_end(const yy_scanner& sc, uintptr_t out) {
    const uintptr_t block_end = reinterpret_cast<uintptr_t>(sc.w.out.buf + OUT_BLOCK);
    const uintptr_t most_a = yy_limit(out, block_end) + 2 * sizeof(yy_template);
    const uintptr_t area = reinterpret_cast<uintptr_t>(sc.split_out);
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
                          size_t& guess, char* split_out) {
    const uintptr_t area = reinterpret_cast<uintptr_t>(split_out);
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
                       uintptr_t a_end, uintptr_t b_end) {
    const yy_step_machine m = machine;  // a copy the stores cannot reach: kept in registers
    const uintptr_t a_slow = a.out + YY_TEMPLATE_SLOW;
    const uintptr_t a_limit = yy_limit(a.out, a_end);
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
[[gnu::noinline]] static char* yy_step_tokens(yy_scanner& sc, char* p, int mode, bool& stopped) {
    const yy_step_machine& m = sc.a->steps[mode];
    const int quote = yy_quote_open(sc.w.conversion);
    const size_t start_row = static_cast<size_t>(quote) * m.n_classes;  // start state 0 or 1
    const uintptr_t block_end = reinterpret_cast<uintptr_t>(sc.w.out.buf + OUT_BLOCK);
    yy_stretch s = {p, start_row, reinterpret_cast<uintptr_t>(sc.w.out.ptr), false};
    const ptrdiff_t ahead = sc.buf + sc.n_chars - p;
    bool worth = ahead >= YY_SPLIT_MIN && sc.split_paid;
    if (worth && sc.split_wait > 0) {
        --sc.split_wait;
        worth = false;
    }
    const uintptr_t b_end = worth ? yy_split_end(sc, s.out) : 0;
    yy_stretch b;
    size_t guess = 0;  // set by yy_split_lead when it tries
    char* q = b_end != 0 ? yy_split_point(p, ahead) : nullptr;
    const bool tried = b_end != 0 && yy_split_lead(m, q, start_row, b, guess, sc.split_out);
    if (tried) {
        // See note [two stretches at once].
        const char at_q = *q;
        *q = '\0';
        yy_run_two(m, s, b, block_end, b_end);
        *q = at_q;
        sc.split_paid = s.p == q && s.row == guess;
        ++(sc.split_paid ? sc.splits_taken : sc.splits_dropped);
        sc.split_backoff = sc.split_paid ? 0 : std::min(2 * sc.split_backoff + 1, 63);
        sc.split_wait = sc.split_backoff;
        if (sc.split_paid) {
            const uintptr_t area = reinterpret_cast<uintptr_t>(sc.split_out);
            memcpy(reinterpret_cast<char*>(s.out), sc.split_out, b.out - area);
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
        sc.split_paid = !s.stopped || s.p - p >= YY_SPLIT_MIN;
    }
    p = s.p;
    uintptr_t out = s.out;
    stopped = s.stopped;
    const size_t state = s.row / m.n_classes;
    if (m.quote[state] != quote) {
        yy_set_quote_open(sc.w.conversion, m.quote[state]);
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
    sc.w.out.ptr = reinterpret_cast<char*>(out);
    return p;
}

// Bytes that are tokens alone and write themselves (those the stepping machine leaves to
// others: bytes past ASCII, most control bytes) are copied as a run while the block has room.
static char* yy_copy_run(yy_scanner& s, char* p, int mode) {
    const uint8_t* copy = s.a->steps[mode].copy;
    yy_output& o = s.w.out;
    char* const end = o.buf + OUT_BLOCK;
    while (o.ptr < end && copy[static_cast<unsigned char>(*p)]) {
        *o.ptr++ = *p++;
    }
    return p;
}

// Runs the action of the token [tok, last), NUL-terminated in place while it runs; returns
// where the next token starts, which the row's trailing context moves back.
static char* yy_run_token(yy_scanner& s, char* tok, char* last, int rule) {
    if (s.a->rules[rule - 1].flags & YY_CONTEXT) {
        --last;  // the context byte is given back, to be scanned again
    }
    s.hold_char = *last;
    *last = '\0';
    run_action(s, tok, static_cast<int>(last - tok), rule);
    *last = s.hold_char;
    return last;
}

// note [the token loop]
// The stepping loop writes most tokens; the full match loop takes those it stops at (NUL
// bytes, the end of the buffer, back-ups, spans, tokens whose action changes the state or
// writes more than a template holds). Both write into the output block, so the bytes keep
// their order whichever way a token went. The loop runs until the tokens of the buffer are
// written but one that must wait for more input (or, at the end of the input, all of them).
static void yy_scan_buffer(yy_scanner& s) {
    char* p = s.c_buf_p;  // where the next token starts
    yy_output& o = s.w.out;
    for (;;) {
        // A NUL (the end of the buffer, most often) would stop the loop at once; a match that
        // waits goes on where it stood.
        if (!s.actions_only && !s.resume && *p != '\0') {
            const int mode = yy_mode(s.w.conversion);
            bool stopped;
            p = yy_step_tokens(s, p, mode, stopped);
            char* from = p;
            if (stopped) {
                p = yy_copy_run(s, p, mode);
            }
            if (o.ptr >= o.buf + OUT_BLOCK) {
                out_spill(o);
            }
            if (!stopped || p != from) {
                continue;
            }
        }
        char* last = p;
        int state = yy_match_token(s, p, last);
        if (state == 0) {
            s.c_buf_p = p;
            return;
        }
        p = yy_run_token(s, p, last, s.a->accept[state]);
    }
}

void yy_scan(yy_scanner& s, const char* in, size_t n, yy_sink out) {
    s.w.out.sink = out;
    while (n > 0) {
        size_t take = std::min<size_t>({n, static_cast<size_t>(make_room(s)), YY_READ_SIZE});
        memcpy(s.buf + s.n_chars, in, take);
        s.n_chars += static_cast<int>(take);
        set_end_markers(s);
        in += take;
        n -= take;
        yy_scan_buffer(s);
    }
}

long yy_scan_read(yy_scanner& s, long (*read)(void* from, char* p, size_t room), void* from,
                  yy_sink out) {
    s.w.out.sink = out;
    size_t room = std::min<size_t>(static_cast<size_t>(make_room(s)), YY_READ_SIZE);
    long got = read(from, s.buf + s.n_chars, room);
    if (got > 0) {
        s.n_chars += static_cast<int>(got);
    }
    set_end_markers(s);
    if (got > 0) {
        yy_scan_buffer(s);
    }
    return got;
}

void yy_scan_end(yy_scanner& s, yy_sink out) {
    s.w.out.sink = out;
    if (s.c_buf_p != s.buf + s.n_chars) {
        make_room(s);  // a token that fills the buffer fails here, as it would at a read
        set_end_markers(s);
        s.ended = true;
        yy_scan_buffer(s);
    }
}

void yy_flush(yy_scanner& s, yy_sink out) {
    s.w.out.sink = out;
    out_flush(s.w.out);
}
