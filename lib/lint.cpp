// The reading of tessarix-lint: the input read as tessarix reads it, by quick lines or token by
// token, each token handed to the checks with the mode and quotations it is read in, and
// the findings handed on in input order.
#include "lint.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "byte_buffer.h"
#include "convert.h"
#include "lint_run.h"
#include "lint_tables.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"
#include "tessarix/tessarix.hpp"
#include "utf8.h"

// The pieces of messages are appended with their lengths known, not found by strlen.
using namespace std::string_view_literals;

// note [how the linter reads]
// The input is read by the automaton and the actions tessarix reads it with, so that the
// tokens, modes and quotations are the ones the converter would have at each token. The
// reference (lint_block_every_token) runs it through the scanner, every token through its
// rule's action (actions_only), and a token hook sees each token before its action: tokens are
// contiguous, so the sum of their lengths is the offset of the next one in the input, which
// the linter holds whole and reads around a token where a check needs context.
// The actions' writes go to a sink; what the checks need to know of what a token writes was
// found at build time, by running each row's own action on its tokens in each mode (as the
// code chart does; note [the tables made at build time]): which rows are lone marks that
// write a combining mark, which letters a mode lacks, which rows change the mode or a
// quotation. Nothing here knows a rule by its number; rows are told apart by the strings
// they accept and what their actions do.
// In some modes most lines are not read token by token: see note [the quick path]; lint_block
// runs only the actions that change the mode or a quotation, see note [reading tokens without
// their actions]. The converter's diagnostic for an escape past U+10FFFF goes nowhere here:
// the check reports such escapes.

constexpr size_t QUICK_MIN_RUN = 256;     // bytes of quick lines worth a run of their own
constexpr size_t SLOW_STRETCH = 1 << 16;  // bytes read token by token when quick lines are rare
constexpr size_t QUICK_SEARCH = 1 << 12;  // bytes of lines looked through for quick lines at most

// The tables, made at build time (note [the tables made at build time]) and loaded at the
// first input, once even when threads lint at once; read-only after.
struct loaded_tables {
    lint_tables t;
    scan_tables s;
};
static const loaded_tables& load_tables();

// note [findings in input order]
// Findings are handed on in the order of their offsets, those at one offset in the order
// found. The checks run token by token, and each token's checks report at its first byte or
// after it, in order but for two: the findings in a span are found escapes first, and the
// opening mark of a quotation is reported at the end of the input, when the quotation is
// still open then. So the findings of a span are held until it has been looked through, and
// those after an open quotation's mark until it closes; the quotations of most texts close
// on the line they open on.

static void hand_on(lint_run& r, size_t off, const char* check, std::string_view message,
                    std::string_view text, const lint_fix& fix) {
    if (off > r.line_end) {  // most findings are on the line of the one before
        while (const void* nl = memchr(r.in + r.placed, '\n', off - r.placed)) {
            r.placed = static_cast<const char*>(nl) - r.in + 1;
            r.line_start = r.placed;
            ++r.line;
        }
        const void* nl = memchr(r.in + off, '\n', r.n - off);
        r.line_end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - r.in) : r.n;
    }
    r.placed = off;
    r.out->finding(
        {r.line, static_cast<int>(off - r.line_start + 1), check, message, text, off, fix});
}

static void release_held(lint_run& r) {
    const char* b = r.held_bytes.data();
    for (const held_finding& f : r.held) {
        lint_fix fix = f.fix;
        fix.text = std::string_view(b + f.text_at + f.text_len, f.fix_text_len);
        hand_on(r, f.off, f.check, std::string_view(b + f.message_at, f.message_len),
                std::string_view(b + f.text_at, f.text_len), fix);
    }
    r.held.clear();
    r.held_bytes.clear();
}

void report(lint_run& r, size_t off, const char* check, std::string_view message,
            std::string_view text, const lint_fix& fix) {
    bool hold = r.in_span;
    for (int g = 0; g < N_MODES; ++g) {
        hold = hold || r.quote_open[g];
    }
    if (!hold) {
        if (!r.held.empty()) {
            release_held(r);
        }
        hand_on(r, off, check, message, text, fix);
        return;
    }
    size_t at = r.held_bytes.size();
    r.held_bytes.add(message);
    r.held_bytes.add(text);
    r.held_bytes.add(fix.text);
    held_finding f = {off, check, at, message.size(), at + message.size(), text.size(), fix, 0};
    f.fix.text = {};
    f.fix_text_len = fix.text.size();
    size_t k = r.held.size();
    while (k > 0 && r.held[k - 1].off > off) {
        --k;
    }
    r.held.insert(r.held.begin() + static_cast<std::ptrdiff_t>(k), f);
}

// What the token before did to the quotations, seen now that its action has run.
static void settle_previous(lint_run& r) {
    r.settle = false;
    const conversion_state& c = state_of(r);
    if (r.prev.rule == 0 || !r.tables.changes_quote[r.prev.rule] || yy_mode(c) != r.prev.mode ||
        yy_quote_open(c) == r.prev_quote) {
        return;
    }
    int g = r.tables.quote_group[r.prev.mode];
    r.quote_open[g] = yy_quote_open(c) != 0;
    r.quote_opener[g] = r.prev;
}

// The hook of the every-token reading: the token text[0..len) is read by rule, before its
// action runs.
static void on_token(void* data, const char* text, int len, int rule) {
    lint_run& r = *static_cast<lint_run*>(data);
    if (r.settle) {
        settle_previous(r);
    }
    const conversion_state& c = state_of(r);
    if (c.lang_type != r.lang) {
        r.lang = c.lang_type;
        r.mode = yy_mode(c);
    }
    lint_token t = {r.next, len, rule, r.mode};
    r.next += len;
    if (r.tables.interest[t.mode][rule] &&
        (!(r.tables.kind[rule] & KIND_DEFAULT) ||
         r.tables.default_interest[static_cast<unsigned char>(*text)])) {
        check_token(r, t, r.tables.kind[rule]);
    }
    r.prev = t;
    if (r.tables.changes_quote[rule]) {
        r.prev_quote = yy_quote_open(c);
        r.settle = true;
    }
}

static void finish(lint_run& r) {
    settle_previous(r);
    check_end(r);
}

// note [the quick path]
// Most lines hold nothing to report, and in a mode where no token can be a finding but a code,
// a span, a quotation or a byte alone, a line need not be read token by token at all. A line
// (up to and including its line feed, a token of its own in every mode) is quick when the mode
// it starts in is such a mode, none of its bytes changes the mode or begins a code (the first
// bytes of the mode-code rows, the bare codes, a code byte before a digit, bytes past ASCII),
// and each of its spans closes on the line without a Unicode escape. Its double quotes then
// are all tokens of the quotation row outside its spans, and toggle the quotation as that
// row's action does. Every other line is read token by token, in runs, with the mode and
// quotations set to what they are at its start; a run that ends inside a span goes on to the
// line that closes it. The last line is always read token by token, for the check of the last
// token. In a mode where a mark, a pair of marks, a letter with breve or a letter the mode
// lacks can be a finding (Greek among them) no line is quick: scan_tokens steps through the
// tokens for less than converting the lines by the program's fast path and looking through
// the output for the characters those rows write would cost. Which lines are taken as quick
// changes no finding, only the time: where quick lines are few (a mode without quick lines,
// a search that finds none in QUICK_SEARCH bytes) the next SLOW_STRETCH bytes are read token
// by token without looking for them.

static size_t line_end(const lint_run& r, size_t from) {
    const void* nl = memchr(r.in + from, '\n', r.n - from);
    return nl != nullptr ? static_cast<const char*>(nl) - r.in + 1 : r.n;
}

// Whether [a, b) is a quick line; its double quotes and the bytes alone that a check looks
// at are appended to noted_at.
static bool is_quick_line(lint_run& r, size_t a, size_t b) {
    std::vector<size_t>& noted_at = r.noted_at;
    size_t quotes = noted_at.size();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(r.in);
    const uint8_t* cls_of = r.tables.line_byte;
    for (size_t i = a; i < b; ++i) {
        // LINE_PLAIN is 0: eight plain bytes at a time, their classes or'ed.
        while (i + 8 <= b && (cls_of[in[i]] | cls_of[in[i + 1]] | cls_of[in[i + 2]] |
                              cls_of[in[i + 3]] | cls_of[in[i + 4]] | cls_of[in[i + 5]] |
                              cls_of[in[i + 6]] | cls_of[in[i + 7]]) == LINE_PLAIN) {
            i += 8;
        }
        while (i < b && cls_of[in[i]] == LINE_PLAIN) {
            ++i;
        }
        if (i == b) {
            break;
        }
        unsigned char c = in[i];
        uint8_t cls = r.tables.line_byte[c];
        if (cls == LINE_SPAN) {
            size_t j = i + 1;
            while (j < b && r.in[j] != static_cast<char>(r.tables.span_open) &&
                   r.in[j] != static_cast<char>(r.tables.span_close)) {
                if (r.in[j] == '\\' && j + 1 < b && r.in[j + 1] == 'u') {
                    break;
                }
                ++j;
            }
            if (j == b || r.in[j] != static_cast<char>(r.tables.span_close)) {
                noted_at.resize(quotes);
                return false;
            }
            i = j;
            continue;
        }
        bool digit_next = i + 1 < b && is_digit(in[i + 1]);
        if (cls == LINE_BLOCKS || (cls != LINE_ALONE && digit_next)) {
            noted_at.resize(quotes);
            return false;
        }
        if (cls == LINE_QUOTE || cls == LINE_ALONE) {
            noted_at.push_back(i);
        }
    }
    return true;
}

static void set_state(lint_run& r) {
    conversion_state& c = state_of(r);
    reset_conversion_state(c);
    for (int g = 0; g < N_MODES; ++g) {
        if (r.quote_open[g]) {
            enter_mode(c, g);
            yy_set_quote_open(c, 1);
        }
    }
    enter_mode(c, r.mode);
}

// note [reading tokens without their actions]
// What the checks need of a token is its bytes, its rule, and the mode and quotations it is
// read in; only the actions of the rows that change the mode or a quotation change those. So
// lint_block matches the tokens itself, by the automaton yylex matches with, over the input it
// holds whole: the longest match from the token's start, a NUL of the data matched as a byte
// no rule names, the context byte of a row with trailing context given back. It runs only the
// actions of those rows, whose writes go to the sink. The region read ends where yylex's
// input would end, so a match runs no further than yylex's would. lint_block_every_token
// reads the same regions through yylex, every token through its action, and is the
// reference the tests hold this to. Most bytes of markup and plain text are tokens of one
// byte that no check looks at and whose action changes nothing, but for the byte after them,
// which may go on from them (a letter before a mark): a table by mode and byte gives the
// classes of next byte before which a byte is such a token, and a run of them is passed over
// with one test a byte. A code byte that only the code check looks at is such a token before
// any byte but a digit, since the check finds something only where digits follow it; a byte
// before the byte that is its trailing context ("s" before a space) is one too. Most
// of the other tokens of Greek text are a letter and one mark; where such a run stops at one,
// a second table, by mode and the classes of the two bytes (only tokens of one byte are looked
// at by their byte), gives the classes of the next byte before which they are a quiet token,
// and the run goes on after it.

static void run_state_action(lint_run& r, const lint_token& t) {
    yy_writer& w = r.scanner->w;
    r.prev_quote = yy_quote_open(w.conversion);
    if (t.rule == r.tables.quote_rule && r.tables.quote_toggles[t.mode] &&
        static_cast<unsigned char>(r.in[t.off]) == r.tables.quote_byte) {
        yy_set_quote_open(w.conversion, !r.prev_quote);  // all that its action does to the state
        settle_previous(r);
        return;
    }
    char text[16];
    std::string long_text;
    char* p = text;
    if (t.len >= static_cast<int>(sizeof text)) {
        long_text.assign(r.in + t.off, t.len);
        p = long_text.data();
    } else {
        memcpy(text, r.in + t.off, t.len);
        text[t.len] = '\0';
    }
    const yy_rule& row = yy_rule_table()[t.rule - 1];
    out_start(w.out, string_sink(&r.written));
    row.action(w, p, t.len, row.arg);
    r.written.clear();  // what a state's action writes is not looked at
    settle_previous(r);
    r.lang = w.conversion.lang_type;
    r.mode = yy_mode(w.conversion);
}

// A token that a check looks at or whose action changes the state; prev is the one before.
// Returns where the next token begins, leaving r.prev the last token read: the bytes past
// ASCII that follow on a line already reported are passed over with t, each a token of its own
// that the check of such bytes, the only one to look at them, reports once a line.
[[gnu::noinline]] static size_t look_at_token(lint_run& r, const lint_token& prev,
                                              const lint_token& t, size_t b) {
    r.prev = prev;
    if (r.tables.interest[t.mode][t.rule] &&
        (!(r.tables.kind[t.rule] & KIND_DEFAULT) ||
         r.tables.default_interest[static_cast<unsigned char>(r.in[t.off])])) {
        check_token(r, t, r.tables.kind[t.rule]);
    }
    r.prev = t;
    if (r.tables.changes_state[t.rule]) {
        run_state_action(r, t);
    }
    size_t next = t.off + t.len;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(r.in);
    if (in[t.off] >= 0x80 && (r.tables.kind[t.rule] & KIND_DEFAULT)) {
        constexpr uint32_t alone_default = SCAN_FINAL | SCAN_DEFAULT;
        while (next < b && next < r.non_ascii_until && in[next] >= 0x80 &&
               (r.scan.first[in[next]] & alone_default) == alone_default) {
            ++next;
        }
        if (next > t.off + t.len) {
            r.prev = {next - 1, 1, static_cast<int>(r.scan.first[in[next - 1]] & SCAN_RULE),
                      t.mode};
        }
    }
    return next;
}

static void scan_tokens(lint_run& r, size_t a, size_t b) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(r.in);
    const yy_automaton& fsm = yy_program_automaton();
    const uint32_t* state_info = r.scan.state_info.data();
    // The token before is kept as its offset and entry until a check asks for it: tokens are
    // contiguous, so it ends where the current one begins.
    lint_token prev = r.prev;
    size_t prev_off = prev.off;
    uint32_t prev_found = static_cast<uint32_t>(prev.rule);
    bool prev_kept = true;  // prev is the token before, whole (at the start, or after a look)
    int mode = r.mode;
    uint32_t look = SCAN_LOOK << mode;
    const uint64_t* alone = r.scan.alone[mode];
    const size_t nc = static_cast<size_t>(fsm.n_classes);
    const uint64_t* pair = r.scan.pair.data() + mode * nc * nc;
    size_t p = a;
    while (p < b) {
        // Most bytes of markup and plain text are tokens of one byte that nothing looks at:
        // a run of them is passed over with one test of each byte and the class of the next.
        // So are a letter and its mark in Greek: such a token of two bytes is passed over by
        // the classes of its bytes and of the next.
        size_t q = p;
        size_t pair_at = SIZE_MAX;  // where the last token of two bytes passed over begins
        for (;;) {
            while (q + 1 < b && (alone[in[q]] >> r.scan.ec[in[q + 1]] & 1) != 0) {
                ++q;
            }
            if (q + 2 >= b ||
                (pair[r.scan.ec[in[q]] * nc + r.scan.ec[in[q + 1]]] >> r.scan.ec[in[q + 2]] & 1) ==
                    0) {
                break;
            }
            pair_at = q;
            q += 2;
        }
        if (q + 1 == b && alone[in[q]] != 0) {
            ++q;  // the last byte: no byte after it goes on from it
        }
        if (q > p) {
            bool pair_last = pair_at != SIZE_MAX && pair_at + 2 == q;
            prev_off = pair_last ? pair_at : q - 1;
            prev_found = pair_last
                             ? state_info[fsm.nxt[(r.scan.first[in[pair_at]] >> SCAN_ROW_SHIFT) +
                                                  r.scan.ec[in[q - 1]]]]
                             : r.scan.first[in[q - 1]];
            prev_kept = false;
            p = q;
            if (p == b) {
                break;
            }
        }
        // The first byte always matches; a token of one byte is known by it, and a longer
        // one is matched as the scanner matches it.
        uint32_t found = r.scan.first[in[p]];
        size_t last = p + 1;
        if (!(found & SCAN_FINAL)) {
            // Taken up after the first byte, in the state it leads to.
            yy_match_state m = {found >> SCAN_ROW_SHIFT, r.in + last, r.in + last, 0};
            yy_match_run(fsm, m, r.in + b);
            if (m.accepting != 0) {
                found = state_info[m.accepting];
                last = static_cast<size_t>(m.last - r.in);
            }
        }
        int len = static_cast<int>(last - p) - ((found & SCAN_CONTEXT) ? 1 : 0);
        if (found & look) {
            if (!prev_kept) {
                prev = {prev_off, static_cast<int>(p - prev_off),
                        static_cast<int>(prev_found & SCAN_RULE), mode};
            }
            lint_token t = {p, len, static_cast<int>(found & SCAN_RULE), mode};
            p = look_at_token(r, prev, t, b);
            prev = r.prev;  // read in the mode before its action
            prev_kept = true;
            mode = r.mode;
            look = SCAN_LOOK << mode;
            alone = r.scan.alone[mode];
            pair = r.scan.pair.data() + mode * nc * nc;
            continue;
        } else {
            prev_off = p;
            prev_found = found;
            prev_kept = false;
        }
        p += len;
    }
    if (!prev_kept) {
        prev = {prev_off, static_cast<int>(b - prev_off), static_cast<int>(prev_found & SCAN_RULE),
                mode};
    }
    r.prev = prev;
    r.next = b;
}

// Reads [a, b) token by token, from the state of r, as a whole input of its own.
static void read_tokens(lint_run& r, size_t a, size_t b) {
    yy_scanner& s = *r.scanner;
    yy_reset_scanner(s);
    set_state(r);
    r.lang = s.w.conversion.lang_type;
    r.next = a;
    if (!r.every_token) {
        scan_tokens(r, a, b);
        return;
    }
    yy_scan(s, r.in + a, b - a, string_sink(&r.written));
    yy_scan_end(s, string_sink(&r.written));
    yy_flush(s, string_sink(&r.written));
    r.written.clear();
    settle_previous(r);
    r.lang = s.w.conversion.lang_type;
    r.mode = yy_mode(s.w.conversion);
}

static void read_quick_run(lint_run& r) {
    std::vector<quick_line>& quick_lines = r.quick_lines;
    std::vector<size_t>& noted_at = r.noted_at;
    int g = r.tables.quote_group[r.mode];
    for (size_t k = 0; k < quick_lines.size(); ++k) {
        const quick_line& line = quick_lines[k];
        size_t last = k + 1 < quick_lines.size() ? quick_lines[k + 1].noted : noted_at.size();
        for (size_t q = line.noted; q < last; ++q) {
            if (static_cast<unsigned char>(r.in[noted_at[q]]) != r.tables.quote_byte) {
                check_default(r, {noted_at[q], 1, r.tables.default_rule, r.mode});
                continue;
            }
            r.quote_open[g] = !r.quote_open[g];
            r.quote_opener[g] = {noted_at[q], 1, r.tables.quote_rule, r.mode};
        }
        r.prev = {line.end - 1, 1, r.tables.default_rule, r.mode};
    }
    quick_lines.clear();
    noted_at.clear();
}

// The end of the quick lines from a, looked at up to QUICK_MIN_RUN bytes of them.
static size_t quick_run_end(lint_run& r, size_t a) {
    size_t end = a;
    while (end - a < QUICK_MIN_RUN && end < r.n) {
        size_t next = line_end(r, end);
        bool quick = next < r.n && is_quick_line(r, end, next);
        r.noted_at.clear();
        if (!quick) {
            break;
        }
        end = next;
    }
    return end;
}

// The end of a run of lines read token by token from a: up to r.slow_until, or else up to the
// next run of quick lines worth its own start; and on to the line that closes a span left
// open. A search for quick lines that finds none in QUICK_SEARCH bytes gives up for a stretch.
static size_t slow_run_end(lint_run& r, size_t a) {
    size_t end = line_end(r, a);
    bool search = r.slow_until <= a;
    if (end < r.slow_until && end < r.n) {
        end =
            r.slow_until >= r.n ? r.n : line_end(r, r.slow_until - 1);  // first line end at or past
    }
    size_t open = r.n;   // a span opener in [a, scanned) without a closer yet
    size_t scanned = a;  // bytes looked at for open
    for (;;) {
        while (search && end < r.n) {
            if (end - a > QUICK_SEARCH) {
                r.slow_until = end + SLOW_STRETCH;
                break;
            }
            size_t quick = quick_run_end(r, end);
            if (quick - end >= QUICK_MIN_RUN) {
                break;
            }
            end = quick > end ? quick : line_end(r, end);  // a short run goes with the others
        }
        // open is the last opener of [a, end) when no closer follows it.
        const void* last_open = memrchr(r.in + scanned, r.tables.span_open, end - scanned);
        const void* last_close = memrchr(r.in + scanned, r.tables.span_close, end - scanned);
        if (last_open != nullptr && (last_close == nullptr || last_open > last_close)) {
            open = static_cast<const char*>(last_open) - r.in;
        } else if (last_close != nullptr) {
            open = r.n;
        }
        scanned = end;
        size_t brace = end;
        while (open < r.n && brace < r.n && r.in[brace] != static_cast<char>(r.tables.span_open) &&
               r.in[brace] != static_cast<char>(r.tables.span_close)) {
            ++brace;
        }
        if (open == r.n || brace == r.n || r.in[brace] == static_cast<char>(r.tables.span_open)) {
            return end;
        }
        end = line_end(r, brace);
    }
}

static void read_input_whole(lint_run& r, bool quick) {
    r.mode = r.tables.start_mode;
    size_t pos = 0;
    std::vector<quick_line>& quick_lines = r.quick_lines;
    while (quick && pos < r.n) {
        while (r.tables.quick[r.mode] && pos < r.n && pos >= r.slow_until) {
            size_t end = line_end(r, pos);
            size_t quotes = r.noted_at.size();
            if (end == r.n || !is_quick_line(r, pos, end)) {
                break;
            }
            quick_lines.push_back({pos, end, quotes});
            pos = end;
        }
        if (!quick_lines.empty() && pos - quick_lines.front().begin >= QUICK_MIN_RUN) {
            read_quick_run(r);
            continue;
        }
        if (!quick_lines.empty()) {
            pos = quick_lines.front().begin;  // too short a run: read with the lines after it
            quick_lines.clear();
            r.noted_at.clear();
        }
        if (!r.tables.quick[r.mode] && r.slow_until <= pos) {
            r.slow_until = pos + SLOW_STRETCH;  // no line is quick in this mode
        }
        size_t end = slow_run_end(r, pos);
        read_tokens(r, pos, end);
        pos = end;
    }
    if (!quick) {
        read_tokens(r, 0, r.n);
    }
    finish(r);
}

// The scanner a run reads with, kept by the thread for the next run, as to_unicode keeps
// its own (note [one-shot conversions]).
struct scanner_holder {
    yy_scanner s;
    scanner_holder() { yy_init_scanner(s, yy_program_automaton()); }
    ~scanner_holder() { yy_free_scanner(s); }
    scanner_holder(const scanner_holder&) = delete;
    scanner_holder& operator=(const scanner_holder&) = delete;
};

static void lint(const char* in, size_t n, bool quick, lint_output* out) {
    const loaded_tables& loaded = load_tables();
    thread_local std::unique_ptr<scanner_holder> kept;
    std::unique_ptr<scanner_holder> own;
    scanner_holder* holder = nullptr;
    if (kept == nullptr) {
        kept.reset(new scanner_holder);
    }
    holder = kept.get();
    if (holder->s.hook !=
        nullptr) {  // a run on this thread is in progress: an output callback lints
        own.reset(new scanner_holder);
        holder = own.get();
    }
    yy_scanner& s = holder->s;
    struct unhook {
        yy_scanner& s;
        ~unhook() {
            s.hook = nullptr;
            s.actions_only = false;
        }
    } done{s};
    auto run = std::unique_ptr<lint_run>(new lint_run(loaded.t, loaded.s, &s));
    lint_run& r = *run;
    s.hook = on_token;
    s.hook_data = &r;
    s.actions_only = true;  // for the every-token reading; scan_tokens runs no scanner
    r.in = in;
    r.n = n;
    r.every_token = !quick;
    r.out = out;
    r.line = 1;
    const void* nl = n > 0 ? memchr(in, '\n', n) : nullptr;
    r.line_end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - in) : n;
    read_input_whole(r, quick);
    release_held(r);
}

static const loaded_tables& load_tables() {
    static const loaded_tables* const loaded = [] {
        auto* l = new loaded_tables;
        lint_load_tables(&l->t, &l->s);
        return l;
    }();
    return *loaded;
}
namespace {
// Keeps the findings handed on.
class collector final : public lint_output {
   public:
    explicit collector(std::vector<lint_finding>* out) : out_(out) {}
    void finding(const lint_finding_view& f) override {
        out_->push_back({f.line, f.column, f.check, std::string(f.message), std::string(f.text)});
    }

   private:
    std::vector<lint_finding>* out_;
};
}  // namespace

void lint_stream(const char* in, size_t n, lint_output* out) { lint(in, n, true, out); }

void lint_block(const char* in, size_t n, std::vector<lint_finding>* out) {
    collector keep(out);
    lint(in, n, true, &keep);
}

void lint_block_every_token(const char* in, size_t n, std::vector<lint_finding>* out) {
    collector keep(out);
    lint(in, n, false, &keep);
}

namespace tessarix {

void lint(std::string_view betacode, const std::function<void(const finding_view&)>& each) {
    struct to_function final : lint_output {
        const std::function<void(const finding_view&)>& each;
        explicit to_function(const std::function<void(const finding_view&)>& f) : each(f) {}
        void finding(const lint_finding_view& f) override {
            each({f.line, f.column, f.check, f.message, f.text});
        }
    } out(each);
    lint_stream(betacode.data(), betacode.size(), &out);
}

std::vector<finding> lint(std::string_view betacode) {
    std::vector<finding> found;
    lint(betacode, [&found](const finding_view& f) {
        found.push_back(
            {f.line, f.column, std::string(f.check), std::string(f.message), std::string(f.text)});
    });
    return found;
}

}  // namespace tessarix
