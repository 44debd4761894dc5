// The checks of tessarix-lint: what each finds at a token that the reading hands it, how its
// message says what was probably meant, and the rewrite to it where that has one meaning.
// Nothing here knows a rule by its number; rows are told apart by what the tables made at
// build time say of them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lint_run.h"
#include "rules.h"
#include "scanner.h"
#include "utf8.h"

// The pieces of messages are appended with their lengths known, not found by strlen.
using namespace std::string_view_literals;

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

constexpr char BREVE_LIKE = '^';           // some editions' breve, typed after the letter
constexpr const char* BRACKETS = "[]<>";   // code bytes that close a number as brackets
constexpr const char* NUMERAL_SIGN = "#";  // the keraia, U+0374

constexpr codept ELISION_MARK = 0x02BC;  // what the apostrophe writes after other letters
constexpr char FINAL_FORM_DIGIT = '2';   // after a letter: its final form, "s2"
constexpr size_t READ_AHEAD = 8;         // bytes past a token that may go on from it, at most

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
// A search stops at the other parenthesis or the end of the line, and what it saw answers
// for the parentheses it passed, so that a line of them is looked through once, not once for
// each: they come in input order.
static bool looks_like_parenthesis(lint_run& r, const lint_token& t) {
    if (t.len != 1 || (r.in[t.off] != '(' && r.in[t.off] != ')')) {
        return false;
    }
    size_t off = t.off;
    if (r.in[off] == '(') {
        if (off < r.close_from || off >= r.close_at) {
            size_t i = off + 1;
            while (i < r.n && r.in[i] != ')' && r.in[i] != '\n') {
                ++i;
            }
            r.close_from = off;
            r.close_at = i;
            r.close_found = i < r.n && r.in[i] == ')';
        }
        return r.close_found;
    }
    bool seen = r.open_to != SIZE_MAX && r.open_to <= off;
    size_t stop = seen ? r.open_to : 0;
    size_t i = off;
    while (i > stop && r.in[i - 1] != '(' && r.in[i - 1] != '\n') {
        --i;
    }
    r.open_found = i > stop ? r.in[i - 1] == '(' : seen && r.open_found;
    r.open_to = off;
    return r.open_found;
}

// A letter close before the mark at `off`, with one or two bytes that are neither letters
// nor spaces between ("u^/", an edition's breve): its distance, else 0.
[[gnu::always_inline]] static inline size_t kept_from_letter(const lint_run& r, size_t off) {
    size_t k = 1;
    while (k <= 3 && k <= off && !is_space(r.in[off - k]) && !is_letter(r.in[off - k])) {
        ++k;
    }
    return k > 1 && k <= 3 && k <= off && is_letter(r.in[off - k]) ? k : 0;
}

// Whether the byte at `at` is a parenthesis typed as text that the check of marks alone
// rewrites: a token of its own, kept from no letter.
static bool parenthesis_typed_at(lint_run& r, size_t at) {
    if (at >= r.n || (r.in[at] != '(' && r.in[at] != ')')) {
        return false;
    }
    int rule = 0;
    size_t n = std::min<size_t>(r.n - at, READ_AHEAD);
    lint_token t = {at, yy_match_string(yy_program_automaton(), r.in + at, n, &rule), rule, 0};
    return t.len == 1 && kept_from_letter(r, at) == 0 && looks_like_parenthesis(r, t);
}

static void add_parenthesis_hint(byte_buffer& m, const lint_run& r, const lint_token& t) {
    const char braced[] = {'{', r.in[t.off], '}'};
    m.add("; a parenthesis typed as text? write "sv);
    m.add_quoted(std::string_view(braced, sizeof braced));
}

// Whether the scanner reads `token` alone before the input's bytes from `at` on: nothing of
// them goes on from it.
static bool read_alone(const lint_run& r, std::string_view token, size_t at) {
    std::string s(token);
    s.append(r.in + at, std::min<size_t>(r.n - at, READ_AHEAD));
    int rule = 0;
    int len = yy_match_string(yy_program_automaton(), s.data(), s.size(), &rule);
    return rule != 0 && static_cast<size_t>(len) == token.size() &&
           !(yy_rule_table()[rule - 1].flags & YY_CONTEXT);
}

// The capital meant in place of the capital r.prev and the marks t typed after it: *want.
// A mark of the letter's own that follows them (the iota subscript of "*w)=|") goes with
// them, after the letter, as the scanner would otherwise join it to the new token anyway;
// any other mark after them leaves the capital's meaning open ("*a)/="), but for a
// parenthesis typed as text, which is rewritten too.
static lint_fix capital_fix(lint_run& r, const lint_token& t, std::string* want) {
    size_t end = t.off + t.len;
    auto mark_at = [&r](size_t at) {
        return at < r.n && r.tables.mark_byte[static_cast<unsigned char>(r.in[at])];
    };
    if (mark_at(end) && one_token(*want + r.in[end])) {
        *want += r.in[end++];
    }
    if ((mark_at(end) && !parenthesis_typed_at(r, end)) || !read_alone(r, *want, end)) {
        return {};
    }
    return {LINT_FIX_REPLACE, r.prev.off, end - r.prev.off, *want};
}

// A mark typed after a capital: "*a/" for "*/a".
static void check_mark_after_capital(lint_run& r, const lint_token& t, const std::string& what) {
    std::string_view cap = token_text(r, r.prev);
    std::string_view mark = token_text(r, t);
    size_t letter = cap.find_last_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    std::string msg = quoted(mark) + " typed after the capital " + quoted(cap) +
                      " is written as the capital and a loose " + what;
    lint_fix fix = {};
    std::string want;
    if (letter != std::string_view::npos && letter > 0) {
        want = std::string(cap.substr(0, letter)) + std::string(mark) +
               std::string(cap.substr(letter));
        if (one_token(want)) {
            msg +=
                "; " + quoted(want) + " was meant (the marks of a capital stand before its letter)";
            fix = capital_fix(r, t, &want);
        } else {
            msg += "; no capital " + quoted(cap.substr(letter, 1)) + " takes it";
        }
    }
    report(r, t.off, MARK_AFTER_CAPITAL, msg, mark, fix);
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
    lint_fix fix = {};
    if (bare_capital_sign && letter_next) {
        msg.add_all("\"*"sv, mark, r.in[after],
                    "\" is no capital tessarix knows: it is written as \"*\", a loose "sv,
                    std::string_view(what), " and a small letter"sv);
    } else {
        size_t k = kept_from_letter(r, t.off);
        bool kept = k > 0;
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
            if (!kept) {  // kept from a letter, it may be the letter's mark
                fix = {LINT_FIX_REPLACE, t.off, 1, r.in[t.off] == '(' ? "{(}"sv : "{)}"sv};
            }
        } else if (mark == "\\" && after < r.n && r.in[after] == 'u') {
            msg.add("; a Unicode escape is read only in a verbatim span: write it in braces"sv);
        } else if (letter_next && one_token(r, {next, mark})) {
            msg.add_all("; \""sv, next, mark, "\" was meant (marks follow a small letter)"sv);
        } else if (!pair && !kept) {
            msg.add_all("; for the character itself write \"{"sv, mark, "}\""sv);
        }
    }
    report(r, t.off, STRAY_MARK, msg.view(), mark, fix);
}

void check_mark(lint_run& r, const lint_token& t, uint8_t kind) {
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
        if (!greek ||
            (!pair && one_token(r, {"*", cap.substr(cap.size() - 1), token_text(r, t)}))) {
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
void check_breve(lint_run& r, const lint_token& t) {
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
    // The letter stays, and must be a letter alone: in Coptic and Hebrew mode it may be none.
    lint_fix fix = {};
    if (r.tables.greek_letters[t.mode]) {
        fix = {LINT_FIX_APOSTROPHE, t.off, static_cast<size_t>(t.len), tok.substr(0, 1)};
    }
    report(r, t.off, AMBIGUOUS_APOSTROPHE, msg, tok, fix);
}

void check_missing(lint_run& r, const lint_token& t) {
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
           quoted(tok) + " has no letter in " + mode_rows[t.mode].name +
               " mode: it is written as " + written,
           tok);
}

// A code byte followed by digits that no token takes with it, or a bare code byte that
// only the default rule takes.
void check_code(lint_run& r, const lint_token& t) {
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
        msg.add_all('"', code,
                    "\" is a code that tessarix does not define: it passes through as"
                    " the text \""sv,
                    code, '"');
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
                    "\" alone ("sv, read_as, written, ") and writes \""sv, code.substr(head.size()),
                    "\" as text"sv);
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
// digits; any other backslash is text, and the text ends at a NUL. Escapes and bytes that are
// not UTF-8 are looked for in one pass, in input order, so that each finding comes after the
// one before it.
void check_span(lint_run& r, const lint_token& t) {
    const char* p = r.in + t.off + 1;
    const char* end = r.in + t.off + t.len - 1;
    const char* nul = static_cast<const char*>(memchr(p, '\0', end - p));
    const char* text_end = nul != nullptr ? nul : end;
    while (p < end) {
        const char* b =
            p < text_end ? static_cast<const char*>(memchr(p, '\\', text_end - p)) : nullptr;
        for (const char* stop = b != nullptr ? b : end; p < stop; ++p) {
            if (static_cast<unsigned char>(*p) >= 0x80) {
                codept cp = 0;
                int len = utf8_decode(p, end - p, &cp);
                if (len == 0) {
                    check_non_ascii(r, p - r.in, true);
                }
                p += len > 0 ? len - 1 : 0;
            }
        }
        if (b == nullptr) {
            break;
        }
        if (b + 1 == text_end || b[1] != 'u') {
            p = b + 1;
            continue;
        }
        const char* d = b + 2;
        uint64_t cp = 0;
        while (d < text_end && d - (b + 2) < 6 && isxdigit(static_cast<unsigned char>(*d))) {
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
}

void check_default(lint_run& r, const lint_token& t) {
    unsigned char c = static_cast<unsigned char>(r.in[t.off]);
    if (c == r.tables.span_open) {
        check_unclosed(r, t);
    } else if (c >= 0x80) {
        check_non_ascii(r, t.off, false);
    } else {
        check_code(r, t);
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
    // The form a digit chooses, "s2", writes what the word end would have made of it.
    std::string meant = tok + FINAL_FORM_DIGIT;
    int meant_rule = 0;
    int meant_len =
        yy_match_string(yy_program_automaton(), meant.data(), meant.size(), &meant_rule);
    lint_fix fix = {};
    if (meant_rule != 0 && static_cast<size_t>(meant_len) == meant.size() &&
        !(rows[meant_rule - 1].flags & YY_CONTEXT) &&
        action_output(r.scanner->w, rows[meant_rule - 1], meant) == then) {
        fix = {LINT_FIX_REPLACE, t.off, tok.size(), meant};
    }
    report(r, t.off, FINAL_SIGMA_AT_END,
           quoted(tok) + " is the last byte of the input and is written as " + describe(now) +
               "; before a word end it is " + describe(then) + ": end the input with a line end",
           tok, fix);
}

// At the end of the input: the last token, and the quotations still open.
void check_end(lint_run& r) {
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
