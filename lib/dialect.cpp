// Dialects: Beta Code typed in the Perseus or the TLG conventions, rewritten into tessarix's.
#include "dialect.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "scanner.h"

// clang-format off: the generated tables need the types above
#include "dialect_tables.inc"  // printed by gen_dialect; see note [the dialect tables] there
// clang-format on

// grep tag: dialect-kinds
const char* const dialect_kind_names[DIALECT_N_KINDS] = {
    "macron", "breve", "character", "format-removed", "format-kept", "separator",
};

namespace {

constexpr char CAPITAL_SIGN = '*';
constexpr std::string_view EMPTY_SPAN = "{}";  // writes nothing, and keeps its neighbours apart
constexpr char PERSEUS_MACRON = '_';
constexpr char PERSEUS_BREVE = '^';
constexpr uint16_t COMBINING_MACRON = 0x0304;  // a second length mark, written as a mark
constexpr uint16_t COMBINING_BREVE = 0x0306;
constexpr char TLG_SEPARATOR = '`';  // the manual's null character: "&4`1" is "&4" and a "1"
// "[2]" is a number in brackets, not the code "[2", as tessarix-lint reads it: an opening
// bracket here, its closing one after it.
constexpr const char* NUMBER_BRACKETS = "[]<>";

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The scanner's automaton; a state is its row, as the matcher has it (note [the match loop]).
const yy_automaton& fsm() { return yy_program_automaton(); }

uint32_t start_state() { return static_cast<uint32_t>(YY_START * fsm().n_classes); }

constexpr uint32_t DEAD = 0;  // the dead state's row

// The state after byte c from state, DEAD when the automaton can go no further.
uint32_t next_state(uint32_t state, unsigned char c) {
    return fsm().match[state + fsm().ec[c]] >> YY_MATCH_ROW_SHIFT;
}

struct token {
    size_t len;  // bytes, the context byte of a final sigma given back
    int rule;
};

// The token tessarix takes at in[at]: the longest that some rule accepts, as the scanner's
// automaton finds it. Every byte is a token at least (the default rule).
token match(const char* in, size_t n, size_t at) {
    int rule = 0;
    size_t len = static_cast<size_t>(yy_match_string(fsm(), in + at, n - at, &rule));
    return {len - dialect_rule_context[rule], rule};
}

// One call of dialect_rewrite_text.
struct rewrite_run {
    const char* in;
    size_t n;
    std::string* out;
    std::vector<dialect_rewrite>* rewrites;  // null when not asked for
    bool keep_format;
    size_t copied = 0;                 // input before this is in out, as is or rewritten
    int mode = dialect_first_mode;     // the language mode (perseus)
    size_t code_end = SIZE_MAX;        // where the last code ended (tlg)
    bool brace_waits = false;          // see note [a brace that waits]
    size_t last_at = 0, last_len = 0;  // the token read last, if the output ends with it
    bool quotation_open[tlg_n_quotations + 1] = {};  // by quotation mark: opened, not closed
};

void rewrite(rewrite_run& r, size_t at, size_t len, dialect_kind kind, std::string_view text) {
    r.out->append(r.in + r.copied, at - r.copied);
    if (r.rewrites != nullptr) {
        r.rewrites->push_back({at, len, r.out->size(), text.size(), kind});
    }
    r.out->append(text);
    r.copied = at + len;
}

// note [a piece read alone]
// A rewrite writes several tokens in a row (the letter with its new mark, a mark typed with
// it, a span) that tessarix must read one by one, as they were meant. So before each piece
// the automaton is asked whether the token before it could go on with its first byte, and
// then the empty span, which writes nothing, stands between them; the same is asked of the
// byte after the rewrite.
struct pieces {
    std::string text;
    uint32_t state = start_state();  // the automaton after the last piece, read from its start

    void add(std::string_view piece) {
        if (!text.empty() && next_state(state, static_cast<unsigned char>(piece[0])) != DEAD) {
            text += EMPTY_SPAN;
        }
        text += piece;
        state = start_state();
        for (char c : piece) {
            state = next_state(state, static_cast<unsigned char>(c));
        }
    }
    void end_before(const char* in, size_t n, size_t at) {
        if (at < n && next_state(state, static_cast<unsigned char>(in[at])) != DEAD) {
            text += EMPTY_SPAN;
        }
    }
};

// A verbatim span of Unicode escapes of the marks (combining, none of them a digit).
std::string span_of_marks(const std::vector<uint16_t>& marks) {
    std::string s(1, dialect_span_open);
    for (uint16_t cp : marks) {
        char escape[8];
        snprintf(escape, sizeof escape, "\\u%04X", cp);
        s += escape;
    }
    return s + dialect_span_close;
}

// The bytes of the tokens from `at` on that are marks alone or in pairs; returns where they end.
size_t take_marks(const char* in, size_t n, size_t at, std::string* marks) {
    while (at < n) {
        token t = match(in, n, at);
        if (!std::all_of(in + at, in + at + t.len, [](char c) {
                return dialect_mark_codept[static_cast<unsigned char>(c)] != 0;
            })) {
            break;
        }
        marks->append(in + at, t.len);
        at += t.len;
    }
    return at;
}

// note [the Perseus length marks]
// Perseus texts type the macron "_" and the breve "^" after the vowel, where tessarix's "&"
// and "'" stand right after a small letter and between "*" and a capital's letter. Only a, i
// and u take them: the other vowels are long or short by themselves, and an "_" after them
// or after a consonant is a numeral's or a cited letter's bar (LSJ "w(/ras q_"), or a typo.
// A letter token of Greek mode (a small letter with the marks it took, or a capital), the
// marks after it, "_" or "^" (and the other one after it: either quantity), and the marks
// after that become the letter with tessarix's mark, then the other marks: Unicode has no
// letter with a length mark and another mark, so they are combining marks after it, the
// length mark, nearest the letter, first. One mark after a small letter is typed as it is
// ("a^/" is "a'/"); more (which "){}/" could type, ")/" being a spacing pair), the second
// length mark, and the marks of a capital, which tessarix-lint would take for marks typed
// after the capital, go in one span of escapes ("a^)/" is "a'{\u0313\u0301}": alpha,
// breve, smooth breathing, acute). A letter that already carries "&" or "'" is left as it is.
size_t perseus_length_mark(rewrite_run& r, size_t at, const token& t) {
    std::string_view tok(r.in + at, t.len);
    size_t letter = 0;  // a capital: "*", its marks, the letter, perhaps the iota subscript
    if (tok[0] == CAPITAL_SIGN) {
        letter = 1;
        while (letter < tok.size() && !is_letter(static_cast<unsigned char>(tok[letter]))) {
            ++letter;
        }
    }
    const char codes[] = {dialect_macron, dialect_breve};
    if (letter == tok.size() || !dialect_length_letter[static_cast<unsigned char>(tok[letter])] ||
        tok.find_first_of(std::string_view(codes, 2)) != std::string_view::npos) {
        return 0;
    }
    std::string marks(tok.substr(letter > 0 ? 1 : 0, letter > 0 ? letter - 1 : 0));
    marks += tok.substr(letter + 1);
    size_t end = take_marks(r.in, r.n, at + t.len, &marks);
    char first = end < r.n ? r.in[end] : 0;
    if (first != PERSEUS_MACRON && first != PERSEUS_BREVE) {
        return 0;
    }
    char other = first == PERSEUS_MACRON ? PERSEUS_BREVE : PERSEUS_MACRON;
    bool both = end + 1 < r.n && r.in[end + 1] == other;
    end = take_marks(r.in, r.n, end + 1 + both, &marks);

    char code = first == PERSEUS_MACRON ? dialect_macron : dialect_breve;
    pieces p;
    p.add(letter > 0 ? std::string{CAPITAL_SIGN, code, tok[letter]}
                     : std::string{tok[letter], code});
    if (letter == 0 && !both && marks.size() == 1) {
        p.add(marks);
    } else if (both || !marks.empty()) {
        std::vector<uint16_t> combining;
        if (both) {
            combining.push_back(other == PERSEUS_MACRON ? COMBINING_MACRON : COMBINING_BREVE);
        }
        for (char m : marks) {
            combining.push_back(dialect_mark_codept[static_cast<unsigned char>(m)]);
        }
        p.add(span_of_marks(combining));
    }
    p.end_before(r.in, r.n, end);
    rewrite(r, at, end - at, first == PERSEUS_MACRON ? DIALECT_MACRON : DIALECT_BREVE, p.text);
    return end - at;
}

size_t perseus_step(rewrite_run& r, size_t at) {
    token t = match(r.in, r.n, at);
    if (r.mode == dialect_greek_mode) {
        if (size_t len = perseus_length_mark(r, at, t)) {
            return at + len;  // letters and marks: the mode stays
        }
    }
    r.mode = dialect_rule_mode[t.rule] >= 0 ? dialect_rule_mode[t.rule] : r.mode;
    return at + t.len;
}

// Whether the token the output ends with and the one at `at` would be read as one, as "a"
// and the Latin code "&" would be once the "^" between them is removed: alpha with macron.
// A removed code leaves the empty span there, so that each is read as it was; elsewhere the
// text reads as if the code were not there ("s@1a", a page end inside a word, is "sa").
bool joins(const rewrite_run& r, size_t at) {
    if (r.last_len == 0 || at == r.n) {
        return false;
    }
    uint32_t state = start_state();
    for (size_t i = r.last_at; i < r.last_at + r.last_len; ++i) {
        state = next_state(state, static_cast<unsigned char>(r.in[i]));
    }
    return next_state(state, static_cast<unsigned char>(r.in[at])) != DEAD;
}

// note [a brace that waits]
// A "{" that tessarix reads as text (no "}" comes before the next "{") waits, as it were, for
// the next brace. Removing a TLG code "{1" or "}1" after it would change which brace that is,
// and could turn the "{" into the start of a span; so such a code is removed as the empty
// span "{}" instead, which is a "{" as before. Every span written ends the wait, and so does
// a span of the text; a "{" that stays text, or a code "{n" left as typed, begins one.
void tlg_format(rewrite_run& r, size_t at, size_t len, const tlg_code& code) {
    if (r.keep_format) {
        rewrite(r, at, len, DIALECT_FORMAT_KEPT, code.text);
        r.brace_waits = false;
        r.last_len = 0;
        return;
    }
    bool brace = code.code[0] == dialect_span_open || code.code[0] == dialect_span_close;
    bool apart = (brace && r.brace_waits) || joins(r, at + len);
    rewrite(r, at, len, DIALECT_FORMAT_REMOVED, apart ? EMPTY_SPAN : "");
    r.brace_waits = r.brace_waits && !brace;
    r.last_len = apart ? 0 : r.last_len;  // nothing written: the token before is still last
}

// note [the text types and the span]
// The manual's text types "{1" ... "}1" use the brace that opens tessarix's verbatim span.
// In the tlg dialect a "{" or "}" right before a digit is such a code, wherever a "}" may
// come later ("{1*plat}1" is the title, not a span of "1*plat"); any other "{" is the span
// as tessarix reads it, so that what tessarix-encode and this rewriter write ("{\u03DB}",
// "{}", "{@1}") stays what it is, and the rewriter finds nothing to do in its own output.
// The manual's bare "{" (a speaker, deprecated for "{41" and others) is left to tessarix.
// A span that begins with a digit ("{12}") must be written "{\u0031\u0032}" in the dialect.

// A TLG code at `at` ("#2", "*#2", "%", "{1"): rewritten, or left as typed where the table
// does not know it. Returns its length, 0 where no code begins here.
size_t tlg_code_at(rewrite_run& r, size_t at) {
    size_t head = at + (r.in[at] == CAPITAL_SIGN);
    if (head >= r.n || !tlg_code_byte[static_cast<unsigned char>(r.in[head])]) {
        return 0;
    }
    size_t end = head + 1;
    while (end < r.n && is_digit(static_cast<unsigned char>(r.in[end]))) {
        ++end;
    }
    size_t digits = end - head - 1;
    const char* bracket = strchr(NUMBER_BRACKETS, r.in[head]);
    if (bracket != nullptr && (bracket - NUMBER_BRACKETS) % 2 == 0 && digits > 0 && end < r.n &&
        r.in[end] == bracket[1]) {
        return end + 1 - at;  // left as typed, its closing bracket too: "[1]1" is no "]1"
    }
    if (digits == 0 && (head > at || !tlg_bare_code[static_cast<unsigned char>(r.in[head])])) {
        return 0;  // a byte tessarix reads itself
    }
    std::string_view typed(r.in + at, end - at);
    const tlg_code* code = tlg_find_code(typed);
    if (code == nullptr || code->kind == TLG_NONE) {
        if (head > at) {
            return 0;  // "*" before a code it does not make: "*#9" is "*" and "#9"
        }
        r.brace_waits = r.brace_waits || r.in[head] == dialect_span_open;
        r.code_end = end;
        r.last_at = end - 1;  // a digit, a token of its own
        r.last_len = 1;
        return end - at;
    }
    if (code->kind == TLG_FORMAT) {
        tlg_format(r, at, end - at, *code);
    } else {
        bool closes = code->kind == TLG_QUOTATION && r.quotation_open[code->quotation];
        rewrite(r, at, end - at, DIALECT_CHARACTER, closes ? code->closing : code->text);
        if (code->kind == TLG_QUOTATION) {
            r.quotation_open[code->quotation] = !closes;
        }
        r.brace_waits = false;
        r.last_len = 0;  // a span: nothing joins it
    }
    r.code_end = end;
    return end - at;
}

size_t tlg_step(rewrite_run& r, size_t at) {
    if (size_t len = tlg_code_at(r, at)) {
        return at + len;
    }
    if (r.in[at] == TLG_SEPARATOR && at == r.code_end && at + 1 < r.n &&
        is_digit(static_cast<unsigned char>(r.in[at + 1]))) {
        rewrite(r, at, 1, DIALECT_SEPARATOR, EMPTY_SPAN);
        r.brace_waits = false;
        r.last_len = 0;
        return at + 1;
    }
    token t = match(r.in, r.n, at);
    if (r.in[at] == dialect_span_open) {
        r.brace_waits = t.rule != dialect_span_rule;
    }
    // "a&" is alpha with macron to tessarix, alpha and the Latin code to the manual, which has
    // no macron code: "a{}&".
    if (t.len == 2 && r.in[at + 1] == dialect_macron &&
        dialect_length_letter[static_cast<unsigned char>(r.in[at])]) {
        rewrite(r, at + 1, 0, DIALECT_SEPARATOR, EMPTY_SPAN);
        r.last_len = 0;
        return at + 1;
    }
    r.last_at = at;
    r.last_len = t.len;
    at += t.len;
    r.code_end = dialect_rule_mode[t.rule] >= 0 ? at : r.code_end;  // "&4`1"
    return at;
}

// The bytes where a dialect may have something to do: a mode code, a span, and its own.
using byte_set = std::array<bool, 256>;

constexpr byte_set stops(dialect_name d) {
    byte_set s{};
    for (int b = 0; b < 256; ++b) {
        s[b] = dialect_mode_byte[b] || b == dialect_span_open ||
               (d == DIALECT_PERSEUS ? b == PERSEUS_MACRON || b == PERSEUS_BREVE
                                     : tlg_code_byte[b] || tlg_bare_code[b] || b == TLG_SEPARATOR);
    }
    return s;
}
constexpr byte_set perseus_stops = stops(DIALECT_PERSEUS);
constexpr byte_set tlg_stops = stops(DIALECT_TLG);

// note [passing over the quiet stretches]
// Only the tokens at and before a stop byte can make a rewrite or change what the next one
// reads (a mode, a span, a code just ended). So the reading jumps to the next stop byte,
// goes back to the nearest byte after which a token always begins (a space, most
// punctuation: gen_dialect finds them) and which is no mark, and reads token by token from
// there until it is past the stop. Every byte is looked at at most three times.
// dialect_rewrite_every_token, which reads every token, is the reference the tests hold this to.
void read_to_stops(rewrite_run& r, size_t (*step)(rewrite_run&, size_t), const byte_set& stop) {
    for (size_t at = 0; at < r.n;) {
        size_t p = at;
        while (p < r.n && !stop[static_cast<unsigned char>(r.in[p])]) {
            ++p;
        }
        if (p == r.n) {
            return;
        }
        // The token that holds the stop byte begins here or after, and so does a letter with
        // the marks typed after it, which a length mark may follow ("?" is a token alone).
        size_t from = p;
        while (from > at && (!dialect_sync_byte[static_cast<unsigned char>(r.in[from - 1])] ||
                             dialect_mark_codept[static_cast<unsigned char>(r.in[from - 1])])) {
            --from;
        }
        r.last_len = from > at ? 0 : r.last_len;  // after a byte that is a token alone
        for (at = from; at <= p;) {
            at = step(r, at);
        }
    }
}

void rewrite_text(const char* in, size_t n, dialect_name dialect, bool keep_format,
                  std::string* out, std::vector<dialect_rewrite>* rewrites, bool every_token) {
    rewrite_run r = {
        .in = in, .n = n, .out = out, .rewrites = rewrites, .keep_format = keep_format};
    size_t (*step)(rewrite_run&, size_t) = dialect == DIALECT_PERSEUS ? perseus_step : tlg_step;
    if (every_token) {
        for (size_t at = 0; at < n;) {
            at = step(r, at);
        }
    } else {
        read_to_stops(r, step, dialect == DIALECT_PERSEUS ? perseus_stops : tlg_stops);
    }
    out->append(in + r.copied, n - r.copied);
}

}  // namespace

const tlg_code* tlg_find_code(std::string_view code) {
    if (code.empty() || code.size() > tlg_longest_code) {
        return nullptr;
    }
    uint64_t key = 0;  // as gen_dialect makes tlg_code_keys: the first byte on top
    for (size_t i = 0; i < code.size(); ++i) {
        key |= uint64_t{static_cast<unsigned char>(code[i])} << (56 - 8 * i);
    }
    const uint64_t* end = tlg_code_keys + std::size(tlg_code_keys);
    const uint64_t* at = std::lower_bound(tlg_code_keys, end, key);
    return at != end && *at == key ? &tlg_codes[at - tlg_code_keys] : nullptr;
}

void dialect_rewrite_text(const char* in, size_t n, dialect_name dialect, bool keep_format,
                          std::string* out, std::vector<dialect_rewrite>* rewrites) {
    rewrite_text(in, n, dialect, keep_format, out, rewrites, false);
}

void dialect_rewrite_every_token(const char* in, size_t n, dialect_name dialect, bool keep_format,
                                 std::string* out, std::vector<dialect_rewrite>* rewrites) {
    rewrite_text(in, n, dialect, keep_format, out, rewrites, true);
}
