// The state of one run of the checks, shared by the reading (lint.cpp) and the checks
// (lint_checks.cpp): the tokens as they are read, the findings held back, the answers kept.
#ifndef TESSARIX_LINT_RUN_H
#define TESSARIX_LINT_RUN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_buffer.h"
#include "convert.h"
#include "lint.h"
#include "lint_tables.h"
#include "scanner.h"

// One token as the hook saw it.
struct lint_token {
    size_t off;  // offset in the input
    int len;     // its length
    int rule;    // 0 before the first token
    int mode;    // the mode before its action
};

// A finding not yet handed on, see note [findings in input order]; its message and text are
// in lint_run::held_bytes.
struct held_finding {
    size_t off;         // offset of the first byte concerned
    const char* check;  // one of lint_checks
    size_t message_at;  // in held_bytes
    size_t message_len;
    size_t text_at;  // in held_bytes
    size_t text_len;
    lint_fix fix;         // its text empty: its bytes follow the text in held_bytes,
    size_t fix_text_len;  // this many
};

// Whether a string of up to seven bytes is one token, kept by the string: its length and its
// bytes in one word; see one_token.
struct one_token_answer {
    uint64_t key;  // 0: none kept
    bool yes;
};

// A line of a quick run: its bytes, and where its noted bytes are in noted_at.
struct quick_line {
    size_t begin;  // first byte
    size_t end;    // just past its line feed
    size_t noted;  // index of its first noted byte in noted_at
};

// The state of one lint_stream.
struct lint_run {
    const lint_tables& tables;         // what the checks know of the rule table
    const scan_tables& scan;           // the automaton as scan_tokens steps through it
    yy_scanner* scanner{};               // its writer runs the actions; the reference reads with it
    const char* in{};                    // the whole input
    size_t n{};                          // its length
    size_t next{};                       // offset of the next token
    lint_token prev{};                   // the token before the current one
    int prev_quote{};                    // the quotation open before the action of prev
    int lang{};                          // lang_type when mode was found
    int mode{};                          // the mode of lang
    bool settle{};                       // prev may have changed a quotation
    bool quote_open[N_MODES]{};          // by quote group: a quotation is open
    lint_token quote_opener[N_MODES]{};  // by quote group: the token that opened it
    size_t non_ascii_until{};            // no non-ascii finding before this offset
    // What the searches for parentheses saw: no ")" nor line feed after close_from before
    // close_at, which is a ")" when close_found; no "(" nor line feed before open_to back to
    // the byte that answered open_found (see looks_like_parenthesis).
    size_t close_from{};
    size_t close_at{};
    bool close_found{};
    size_t open_to{SIZE_MAX};
    bool open_found{};
    bool every_token{};                  // read by the scanner, every token through its action
    size_t slow_until{};                 // no quick lines are looked for before this offset
    bool in_span{};                      // a span is being looked through
    byte_buffer message{};               // the message being made
    std::vector<held_finding> held{};    // by offset, then in the order found
    byte_buffer held_bytes{};            // their messages and texts
    lint_output* out{};                  // where findings go
    size_t placed{};                     // offset of the last finding handed on
    size_t line_start{};                 // offset where its line begins
    size_t line_end{};                   // offset of its line feed, or n
    int line{};                          // its line, from 1
    one_token_answer one_token_answers[256]{};  // see one_token
    std::vector<quick_line> quick_lines{};      // the quick run being read
    std::vector<size_t> noted_at{};  // offsets of their double quotes and bytes alone
    std::string written{};           // what the actions wrote, dropped
    // By mode and rule, made when first asked for.
    std::string mark_named[N_MODES][YY_N_RULES + 1]{};        // a mark row's mark
    std::string sample_described[N_MODES][YY_N_RULES + 1]{};  // its sample output described

    lint_run(const lint_tables& t, const scan_tables& sc, yy_scanner* s)
        : tables(t), scan(sc), scanner(s) {}
};

inline std::string_view token_text(const lint_run& r, const lint_token& t) {
    return std::string_view(r.in + t.off, t.len);
}

// The conversion state the tokens are read in.
inline conversion_state& state_of(lint_run& r) { return r.scanner->w.conversion; }

// lint.cpp: hands a finding on, in input order (note [findings in input order]), with the
// rewrite that fixes it, when there is one.
void report(lint_run& r, size_t off, const char* check, std::string_view message,
            std::string_view text, const lint_fix& fix = {});

// lint_checks.cpp: each check of a token, and those made at the end of the input.
void check_default(lint_run& r, const lint_token& t);  // a token of the default rule
void check_span(lint_run& r, const lint_token& t);
void check_mark(lint_run& r, const lint_token& t, uint8_t kind);  // a mark or pair of marks
void check_breve(lint_run& r, const lint_token& t);
void check_missing(lint_run& r, const lint_token& t);  // a letter the mode may lack
void check_code(lint_run& r, const lint_token& t);
void check_end(lint_run& r);

// The checks of a token: inside look_at_token, which markup with many findings calls for most
// of its tokens, and the hook of the every-token reading.
[[gnu::always_inline]] inline void check_token(lint_run& r, const lint_token& t, uint8_t kind) {
    if (kind & KIND_DEFAULT) {
        check_default(r, t);
        return;
    }
    if (kind & KIND_SPAN) {
        r.in_span = true;
        check_span(r, t);
        r.in_span = false;
        return;
    }
    if ((kind & (KIND_MARK | KIND_PAIR)) && r.tables.converts[t.mode][t.rule]) {
        check_mark(r, t, kind);
    }
    if ((kind & KIND_BREVE) && r.tables.converts[t.mode][t.rule]) {
        check_breve(r, t);
    }
    if ((kind & (KIND_LETTER | KIND_CAPITAL)) && r.tables.has_missing[t.mode][t.rule]) {
        check_missing(r, t);
    }
    if (kind & KIND_CODE) {
        check_code(r, t);
    }
}


#endif  // TESSARIX_LINT_RUN_H
