// Prints the dialect rewriters' tables: the TLG codes of data/tlg-codes.tsv as the Beta Code
// that writes their characters, and what the rewriters must know to read text as tessarix.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "automaton.h"
#include "convert.h"
#include "derivation.h"
#include "rules.h"
#include "scanner.h"
#include "utf8.h"

// note [the dialect tables]
// The rewriters read the text token by token as tessarix does, so that they never rewrite
// inside a verbatim span or in a mode where a letter is not Greek, and never split a token
// they do not mean to touch. They match with the scanner's own automaton and matcher; here
// is found what each rule does to the mode (by running its action from every mode), the bytes that
// alone write a combining mark in Greek mode, and the bytes after which a token always begins, from
// which the reading may start again after passing over a stretch where there is nothing to do. What
// they write is checked here against the rule table: the macron and the breve after each letter
// that takes them, small and capital, are single tokens; a TLG code is written as a verbatim span
// of its characters, the one form that no neighbour can join. A bare code byte ("%", "@") is
// rewritten only where tessarix reads it as nothing but itself: "#", "[",
// "\"", "<" and the braces are tessarix's own and stay so.

constexpr char MACRON = '&';  // tessarix's macron and breve after a, i, u and between * and A
constexpr char BREVE = '\'';
constexpr int MAX_CODE = 16;  // bytes of the longest code the rewriter looks up, at most

[[noreturn]] static void fail(const std::string& what) {
    fprintf(stderr, "gen_dialect: %s\n", what.c_str());
    exit(1);
}

// The length of the token the scanner takes at the start of s, and its rule.
static int token_length(std::string_view s, int* rule) {
    return yy_match(s.data(), static_cast<int>(s.size()), rule);
}

// Whether s is read as one token of its own (not a letter and the context of its rule).
static bool one_token(const std::string& s) {
    int rule;
    return token_length(s, &rule) == static_cast<int>(s.size()) && rule != YY_DEFAULT_RULE &&
           !(yy_rule_table()[rule - 1].flags & YY_CONTEXT);
}

// One string the row accepts: the first byte of each position. Empty for the span, the
// default rule and the rows with trailing context, which select no mode.
static std::string first_token(const yy_rule& row) {
    std::string token;
    if ((row.flags & (YY_SPAN | YY_ANY | YY_CONTEXT)) || row.strings[0] == nullptr) {
        return token;
    }
    for (const char* p = row.strings[0]; *p != '\0';) {
        bool in[256];
        p = yy_position_bytes(p, row.flags & YY_FOLD, in);
        token.push_back(static_cast<char>(std::find(in, in + 256, true) - in));
    }
    return token;
}

// The mode the rule's tokens select, the same from every mode, or -1 when they leave the
// mode as it is.
static int mode_selected(const yy_rule& row) {
    std::string token = first_token(row);
    if (token.empty()) {
        return -1;
    }
    int after[N_MODES];
    bool changes = false;
    for (int m = 0; m < N_MODES; ++m) {
        after[m] = yy_run_row(row, token, mode_start(m)).after.mode;
        changes = changes || after[m] != m;
    }
    if (changes && std::count(after, after + N_MODES, after[0]) != N_MODES) {
        fail("rule " + std::to_string(row.no) + " changes the mode, but not to one mode");
    }
    return changes ? after[0] : -1;
}

// The one code point of UTF-8 text, or 0 when it holds none or more than one.
static codept single_codept(const std::string& s) {
    codept cp = 0;
    int len = utf8_decode(s.data(), s.size(), &cp);
    return len > 0 && static_cast<size_t>(len) == s.size() ? cp : 0;
}

static void print_bytes_table(const char* type, const char* name, const int* v, int n) {
    printf("constexpr %s %s[%d] = {", type, name, n);
    for (int i = 0; i < n; ++i) {
        printf("%s%d,", i % 16 == 0 ? "\n    " : " ", v[i]);
    }
    printf("\n};\n");
}

// Bytes after which a token always begins, outside a span: each is a token alone whatever
// follows it, and no longer token holds one but as the trailing context it gives back.
static std::vector<int> sync_bytes(const std::vector<int>& context, int span_open) {
    const int nc = yy_n_classes;
    auto next = [&](int state, int b) {
        int c = yy_ec[b];
        return static_cast<int>(yy_nxt[state * nc + (c == 0 ? 1 : c)]);  // a NUL of the data
    };
    auto rule = [&](int state) { return yy_accept[state] <= YY_N_RULES ? yy_accept[state] : 0; };
    std::vector<char> inside(yy_n_states, 0);  // states after a token's first byte, but a span's
    std::vector<int> todo;
    for (int b = 0; b < 256; ++b) {
        int to = next(YY_START, b);
        if (b != span_open && to != YY_DEAD && !inside[to]) {
            inside[to] = 1;
            todo.push_back(to);
        }
    }
    while (!todo.empty()) {
        int state = todo.back();
        todo.pop_back();
        for (int b = 0; b < 256; ++b) {
            int to = next(state, b);
            if (to != YY_DEAD && !inside[to]) {
                inside[to] = 1;
                todo.push_back(to);
            }
        }
    }
    std::vector<char> may_accept(yy_n_states, 0);  // a token may still end there or after
    for (bool changed = true; changed;) {
        changed = false;
        for (int state = 0; state < yy_n_states; ++state) {
            bool may = rule(state) != 0;
            for (int b = 0; b < 256 && !may && state != YY_DEAD; ++b) {
                may = may_accept[next(state, b)];
            }
            changed = changed || (may && !may_accept[state]);
            may_accept[state] = may_accept[state] || may;
        }
    }
    std::vector<int> sync(256, 0);
    for (int b = 1; b < 256; ++b) {
        int alone = next(YY_START, b);
        bool ok = alone != YY_DEAD && yy_final[alone] && rule(alone) != 0 && !context[rule(alone)];
        for (int state = 0; state < yy_n_states && ok; ++state) {
            int to = inside[state] ? next(state, b) : YY_DEAD;
            bool given_back = to != YY_DEAD && rule(to) != 0 && context[rule(to)] && yy_final[to];
            ok = to == YY_DEAD || given_back || !may_accept[to];
        }
        sync[b] = ok;
    }
    return sync;
}

// What each rule does to the mode, which bytes begin a mode code, the rules with trailing
// context, the span and the bytes after which a token always begins.
static void print_rules(const yy_rule* table, std::vector<int>* context) {
    std::vector<int> mode(YY_N_RULES + 1, -1), mode_byte(256, 0);
    const yy_rule* span = nullptr;
    for (int i = 0; i < YY_N_RULES; ++i) {
        const yy_rule& row = table[i];
        mode[row.no] = mode_selected(row);
        (*context)[row.no] = (row.flags & YY_CONTEXT) != 0;
        span = (row.flags & YY_SPAN) ? &row : span;
        for (const char* str : row.strings) {
            bool in[256];
            if (str != nullptr && mode[row.no] >= 0) {
                yy_position_bytes(str, row.flags & YY_FOLD, in);
                for (int b = 0; b < 256; ++b) {
                    mode_byte[b] |= in[b];
                }
            }
        }
    }
    if (span == nullptr) {
        fail("the rule table has no verbatim span");
    }
    printf("constexpr int dialect_first_mode = %d;\n", mode_start(MODE_GREEK).mode);
    printf("constexpr int dialect_greek_mode = %d;\n", MODE_GREEK);
    print_bytes_table("int8_t", "dialect_rule_mode", mode.data(), YY_N_RULES + 1);
    print_bytes_table("uint8_t", "dialect_mode_byte", mode_byte.data(), 256);
    print_bytes_table("uint8_t", "dialect_rule_context", context->data(), YY_N_RULES + 1);
    printf("constexpr int dialect_span_rule = %d;\n", span->no);
    printf("constexpr char dialect_span_open = '%c';\n", span->strings[0][0]);
    printf("constexpr char dialect_span_close = '%c';\n", span->strings[0][1]);
    std::vector<int> sync = sync_bytes(*context, static_cast<unsigned char>(span->strings[0][0]));
    print_bytes_table("uint8_t", "dialect_sync_byte", sync.data(), 256);
}

// The bytes that alone write a combining mark in Greek mode, with the mark, and the letters
// that take the macron and the breve, small and capital.
static void print_marks(const yy_rule* table, const std::vector<int>& context) {
    std::vector<int> mark(256, 0), length_letter(256, 0);
    for (int b = 1; b < 256; ++b) {
        std::string s(1, static_cast<char>(b));
        int rule;
        if (token_length(s, &rule) != 1 || rule == YY_DEFAULT_RULE || context[rule]) {
            continue;
        }
        codept cp = single_codept(yy_run_row(table[rule - 1], s, mode_start(MODE_GREEK)).out);
        mark[b] = is_combining(cp) ? static_cast<int>(cp) : 0;
    }
    for (int b = 'A'; b <= 'z'; ++b) {
        char l = static_cast<char>(b);
        bool small = one_token({l, MACRON}) && one_token({l, BREVE});
        bool capital = one_token({'*', MACRON, l}) && one_token({'*', BREVE, l});
        if (small != capital) {
            fail(std::string("the macron and breve of ") + l + " are not those of its capital");
        }
        length_letter[b] = small;
    }
    if (std::count(length_letter.begin(), length_letter.end(), 1) == 0) {
        fail("no letter takes the macron and the breve");
    }
    print_bytes_table("uint16_t", "dialect_mark_codept", mark.data(), 256);
    print_bytes_table("uint8_t", "dialect_length_letter", length_letter.data(), 256);
    printf("constexpr char dialect_macron = '%c';\n", MACRON);
    printf("constexpr char dialect_breve = '\\%c';\n", BREVE);
}

struct code_row {
    std::string code;
    std::string kind;  // the tlg_code_kind, as written in the table
    std::string text;
    std::string closing;
    int quotation;
};

// A C string literal of s: printable ASCII as it is, all else as three-digit octal escapes.
static std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// A verbatim span that writes the code points: printable ASCII as it is, but for the braces
// and the backslash, all else as Unicode escapes. An escape reads up to six hexadecimal
// digits, so one before a digit it must not take is written with all six.
static std::string span_of(const std::vector<unsigned long>& cps) {
    std::string s = "{";
    for (size_t i = 0; i < cps.size(); ++i) {
        unsigned long cp = cps[i];
        if (cp >= 0x20 && cp < 0x7F && cp != '{' && cp != '}' && cp != '\\') {
            s.push_back(static_cast<char>(cp));
            continue;
        }
        bool digit_next =
            i + 1 < cps.size() && cps[i + 1] < 0x80 && isxdigit(static_cast<int>(cps[i + 1]));
        char buf[16];
        snprintf(buf, sizeof buf, "\\u%0*lX", digit_next ? 6 : 4, cp);
        s += buf;
    }
    return s + "}";
}

static std::vector<unsigned long> code_points(const std::string& field, const std::string& code) {
    std::vector<unsigned long> cps;
    for (size_t at = 0; at < field.size();) {
        char* end;
        if (field.compare(at, 2, "U+") != 0) {
            fail("code " + code + ": \"" + field + "\" is no list of code points");
        }
        cps.push_back(strtoul(field.c_str() + at + 2, &end, 16));
        at = static_cast<size_t>(end - field.c_str());
        if (cps.back() == 0 || cps.back() > 0x10FFFF || (at < field.size() && field[at] != ' ')) {
            fail("code " + code + ": bad code point in \"" + field + "\"");
        }
        at += at < field.size();
    }
    if (cps.empty()) {
        fail("code " + code + " has no characters");
    }
    return cps;
}

static std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t end; (end = line.find(sep, at)) != std::string::npos; at = end + 1) {
        fields.push_back(line.substr(at, end - at));
    }
    fields.push_back(line.substr(at));
    return fields;
}

// Whether the rewriter should take the bare code byte c: see note [the dialect tables].
static bool bare_code_taken(const code_row& r, const yy_rule* table) {
    char c = r.code[0];
    int rule;
    std::string s(1, c);
    const char* span = nullptr;
    for (int i = 0; i < YY_N_RULES && span == nullptr; ++i) {
        span = (table[i].flags & YY_SPAN) ? table[i].strings[0] : nullptr;
    }
    bool brace = span != nullptr && strchr(span, c) != nullptr;
    bool itself = r.kind == "TLG_CHARACTERS" && r.text == "{" + s + "}";  // "[" is "["
    return token_length(s, &rule) == 1 && rule == YY_DEFAULT_RULE && !brace && !itself;
}

static std::vector<code_row> read_codes(const char* path, const yy_rule* table) {
    std::ifstream in(path);
    if (!in) {
        fail(std::string("cannot read ") + path);
    }
    std::string line;
    std::getline(in, line);
    if (line.rfind("code\tcharacters\t", 0) != 0) {
        fail(std::string(path) + " does not begin with the heading line");
    }
    std::vector<code_row> rows;
    int quotations = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line, '\t');
        if (f.size() < 2 || f[0].empty() || f[0].size() > MAX_CODE) {
            fail("bad line: " + line);
        }
        code_row r = {f[0], "", "", "", -1};
        const std::string& chars = f[1];
        size_t slash = chars.find(" / ");
        if (chars == "format") {
            r.kind = "TLG_FORMAT";
            r.text = span_of(std::vector<unsigned long>(r.code.begin(), r.code.end()));
        } else if (chars == "none") {
            r.kind = "TLG_NONE";
        } else if (slash != std::string::npos) {
            r.kind = "TLG_QUOTATION";
            r.text = span_of(code_points(chars.substr(0, slash), r.code));
            r.closing = span_of(code_points(chars.substr(slash + 3), r.code));
        } else {
            r.kind = "TLG_CHARACTERS";
            r.text = span_of(code_points(chars, r.code));
        }
        if (r.code.size() == 1 && !bare_code_taken(r, table)) {
            continue;
        }
        r.quotation = r.kind == "TLG_QUOTATION" ? quotations++ : -1;
        rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end(),
              [](const code_row& a, const code_row& b) { return a.code < b.code; });
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].code == rows[i - 1].code) {
            fail("code " + rows[i].code + " twice");
        }
    }
    return rows;
}

static void print_codes(const std::vector<code_row>& rows) {
    int quotations = 0;
    size_t longest = 0;
    std::vector<int> code_byte(256, 0), bare_code(256, 0);
    for (const code_row& r : rows) {
        quotations += r.quotation >= 0;
        longest = std::max(longest, r.code.size());
        code_byte[static_cast<unsigned char>(r.code[r.code[0] == '*' && r.code.size() > 1])] = 1;
        bare_code[static_cast<unsigned char>(r.code[0])] |= r.code.size() == 1;
    }
    printf("constexpr int tlg_n_quotations = %d;\n", quotations);
    printf("constexpr size_t tlg_longest_code = %zu;\n", longest);
    print_bytes_table("uint8_t", "tlg_code_byte", code_byte.data(), 256);  // a code's first
    print_bytes_table("uint8_t", "tlg_bare_code", bare_code.data(), 256);  // a code alone
    if (longest > 8) {
        fail("a code longer than the eight bytes of its key");
    }
    // The codes' bytes from the top byte of a number down, as tlg_key makes it: ordered as the
    // codes are, and looked up with a comparison of numbers.
    printf("static const uint64_t tlg_code_keys[%zu] = {\n", rows.size());
    for (const code_row& r : rows) {
        unsigned long long key = 0;
        for (size_t i = 0; i < r.code.size(); ++i) {
            key |= static_cast<unsigned long long>(static_cast<unsigned char>(r.code[i]))
                   << (56 - 8 * i);
        }
        printf("    0x%016llX,\n", key);
    }
    printf("};\n");
    printf("// code, kind, text, closing, quotation; sorted by code\n");
    printf("static const tlg_code tlg_codes[%zu] = {\n", rows.size());
    for (const code_row& r : rows) {
        printf("    {%s, %s, %s, %s, %d},\n", literal(r.code).c_str(), r.kind.c_str(),
               r.kind == "TLG_NONE" ? "nullptr" : literal(r.text).c_str(),
               r.closing.empty() ? "nullptr" : literal(r.closing).c_str(), r.quotation);
    }
    printf("};\n");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fail("usage: gen_dialect TLG_CODES_TSV");
    }
    yy_load_automaton();
    const yy_rule* table = yy_rule_table();
    std::vector<code_row> rows = read_codes(argv[1], table);
    printf("// Generated by gen_dialect from the rule table and %s; do not edit.\n",
           strrchr(argv[1], '/') != nullptr ? strrchr(argv[1], '/') + 1 : argv[1]);
    std::vector<int> context(YY_N_RULES + 1, 0);
    print_rules(table, &context);
    print_marks(table, context);
    print_codes(rows);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("gen_dialect");
        return 1;
    }
    return 0;
}
