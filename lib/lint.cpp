// The checks of tessarix-lint: the program's own scanner reads the input, and a token hook
// looks at every token with the mode and the quotation state it is read in.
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
#include "tessarix/tessarix.hpp"
#include "utf8.h"
#include "convert.h"
#include "lint_tables.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"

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

// grep tag: lint-checks (the names, in the order of lint_checks and of the manual)
constexpr const char* UNCLOSED_SPAN = "unclosed-span";
constexpr const char* STRAY_MARK = "stray-mark";
constexpr const char* MARK_AFTER_CAPITAL = "mark-after-capital";
constexpr const char* AMBIGUOUS_APOSTROPHE = "ambiguous-apostrophe";
constexpr const char* FINAL_SIGMA_AT_END = "final-sigma-at-end";
constexpr const char* MISSING_LETTER = "missing-letter";
constexpr const char* UNKNOWN_CODE = "unknown-code";
constexpr const char* OPEN_QUOTATION = "open-quotation";
constexpr const char* ESCAPE_OUT_OF_RANGE = "escape-out-of-range";
constexpr const char* NON_ASCII = "non-ascii";

const char* const lint_checks[] = {
    UNCLOSED_SPAN,  STRAY_MARK,   MARK_AFTER_CAPITAL, AMBIGUOUS_APOSTROPHE, FINAL_SIGMA_AT_END,
    MISSING_LETTER, UNKNOWN_CODE, OPEN_QUOTATION,     ESCAPE_OUT_OF_RANGE,  NON_ASCII,
    nullptr,
};


constexpr char BREVE_LIKE = '^';          // some editions' breve, typed after the letter
constexpr const char* BRACKETS = "[]<>";  // code bytes that close a number as brackets
constexpr const char* NUMERAL_SIGN = "#";  // the keraia, U+0374

constexpr codept ELISION_MARK = 0x02BC;  // what the apostrophe writes after other letters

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


// Written bytes for a message: printable ASCII as it stands, every other character as U+XXXX.
static std::string describe(const std::string& out) {
    if (out.empty()) {
        return "nothing";
    }
    std::string s;
    for (size_t i = 0; i < out.size();) {
        codept cp = 0;
        int len = utf8_decode(out.data() + i, out.size() - i, &cp);
        unsigned char c = static_cast<unsigned char>(out[i]);
        char buf[16];
        if (len == 1 && c >= 0x20 && c < 0x7F) {
            snprintf(buf, sizeof buf, "%s'%c'", s.empty() ? "" : " ", c);
        } else if (len <= 1) {
            snprintf(buf, sizeof buf, "%sbyte 0x%02X", s.empty() ? "" : " ", c);
            len = 1;
        } else {
            snprintf(buf, sizeof buf, "%sU+%04X", s.empty() ? "" : " ", static_cast<unsigned>(cp));
        }
        s += buf;
        i += len;
    }
    return s;
}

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

// note [findings in input order]
// Findings are handed on in the order of their offsets, those at one offset in the order
// found. The checks run token by token, and each token's checks report at its first byte or
// after it, in order but for two: the findings in a span are found escapes first, and the
// opening mark of a quotation is reported at the end of the input, when the quotation is
// still open then. So the findings of a span are held until it has been looked through, and
// those after an open quotation's mark until it closes; the quotations of most texts close
// on the line they open on.

static void hand_on(lint_run& r, size_t off, const char* check, std::string_view message,
                    std::string_view text) {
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
    r.out->finding({r.line, static_cast<int>(off - r.line_start + 1), check, message, text});
}

static void release_held(lint_run& r) {
    const char* b = r.held_bytes.data();
    for (const held_finding& f : r.held) {
        hand_on(r, f.off, f.check, std::string_view(b + f.message_at, f.message_len),
                std::string_view(b + f.text_at, f.text_len));
    }
    r.held.clear();
    r.held_bytes.clear();
}

static void report(lint_run& r, size_t off, const char* check, std::string_view message,
                   std::string_view text) {
    bool hold = r.in_span;
    for (int g = 0; g < N_MODES; ++g) {
        hold = hold || r.quote_open[g];
    }
    if (!hold) {
        if (!r.held.empty()) {
            release_held(r);
        }
        hand_on(r, off, check, message, text);
        return;
    }
    size_t at = r.held_bytes.size();
    r.held_bytes.add(message);
    r.held_bytes.add(text);
    held_finding f = {off, check, at, message.size(), at + message.size(), text.size()};
    size_t k = r.held.size();
    while (k > 0 && r.held[k - 1].off > off) {
        --k;
    }
    r.held.insert(r.held.begin() + static_cast<std::ptrdiff_t>(k), f);
}

static std::string_view token_text(const lint_run& r, const lint_token& t) {
    return std::string_view(r.in + t.off, t.len);
}

static std::string quoted(std::string_view s) {
    std::string q(1, '"');
    q.append(s);
    q.push_back('"');
    return q;
}

// The messages of the checks that markup and other text give by the thousand are built in
// the run's one string, its room kept, rather than by a chain of + and its temporaries.
static byte_buffer& new_message(lint_run& r) {
    r.message.clear();
    return r.message;
}


// Whether the scanner reads s as one token of a row that is neither the default rule nor
// one with context.
static bool one_token(std::string_view s) {
    int rule = 0;
    int len = yy_match_string(yy_program_automaton(), s.data(), s.size(), &rule);
    if (len != static_cast<int>(s.size()) || rule == 0) {
        return false;
    }
    return !(yy_rule_table()[rule - 1].flags & (YY_ANY | YY_CONTEXT));
}

// Whether the pieces, joined, are one such token. The checks of text with many findings ask
// this of a few short strings again and again, so the answers for strings of up to seven
// bytes are kept in the run.
static bool one_token(lint_run& r, std::initializer_list<std::string_view> pieces) {
    std::string joined;
    uint64_t key = 0;  // the bytes from the second on, and the count in the first
    size_t n = 0;
    for (std::string_view p : pieces) {
        for (char c : p) {
            if (n + 1 < sizeof key) {
                key |= uint64_t{static_cast<unsigned char>(c)} << (8 * (n + 1));
            }
            ++n;
        }
    }
    if (n >= sizeof key) {
        for (std::string_view p : pieces) {
            joined.append(p);
        }
        return one_token(std::string_view(joined));
    }
    key |= n;
    one_token_answer& kept = r.one_token_answers[(key * 0x9E3779B97F4A7C15ull) >> 56];
    if (kept.key != key) {
        char buf[sizeof key];
        for (size_t i = 0; i < n; ++i) {
            buf[i] = static_cast<char>(key >> (8 * (i + 1)));
        }
        kept = {key, one_token(std::string_view(buf, n))};
    }
    return kept.yes;
}

static std::string mark_name(const std::string& out) {
    switch (single_codept(out)) {
        case 0x0313:
            return "smooth breathing";
        case 0x0314:
            return "rough breathing";
        case 0x0301:
            return "acute";
        case 0x0300:
            return "grave";
        case 0x0342:
            return "circumflex";
        case 0x0308:
            return "diaeresis";
        case 0x0345:
            return "iota subscript";
        default:
            return describe(out);
    }
}

static bool has_length_mark(const lint_run& r, std::string_view s) {
    for (char c : s) {
        if (r.tables.length_mark[static_cast<unsigned char>(c)]) {
            return true;
        }
    }
    return false;
}

static bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "(" with a ")" later on its line, or ")" with a "(" before it: parentheses typed as text.
static bool looks_like_parenthesis(const lint_run& r, const lint_token& t) {
    if (t.len != 1 || (r.in[t.off] != '(' && r.in[t.off] != ')')) {
        return false;
    }
    bool opening = r.in[t.off] == '(';
    char other = opening ? ')' : '(';
    for (size_t i = t.off; opening ? ++i < r.n : i-- > 0;) {
        if (r.in[i] == '\n') {
            return false;
        }
        if (r.in[i] == other) {
            return true;
        }
    }
    return false;
}

static void add_parenthesis_hint(byte_buffer& m, const lint_run& r, const lint_token& t) {
    const char braced[] = {'{', r.in[t.off], '}'};
    m.add("; a parenthesis typed as text? write "sv);
    m.add_quoted(std::string_view(braced, sizeof braced));
}

// A mark typed after a capital: "*a/" for "*/a".
static void check_mark_after_capital(lint_run& r, const lint_token& t, const std::string& what) {
    std::string_view cap = token_text(r, r.prev);
    std::string_view mark = token_text(r, t);
    size_t letter = cap.find_last_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    std::string msg = quoted(mark) + " typed after the capital " + quoted(cap) +
                      " is written as the capital and a loose " + what;
    if (letter != std::string_view::npos && letter > 0) {
        std::string want = std::string(cap.substr(0, letter)) + std::string(mark) +
                           std::string(cap.substr(letter));
        if (one_token(want)) {
            msg +=
                "; " + quoted(want) + " was meant (the marks of a capital stand before its letter)";
        } else {
            msg += "; no capital " + quoted(cap.substr(letter, 1)) + " takes it";
        }
    }
    report(r, t.off, MARK_AFTER_CAPITAL, msg, mark);
}

// A mark after a small letter that cannot carry it: a reordering of the letter's token that
// the scanner takes whole is what was probably meant.
static void check_mark_after_letter(lint_run& r, const lint_token& t, const std::string& what) {
    std::string_view letter = token_text(r, r.prev);
    std::string_view mark = token_text(r, t);
    byte_buffer& msg = new_message(r);
    msg.add_all('"', letter, "\" cannot carry \""sv, mark, "\": it is written as a loose "sv,
                std::string_view(what), " after it"sv);
    if (looks_like_parenthesis(r, t)) {
        add_parenthesis_hint(msg, r, t);
        report(r, t.off, STRAY_MARK, msg.view(), mark);
        return;
    }
    bool reordered = false;
    for (size_t i = letter.size(); i >= 1 && !reordered; --i) {
        reordered = one_token(r, {letter.substr(0, i), mark, letter.substr(i)});
        if (reordered) {
            msg.add_all("; \""sv, letter.substr(0, i), mark, letter.substr(i), "\" was meant"sv);
        }
    }
    // "ib/" for 12: the acute typed as the numeral sign after letters used as a number.
    size_t after = t.off + t.len;
    if (!reordered && mark == "/" && (after == r.n || !is_letter(r.in[after]))) {
        msg.add_all("; if a numeral sign was meant, write \""sv, NUMERAL_SIGN, '"');
    }
    report(r, t.off, STRAY_MARK, msg.view(), mark);
}

static void check_mark_alone(lint_run& r, const lint_token& t, bool pair, const std::string& what) {
    std::string_view mark = token_text(r, t);
    size_t after = t.off + t.len;
    bool letter_next = after < r.n && is_letter(static_cast<unsigned char>(r.in[after]));
    std::string_view prev = r.prev.rule != 0 ? token_text(r, r.prev) : std::string_view();
    bool bare_capital_sign =
        prev.size() == 1 && prev[0] == CAPITAL_SIGN && (r.tables.kind[r.prev.rule] & KIND_DEFAULT);
    if (pair && !letter_next && !bare_capital_sign) {
        return;  // spacing marks standing alone are what they write
    }
    byte_buffer& msg = new_message(r);
    if (bare_capital_sign && letter_next) {
        msg.add_all("\"*"sv, mark, r.in[after],
                    "\" is no capital tessarix knows: it is written as \"*\", a loose "sv,
                    std::string_view(what), " and a small letter"sv);
    } else {
        // A letter close before, with something else between: "u^/", an edition's breve.
        size_t k = 1;
        while (k <= 3 && k <= t.off && !is_space(r.in[t.off - k]) && !is_letter(r.in[t.off - k])) {
            ++k;
        }
        bool kept = k > 1 && k <= 3 && k <= t.off && is_letter(r.in[t.off - k]);
        if (kept) {
            msg.add_all('"', mark, "\" is kept from the letter \""sv, r.in[t.off - k], "\" by \""sv,
                        std::string_view(r.in + t.off - k + 1, k - 1),
                        "\": it is written as a loose "sv, std::string_view(what), " on that"sv);
        } else {
            msg.add_all('"', mark, "\" follows no letter: it is written as a loose "sv,
                        std::string_view(what), " on whatever precedes it"sv);
        }
        std::string_view next = letter_next ? std::string_view(r.in + after, 1) : "";
        if (looks_like_parenthesis(r, t)) {
            add_parenthesis_hint(msg, r, t);
        } else if (mark == "\\" && after < r.n && r.in[after] == 'u') {
            msg.add("; a Unicode escape is read only in a verbatim span: write it in braces"sv);
        } else if (letter_next && one_token(r, {next, mark})) {
            msg.add_all("; \""sv, next, mark, "\" was meant (marks follow a small letter)"sv);
        } else if (!pair && !kept) {
            msg.add_all("; for the character itself write \"{"sv, mark, "}\""sv);
        }
    }
    report(r, t.off, STRAY_MARK, msg.view(), mark);
}

static void check_mark(lint_run& r, const lint_token& t, uint8_t kind) {
    bool pair = kind & KIND_PAIR;
    const std::string& out = r.tables.sample_out[t.mode][t.rule];
    std::string& what = r.mark_named[t.mode][t.rule];
    if (what.empty()) {
        what = pair ? "pair of spacing marks " + describe(out) : mark_name(out);  // never empty
    }
    uint8_t before = r.prev.rule != 0 ? r.tables.kind[r.prev.rule] : 0;
    bool greek = r.tables.greek_letters[t.mode];
    if (before & KIND_CAPITAL) {
        // In a script without precomposed letters a mark combines with its letter as meant;
        // so does a mark that the capital's letter takes after it ("*/A|").
        std::string_view cap = token_text(r, r.prev);
        if (!greek || (!pair && one_token(r, {"*", cap.substr(cap.size() - 1), token_text(r, t)}))) {
            return;
        }
        check_mark_after_capital(r, t, what);
        return;
    }
    if (before & KIND_LETTER) {
        // Unicode has no letter with a breve or macron and another mark: those combine.
        if (!greek || has_length_mark(r, token_text(r, r.prev))) {
            return;
        }
        check_mark_after_letter(r, t, what);
        return;
    }
    check_mark_alone(r, t, pair, what);
}

// "a'" at the end of a word: the breve, where an elision was more likely meant.
static void check_breve(lint_run& r, const lint_token& t) {
    size_t after = t.off + t.len;
    if (after < r.n) {
        unsigned char c = static_cast<unsigned char>(r.in[after]);
        if (is_letter(c) || is_digit(c) || r.tables.mark_byte[c]) {
            return;
        }
    }
    std::string_view tok = token_text(r, t);
    char elision[8];
    snprintf(elision, sizeof elision, "%04X", static_cast<unsigned>(ELISION_MARK));
    std::string msg = quoted(tok) + " at the end of a word is written as " +
                      describe(r.tables.sample_out[t.mode][t.rule]) +
                      ", the letter with breve; if an elision was meant, write " +
                      quoted(std::string(1, tok[0]) + "{\\u" + elision + "}");
    report(r, t.off, AMBIGUOUS_APOSTROPHE, msg, tok);
}

static void check_missing(lint_run& r, const lint_token& t) {
    const std::vector<missing_entry>& v = r.tables.missing[t.mode];
    std::string_view tok = token_text(r, t);
    auto at =
        std::lower_bound(v.begin(), v.end(), t, [&](const missing_entry& e, const lint_token& k) {
            return e.rule != k.rule ? e.rule < k.rule : std::string_view(e.token) < tok;
        });
    if (at == v.end() || at->rule != t.rule || at->token != tok) {
        return;
    }
    std::string written = at->out.empty() ? "nothing" : "the control " + describe(at->out);
    report(r, t.off, MISSING_LETTER,
           quoted(tok) + " has no letter in " + mode_rows[t.mode].name + " mode: it is written as " +
               written,
           tok);
}

// A code byte followed by digits that no token takes with it, or a bare code byte that
// only the default rule takes.
static void check_code(lint_run& r, const lint_token& t) {
    unsigned char c = static_cast<unsigned char>(r.in[t.off]);
    if (!r.tables.code_byte[c]) {
        return;
    }
    size_t end = t.off + t.len;
    while (end < r.n && is_digit(static_cast<unsigned char>(r.in[end]))) {
        ++end;
    }
    bool by_default = r.tables.kind[t.rule] & KIND_DEFAULT;
    if (end == t.off + t.len && !(by_default && r.tables.bare_code_byte[c])) {
        return;
    }
    // "[2]" is a number in brackets, which is written as typed: not the code "[2".
    const char* closer = strchr(BRACKETS, c);
    if (closer != nullptr && (closer - BRACKETS) % 2 == 0 && end < r.n && r.in[end] == closer[1]) {
        return;
    }
    std::string_view code(r.in + t.off, end - t.off);
    std::string_view head = token_text(r, t);
    byte_buffer& msg = new_message(r);
    if (by_default) {
        msg.add_all('"', code, "\" is a code that tessarix does not define: it passes through as"
                               " the text \""sv, code, '"');
        if (c == static_cast<unsigned char>(BREVE_LIKE) && t.off > 0 &&
            is_letter(static_cast<unsigned char>(r.in[t.off - 1]))) {
            msg.add_all("; if it is a breve, tessarix's breve is "sv, APOSTROPHE,
                        " after the letter"sv);
        }
    } else {
        std::string_view read_as, written;
        if (r.tables.changes_mode[t.rule]) {
            read_as = "a mode code"sv;
        } else if (r.tables.changes_quote[t.rule]) {
            read_as = "a quotation mark"sv;
        } else {
            std::string& described = r.sample_described[t.mode][t.rule];
            if (described.empty()) {
                described = describe(r.tables.sample_out[t.mode][t.rule]);  // never empty
            }
            read_as = "written as "sv;
            written = described;
        }
        msg.add_all('"', code, "\" is a code that tessarix does not define: it reads \""sv, head,
                    "\" alone ("sv, read_as, written, ") and writes \""sv,
                    code.substr(head.size()), "\" as text"sv);
    }
    report(r, t.off, UNKNOWN_CODE, msg.view(), code);
}

// Bytes past ASCII, once per line; in a span only those that are not UTF-8.
static void check_non_ascii(lint_run& r, size_t off, bool in_span) {
    if (off < r.non_ascii_until) {
        return;
    }
    const void* nl = memchr(r.in + off, '\n', r.n - off);
    size_t line_end = nl != nullptr ? static_cast<const char*>(nl) - r.in : r.n;
    r.non_ascii_until = line_end;
    size_t end = off;
    bool utf8 = true;
    while (end < line_end && static_cast<unsigned char>(r.in[end]) >= 0x80) {
        codept cp = 0;
        int len = utf8_decode(r.in + end, line_end - end, &cp);
        utf8 = utf8 && len > 0;
        end += len > 0 ? len : 1;
    }
    std::string_view msg;
    if (in_span) {
        msg =
            "bytes that are not UTF-8 in a verbatim span: written as they stand, they make the "
            "output invalid UTF-8";
    } else if (utf8) {
        msg = "text already in UTF-8, not Beta Code: it passes through unchanged";
    } else {
        msg =
            "bytes past ASCII that are not UTF-8 (another encoding?): they pass through and "
            "make the output invalid UTF-8";
    }
    report(r, off, NON_ASCII, msg, std::string_view(r.in + off, end - off));
}

static void check_unclosed(lint_run& r, const lint_token& t) {
    size_t after = t.off + 1;
    bool next_open = memchr(r.in + after, r.tables.span_open, r.n - after) != nullptr;
    std::string open(1, static_cast<char>(r.tables.span_open));
    std::string msg = quoted(open) + " has no closing brace before " +
                      (next_open ? "the next " + quoted(open) + " (spans do not nest)"
                                 : std::string("the end of the input")) +
                      ": the brace is written as it stands and the text after it is converted "
                      "as Beta Code";
    report(r, t.off, UNCLOSED_SPAN, msg, open);
}

// The escapes of a span as the span's action reads them: "\u" and up to six hexadecimal
// digits; any other backslash is text, and the text ends at a NUL.
static void check_span(lint_run& r, const lint_token& t) {
    const char* p = r.in + t.off + 1;
    const char* end = r.in + t.off + t.len - 1;
    const char* nul = static_cast<const char*>(memchr(p, '\0', end - p));
    end = nul != nullptr ? nul : end;
    for (const char* b; (b = static_cast<const char*>(memchr(p, '\\', end - p))) != nullptr;) {
        if (b + 1 == end || b[1] != 'u') {
            p = b + 1;
            continue;
        }
        const char* d = b + 2;
        uint64_t cp = 0;
        while (d < end && d - (b + 2) < 6 && isxdigit(static_cast<unsigned char>(*d))) {
            cp = cp * 16 + (is_digit(*d) ? *d - '0' : (*d | 0x20) - 'a' + 10);
            ++d;
        }
        if (cp > MAX_CODEPT) {
            char msg[96];
            snprintf(msg, sizeof msg,
                     "the escape stands for U+%llX, past U+10FFFF: it is not written",
                     static_cast<unsigned long long>(cp));
            report(r, b - r.in, ESCAPE_OUT_OF_RANGE, msg, std::string_view(b, d - b));
        }
        p = d;
    }
    for (const char* q = r.in + t.off + 1; q < r.in + t.off + t.len - 1; ++q) {
        if (static_cast<unsigned char>(*q) >= 0x80) {
            codept cp = 0;
            int len = utf8_decode(q, r.in + t.off + t.len - 1 - q, &cp);
            if (len == 0) {
                check_non_ascii(r, q - r.in, true);
            }
            q += len > 0 ? len - 1 : 0;
        }
    }
}

static void check_default(lint_run& r, const lint_token& t) {
    unsigned char c = static_cast<unsigned char>(r.in[t.off]);
    if (c == r.tables.span_open) {
        check_unclosed(r, t);
    } else if (c >= 0x80) {
        check_non_ascii(r, t.off, false);
    } else {
        check_code(r, t);
    }
}

// The conversion state the tokens are read in.
static conversion_state& state_of(lint_run& r) { return r.scanner->w.conversion; }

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

// The checks of a token: inside look_at_token, which markup with many findings calls for most
// of its tokens, and the hook of the every-token reading.
[[gnu::always_inline]] inline static void check_token(lint_run& r, const lint_token& t,
                                                      uint8_t kind) {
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

// A last token that would write otherwise before a word end: the sigma.
static void check_last_token(lint_run& r) {
    const lint_token& t = r.prev;
    if (t.rule == 0 || yy_mode(state_of(r)) != t.mode || r.tables.changes_mode[t.rule] ||
        r.tables.changes_quote[t.rule]) {
        return;
    }
    std::string tok(token_text(r, t));
    std::string ended = tok + "\n";
    int rule = 0;
    int len = yy_match_string(yy_program_automaton(), ended.data(), ended.size(), &rule);
    const yy_rule* rows = yy_rule_table();
    if (rule == 0 || rule == t.rule || len != static_cast<int>(ended.size()) ||
        !(rows[rule - 1].flags & YY_CONTEXT) || r.tables.changes_quote[rule]) {
        return;
    }
    std::string now = action_output(r.scanner->w, rows[t.rule - 1], tok);
    std::string then = action_output(r.scanner->w, rows[rule - 1], tok);
    if (now == then) {
        return;
    }
    report(r, t.off, FINAL_SIGMA_AT_END,
           quoted(tok) + " is the last byte of the input and is written as " + describe(now) +
               "; before a word end it is " + describe(then) + ": end the input with a line end",
           tok);
}

static void finish(lint_run& r) {
    settle_previous(r);
    check_last_token(r);
    for (int g = 0; g < N_MODES; ++g) {
        if (r.quote_open[g]) {
            const lint_token& q = r.quote_opener[g];
            report(r, q.off, OPEN_QUOTATION,
                   "the double quotation opened here (" +
                       describe(r.tables.sample_out[q.mode][q.rule]) +
                       ") is still open at the end of the input: no closing mark is written",
                   token_text(r, q));
        }
    }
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
            r.prev = {next - 1, 1, static_cast<int>(r.scan.first[in[next - 1]] & SCAN_RULE), t.mode};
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
                (pair[r.scan.ec[in[q]] * nc + r.scan.ec[in[q + 1]]] >> r.scan.ec[in[q + 2]] & 1) == 0) {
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
            prev_found = pair_last ? state_info[fsm.nxt[(r.scan.first[in[pair_at]] >> SCAN_ROW_SHIFT) +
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
        end = r.slow_until >= r.n ? r.n : line_end(r, r.slow_until - 1);  // first line end at or past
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
    if (holder->s.hook != nullptr) {  // a run on this thread is in progress: an output callback lints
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
        found.push_back({f.line, f.column, std::string(f.check), std::string(f.message),
                         std::string(f.text)});
    });
    return found;
}

}  // namespace tessarix
