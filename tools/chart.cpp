// Prints the code chart as Markdown: every token of the rule table and what it writes per mode.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "automaton.h"
#include "convert.h"
#include "derivation.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"
#include "utf8.h"

// note [how the chart is made]
// Nothing here knows what a token writes, so the chart cannot drift from the program. Each
// row's strings are expanded ("[...]" groups, case folding) into whole tokens, and the
// automaton must choose that very row for each token: the chart lists what the scanner
// matches, not what the row names. The row's own action then runs on the token once in each
// mode, from the start-of-run state, with its output caught in memory, and the bytes it
// writes are decoded. A trailing-context row runs on its token without the context byte, as
// the scanner gives that byte back first. The action runs a second time straight after, which
// shows the one output that depends on what came before (the double quote opens, then
// closes). Tokens of one row that write the same in every mode share a line. Where a row
// takes a whole class of bytes (the default rule, the byte after a final sigma) the line
// names the class; the span, which takes any text, is shown by examples.

// The columns are the language modes of mode_rows, Greek first: the mode a run starts in.

constexpr codept DOTTED_CIRCLE = 0x25CC;     // carries a combining mark shown alone
constexpr codept NO_CHARACTER[] = {0x03A2};  // written by "*j"; Unicode assigns it nothing
constexpr const char* MARKDOWN_ACTIVE = "\\`*_[]<>|~&$";  // escaped where shown as text
constexpr int MAX_NAMED_RUN = 2;  // longer runs of bytes are shown as a range

// Shown for the span rule, whose tokens are any text between braces.
constexpr const char* SPAN_EXAMPLES[] = {"{}", "{a)/}", "{\\u03b1}", "{$50\"*a}"};

struct chart_line {
    std::string typed;           // the Typed column, as Markdown
    std::string cells[N_MODES];  // what the token writes, one cell per mode
};

struct chart_section {
    const char* title;  // heading
    const char* intro;  // what a reader must know to read the lines
};

// grep tag: rule-sections (one entry per yy_section, in its order)
constexpr chart_section sections[] = {
    // heading and intro of each section
    {"Verbatim span",
     "`{`, any bytes but braces, then `}`. The bytes between the braces are written as they "
     "stand, in every mode, with each Unicode escape (a backslash, `u` and up to six "
     "hexadecimal digits) written as its character; the braces are not written, and nothing "
     "inside changes the mode or the quotation marks. A `{` with no `}` before the next `{` "
     "or the end of the input is copied (default rule). The lines are examples."},
    {"Quotation characters",
     "The double quote writes the opening mark of the mode's style, and the next one the "
     "closing mark. An apostrophe right after a, i or u, or between `*` and A, I or U, is not "
     "this rule but a breve (tables A and C)."},
    {"Digits", "A digit that no longer token takes is written as typed."},
    {"Mode codes",
     "Nothing is written; the mode holds from the next token on, across lines, until the next "
     "code. A digit that continues no code is a digit of its own: `$52` selects Greek and "
     "writes 2."},
    {"Punctuation and single marks",
     "A mark typed after a letter that can carry it belongs to the letter's token (tables A to "
     "D); two marks in a row may be a pair (table E). Alone, a mark's combining character "
     "follows whatever was written before it."},
    {"Letters",
     "`*` before a letter makes the capital; a backslash after a small letter, or between `*` "
     "and the letter, is the grave. T, k, m, n and p with 1 or 2 choose the ordinary or the "
     "final Hebrew form. S and s are this rule before a letter or a digit (but see table F) "
     "and as the very last byte of the input; before any other byte they are final sigma."},
    {"Final sigma",
     "S or s before a byte that is neither a letter nor a digit. The token is the sigma alone: "
     "the byte after it is scanned again as the next token."},
    {"i and u with diaeresis",
     "Without an accent. Coptic and Hebrew mode write the two bytes in braces."},
    {"Table A: small letters",
     "The letter in either case, then its marks: breathing, then accent. A single acute gives "
     "the letter with tonos."},
    {"Table B: small letters with iota subscript",
     "The letter, its marks, then the iota subscript `|` as the last byte."},
    {"Table C: capitals",
     "`*`, the marks, then the letter in either case. A single acute gives the capital with "
     "tonos."},
    {"Table D: capitals with iota subscript",
     "`*`, the marks, the letter, then the iota subscript `|` as the last byte."},
    {"Table E: spacing mark pairs", "Two marks with no letter of their own."},
    {"Table F: sigma forms", "The digit chooses medial, final or lunate sigma."},
    {"Default rule",
     "A byte that begins no other token is copied unchanged, so UTF-8 text passes through."},
};

[[noreturn]] static void fail(const char* what, int rule) {
    fprintf(stderr, "tessarix-chart: rule %d: %s\n", rule, what);
    exit(1);
}

// The UTF-8 form of cp, made by the program's own writer.
static std::string utf8_of(codept cp) {
    std::string out;
    out_start(yy_tool.out, string_sink(&out));
    print_utf8(yy_tool.out, cp);
    out_flush(yy_tool.out);
    return out;
}

static bool has_no_character(codept cp) {
    for (codept c : NO_CHARACTER) {
        if (c == cp) {
            return true;
        }
    }
    return false;
}

// One code point as "U+XXXX c": a combining mark on a dotted circle, a character that Markdown
// would read as markup escaped, a control byte as its value alone.
static std::string show_codept(codept cp) {
    char buf[48];
    if (cp < 0x20 || cp == 0x7F) {
        snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(cp));
        return buf;
    }
    snprintf(buf, sizeof buf, "U+%04X ", static_cast<unsigned>(cp));
    std::string s = buf;
    if (cp == ' ') {
        return s + "(space)";
    }
    if (cp >= 0x80 && cp <= 0x9F) {
        return s + "(control)";
    }
    if (has_no_character(cp)) {
        return s + "(no character)";
    }
    if (cp < 0x80 && strchr(MARKDOWN_ACTIVE, static_cast<int>(cp)) != nullptr) {
        return s + "\\" + static_cast<char>(cp);
    }
    return s + (is_combining(cp) ? utf8_of(DOTTED_CIRCLE) : "") + utf8_of(cp);
}

// Written bytes as code points; a byte that begins no well-formed sequence shown as its value.
static std::string show_bytes(const std::string& out) {
    std::string s;
    for (size_t i = 0; i < out.size();) {
        codept cp = 0;
        int len = utf8_decode(out.data() + i, out.size() - i, &cp);
        if (!s.empty()) {
            s += ", ";
        }
        if (len == 0) {
            char buf[8];
            snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(out[i]));
            s += buf;
            len = 1;
        } else {
            s += show_codept(cp);
        }
        i += len;
    }
    return s;
}

static std::string show_output(const std::string& out, const std::string& token) {
    if (out.empty()) {
        return "nothing";
    }
    return out == token ? "as typed" : show_bytes(out);
}

// The token as typed, as Markdown. A code span shows it as it is, but a table cannot hold a
// backslash before a bar or a backtick there, so those go as <code> with character references.
static std::string show_token(const std::string& token) {
    if (token.find("\\|") == std::string::npos && token.find('`') == std::string::npos) {
        std::string s = "`";
        for (char c : token) {
            s += c == '|' ? std::string("\\|") : std::string(1, c);
        }
        return s + "`";
    }
    std::string s = "<code>";
    for (char c : token) {
        char buf[8];
        snprintf(buf, sizeof buf, "&#%d;", static_cast<unsigned char>(c));
        s += ispunct(static_cast<unsigned char>(c)) ? std::string(buf) : std::string(1, c);
    }
    return s + "</code>";
}

// What the token writes in each mode, each run from the start-of-run state.
static void fill_cells(const yy_rule& row, const std::string& token, std::string* cells) {
    std::string first[N_MODES];
    std::string again[N_MODES];
    int selected[N_MODES];
    bool switches = false;  // a mode code: the same mode whatever mode it was typed in
    for (int m = 0; m < N_MODES; ++m) {
        token_run once = yy_run_row(row, token, mode_start(m));
        first[m] = once.out;
        selected[m] = once.after.mode;
        again[m] = yy_run_row(row, token, once.after).out;
        switches = switches || selected[m] != m;
    }
    for (int m = 0; m < N_MODES; ++m) {
        if (switches) {
            cells[m] = std::string("nothing; selects ") + mode_rows[selected[m]].name;
        } else if (again[m] != first[m]) {
            cells[m] = show_output(first[m], token) + "; the next " + show_output(again[m], token);
        } else {
            cells[m] = show_output(first[m], token);
        }
    }
}

static bool same_cells(const std::string* a, const std::string* b) {
    for (int m = 0; m < N_MODES; ++m) {
        if (a[m] != b[m]) {
            return false;
        }
    }
    return true;
}

// Chart order inside a group: a, A, b, B, ..., other bytes by value among them.
static int chart_order(int b) { return isalpha(b) ? 2 * tolower(b) + (isupper(b) != 0) : 2 * b; }

// Every token the row's strings spell, in chart order.
static std::vector<std::string> expand_row(const yy_rule& row) {
    token_spelling spelling;
    spelling.order = chart_order;
    return yy_row_tokens(row, spelling);
}

// Whether the scanner, given exactly these bytes, takes them all as one token of this row.
static bool row_wins(const yy_rule& row, const std::string& token) {
    int rule = 0;
    int len = yy_match(token.data(), static_cast<int>(token.size()), &rule);
    return len == static_cast<int>(token.size()) && rule == row.no;
}

static std::string show_byte(int b) {
    char buf[8];
    if (b > ' ' && b < 0x7F) {
        return show_token(std::string(1, static_cast<char>(b)));
    }
    snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

// Bytes of one kind form a range when there are more than MAX_NAMED_RUN of them in a row;
// punctuation is always named one by one.
static int byte_kind(int b) {
    if (b <= ' ' || b >= 0x7F) {
        return 0;
    }
    return isdigit(b) ? 1 : isupper(b) ? 2 : islower(b) ? 3 : 4;
}

// A set of bytes as runs: "0x00–0x20, `%`, `A`–`Z`".
static std::string show_byte_runs(const bool* in) {
    std::string s;
    for (int b = 0; b < 256;) {
        if (!in[b]) {
            ++b;
            continue;
        }
        int end = b;
        while (end + 1 < 256 && in[end + 1] && byte_kind(end + 1) == byte_kind(b) &&
               byte_kind(b) != 4) {
            ++end;
        }
        s += s.empty() ? "" : ", ";
        if (end - b + 1 > MAX_NAMED_RUN) {
            s += show_byte(b) + "–" + show_byte(end);
        } else {
            for (int c = b; c <= end; ++c) {
                s += (c == b ? "" : ", ") + show_byte(c);
            }
        }
        b = end + 1;
    }
    return s;
}

// The set, or "any byte but" its complement where that reads shorter.
static std::string show_byte_set(const std::vector<int>& bytes) {
    bool in[256] = {};
    bool out[256];
    for (int b : bytes) {
        in[b] = true;
    }
    for (int b = 0; b < 256; ++b) {
        out[b] = !in[b];
    }
    std::string listed = show_byte_runs(in);
    std::string rest = "any byte but " + show_byte_runs(out);
    return rest.size() < listed.size() ? rest : listed;
}

// Rows that take a class of bytes: one line per prefix and output, naming the class of the
// last byte. A trailing-context row's last byte is its context.
static void class_lines(const yy_rule& row, const std::vector<std::string>& tokens,
                        std::vector<chart_line>& lines) {
    std::vector<std::string> heads;
    std::vector<std::vector<int>> classes;
    for (const std::string& token : tokens) {
        chart_line line;
        std::string head = token.substr(0, token.size() - 1);
        fill_cells(row, (row.flags & YY_CONTEXT) ? head : token, line.cells);
        size_t k = 0;
        while (k < lines.size() && (heads[k] != head || !same_cells(lines[k].cells, line.cells))) {
            ++k;
        }
        if (k == lines.size()) {
            lines.push_back(line);
            heads.push_back(head);
            classes.emplace_back();
        }
        classes[k].push_back(static_cast<unsigned char>(token.back()));
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        lines[k].typed = (row.flags & YY_CONTEXT)
                             ? show_token(heads[k]) + " before " + show_byte_set(classes[k])
                             : "one byte: " + show_byte_set(classes[k]);
    }
}

// Rows with a few tokens: neighbours that write the same in every mode share a line.
static void token_lines(const yy_rule& row, const std::vector<std::string>& tokens,
                        std::vector<chart_line>& lines) {
    bool merge = false;
    for (const std::string& token : tokens) {
        chart_line line;
        fill_cells(row, token, line.cells);
        if (merge && same_cells(lines.back().cells, line.cells)) {
            lines.back().typed += ' ';
            lines.back().typed += show_token(token);
            continue;
        }
        line.typed = show_token(token);
        lines.push_back(line);
        merge = true;
    }
}

static std::vector<chart_line> row_lines(const yy_rule& row) {
    std::vector<std::string> tokens;
    if (row.flags & YY_SPAN) {
        tokens.assign(std::begin(SPAN_EXAMPLES), std::end(SPAN_EXAMPLES));
    } else {
        for (const std::string& token : expand_row(row)) {
            if (row_wins(row, token)) {
                tokens.push_back(token);
            } else if (!(row.flags & YY_ANY)) {
                fail("a token of the row is taken by another rule", row.no);
            }
        }
    }
    for (const std::string& token : tokens) {
        if (!row_wins(row, token)) {
            fail("an example is not a token of the row", row.no);
        }
    }
    std::vector<chart_line> lines;
    if (row.flags & (YY_ANY | YY_CONTEXT)) {
        class_lines(row, tokens, lines);
    } else {
        token_lines(row, tokens, lines);
    }
    return lines;
}

static void print_intro() {
    printf("# tessarix code chart\n\n");
    printf(
        "Generated by `tessarix-chart` from the program's own rule table and actions; do "
        "not edit.\nRegenerate with `build/tessarix-chart > doc/chart.md`.\n\n");
    printf(
        "Each line is a token as typed and what it writes in each mode, every mode "
        "starting afresh.\nThe rule number is the token's priority: the scanner takes the "
        "longest token, and among\nequally long ones the lowest rule. Letters are shown "
        "in both cases where both are accepted;\ntokens of one rule that write the same in "
        "every mode share a line.\n\n");
    printf("- *as typed*: the token's own bytes, unchanged.\n");
    printf("- *nothing*: the token writes no byte.\n");
    printf("- A combining mark is shown on a dotted circle (U+25CC), which is not written.\n");
    printf("- A control byte is shown as its value, e.g. 0x00.\n");
    printf("- *the next*: what the same token writes when it comes again.\n");
    printf(
        "- Where a rule takes a whole class of bytes (the byte after a final sigma, the "
        "default rule),\n  one line names the class; the verbatim span is shown by "
        "examples.\n\n");
}

static_assert(std::size(sections) == YY_N_SECTIONS, "a heading for each kind of rule");

static void print_section(int section, const yy_rule* table) {
    const chart_section& sec = sections[section];
    std::vector<int> rules;
    std::vector<std::vector<chart_line>> lines;
    for (int i = 0; i < YY_N_RULES; ++i) {
        if (table[i].section == section) {
            rules.push_back(table[i].no);
            lines.push_back(row_lines(table[i]));
        }
    }
    printf("## %s\n\n%s\n\n", sec.title, sec.intro);
    printf("| Rule | Typed |");
    for (const mode_row& m : mode_rows) {
        printf(" %s |", m.name);
    }
    printf("\n|---:|---|---|---|---|---|\n");
    for (size_t r = 0; r < rules.size(); ++r) {
        for (const chart_line& line : lines[r]) {
            printf("| %d | %s |", rules[r], line.typed.c_str());
            for (const std::string& cell : line.cells) {
                printf(" %s |", cell.c_str());
            }
            printf("\n");
        }
    }
    printf("\n");
}

int main() {
    yy_load_automaton();
    const yy_rule* table = yy_rule_table();
    print_intro();
    for (int section = 0; section < YY_N_SECTIONS; ++section) {
        print_section(section, table);
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("tessarix-chart");
        return 1;
    }
    return 0;
}
