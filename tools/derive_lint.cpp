// Build time: tessarix-lint's tables derived from the rule table, by running each row's own
// action on its tokens in each mode. Linked by gen_lint_tables and the tests, not the program.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "automaton.h"
#include "convert.h"
#include "derivation.h"
#include "lint_tables.h"
#include "rules.h"
#include "scanner.h"
#include "utf8.h"

// note [the tables made at build time]
// Everything the checks know of the rule table depends on the rows and their actions alone,
// so it is derived once, by gen_lint_tables, which prints it as C++ data that the program
// copies at its first input (tables.cpp): deriving it takes some millions of instructions,
// many times what the converter spends on a whole run of a small file. The derivation runs
// the actions with the yy_tool.conversion state set as each mode starts, as the code chart does,
// and leaves the state reset. A test derives the tables afresh and compares them with those the
// program loads, so that a change to the rows or their actions cannot leave them stale.

// Bytes that begin the markup and symbol codes of Beta Code ("%12", "@1", "#5", "[2" ...)
// when digits follow them, and those of them that are codes even without digits.
constexpr const char* CODE_BYTES = "$&%@^#[]<>\"";
constexpr const char* BARE_CODE_BYTES = "%@^";
constexpr int MAX_EXPANSION = 1024;  // tokens taken from one string of a row

static lint_tables tables;                     // derived by make_tables
static scan_tables scan;                       // derived by make_scan_tables
static std::vector<uint32_t> scan_next;        // by row + class: the entry of the state it leads to
static std::vector<uint32_t> scan_state_info;  // what scan.state_info shows
static std::vector<uint64_t> scan_pair;        // what scan.pair shows

// The positions of one string of a row, each a set of bytes, with what the tables ask of it.
struct position_set {
    bool in[256];
    int single;              // the one byte of the set, or -1
    bool letters;            // the set has bytes, and only letters
    std::vector<char> list;  // its bytes, in order
};

// Made once for each string and fold: the tables look at each string several times.
static std::unordered_map<const char*, std::vector<position_set>> position_cache[2];

static const std::vector<position_set>& positions_of(const char* s, bool fold) {
    auto [at, made] = position_cache[fold].try_emplace(s);
    std::vector<position_set>& ps = at->second;
    if (!made) {
        return ps;
    }
    for (const char* p = s; *p != '\0';) {
        position_set& set = ps.emplace_back();
        p = yy_position_bytes(p, fold, set.in);
        set.single = -1;
        int count = 0;
        bool letters = true;
        for (int b = 0; b < 256; ++b) {
            uint64_t eight;  // most sets hold a few bytes: eight at a time past the others
            memcpy(&eight, set.in + (b & ~7), sizeof eight);
            if (eight == 0) {
                b |= 7;
                continue;
            }
            if (set.in[b]) {
                set.list.push_back(static_cast<char>(b));
                set.single = count++ == 0 ? b : -1;
                letters = letters && is_letter(static_cast<unsigned char>(b));
            }
        }
        set.letters = count > 0 && letters;
    }
    return ps;
}

static bool only_letters(const position_set& p) { return p.letters; }

static int single_byte(const position_set& p) { return p.single; }

// The tokens of a row as its action sees them (the scanner gives the context byte back
// before the action), up to MAX_EXPANSION from a string; none for a span or any byte.
static std::vector<std::string> row_tokens(const yy_rule& row) {
    if (row.flags & (YY_SPAN | YY_ANY)) {
        return {};
    }
    token_spelling spelling;
    spelling.context = false;
    spelling.most = MAX_EXPANSION;
    return yy_row_tokens(row, spelling);
}

// Marks: the bytes that stand beside a letter in a row's string, one byte to a position.
static void find_marks(const yy_rule* rows) {
    bool combines[256] = {};
    for (int i = 0; i < YY_N_RULES; ++i) {
        const yy_rule& row = rows[i];
        if (row.flags & (YY_SPAN | YY_ANY | YY_CONTEXT)) {
            continue;
        }
        for (const char* s : row.strings) {
            if (s == nullptr) {
                continue;
            }
            const std::vector<position_set>& ps = positions_of(s, row.flags & YY_FOLD);
            bool letter = false;
            std::vector<int> marks;
            for (const position_set& p : ps) {
                int b = single_byte(p);
                letter = letter || only_letters(p);
                if (b >= 0 && !is_letter(b) && !is_digit(b) && b != CAPITAL_SIGN) {
                    marks.push_back(b);
                }
            }
            for (int b : marks) {
                tables.mark_byte[b] = tables.mark_byte[b] || letter;
                combines[b] = combines[b] || marks.size() > 1;
            }
        }
    }
    for (int b = 0; b < 256; ++b) {
        tables.length_mark[b] = tables.mark_byte[b] && !combines[b];
    }
}

static uint8_t row_kind(const yy_rule& row) {
    if (row.flags & YY_SPAN) {
        tables.span_open = static_cast<unsigned char>(row.strings[0][0]);
        tables.span_close = static_cast<unsigned char>(row.strings[0][1]);
        return KIND_SPAN;
    }
    if (row.flags & YY_ANY) {
        return KIND_DEFAULT;
    }
    uint8_t kind = 0;
    bool all_marks = true;
    for (const char* s : row.strings) {
        if (s == nullptr) {
            continue;
        }
        const std::vector<position_set>& ps = positions_of(s, row.flags & YY_FOLD);
        int first = single_byte(ps[0]);
        bool marks_only = ps.size() >= 1;
        for (const position_set& p : ps) {
            int b = single_byte(p);
            marks_only = marks_only && b >= 0 && tables.mark_byte[b];
        }
        all_marks = all_marks && marks_only;
        if (only_letters(ps[0])) {
            kind |= KIND_LETTER;
            if (ps.size() == 2 && single_byte(ps[1]) == APOSTROPHE && !(row.flags & YY_CONTEXT)) {
                kind |= KIND_BREVE;
            }
        }
        if (first == CAPITAL_SIGN) {
            kind |= KIND_CAPITAL;
        }
        for (const char* c = CODE_BYTES; *c != '\0'; ++c) {
            kind |= ps[0].in[static_cast<unsigned char>(*c)] ? KIND_CODE : 0;
        }
        if (marks_only) {
            kind |= ps.size() == 1 ? KIND_MARK : KIND_PAIR;
        }
    }
    if (!all_marks) {
        kind &= static_cast<uint8_t>(~(KIND_MARK | KIND_PAIR));
    }
    return kind;
}

// What each row's tokens write in each mode, from the start-of-run state of that mode.
static void run_rows(const yy_rule* rows) {
    for (int i = 0; i < YY_N_RULES; ++i) {
        const yy_rule& row = rows[i];
        std::vector<std::string> tokens = row_tokens(row);
        for (int m = 0; m < N_MODES; ++m) {
            for (size_t t = 0; t < tokens.size(); ++t) {
                token_run run = yy_run_row(row, tokens[t], mode_start(m));
                const std::string& out = run.out;
                tables.changes_mode[row.no] = tables.changes_mode[row.no] || run.after.mode != m;
                if (run.after.mode == m && yy_quote_open(run.after) != yy_quote_open(run.before)) {
                    tables.changes_quote[row.no] = true;
                    tables.quote_rule = row.no;
                    tables.quote_byte = static_cast<unsigned char>(tokens[t][0]);
                }
                if (t == 0) {
                    tables.sample_out[m][row.no] = out;
                }
                bool control = out.empty();
                for (char c : out) {
                    unsigned char u = static_cast<unsigned char>(c);
                    control = control ||
                              ((u < 0x20 || u == 0x7F) && tokens[t].find(c) == std::string::npos);
                }
                if ((tables.kind[row.no] & (KIND_LETTER | KIND_CAPITAL)) && control) {
                    tables.missing[m].push_back({row.no, tokens[t], out});
                    tables.has_missing[m][row.no] = true;
                }
            }
            const std::string& out = tables.sample_out[m][row.no];
            if (tables.kind[row.no] & KIND_MARK) {
                long cp = single_codept(out);
                tables.converts[m][row.no] = cp >= 0 && is_combining(static_cast<codept>(cp));
            } else if (tables.kind[row.no] & (KIND_PAIR | KIND_BREVE)) {
                tables.converts[m][row.no] = !tokens.empty() && out != tokens[0];
            }
        }
    }
    for (std::vector<missing_entry>& v : tables.missing) {
        std::sort(v.begin(), v.end(), [](const missing_entry& a, const missing_entry& b) {
            return a.rule != b.rule ? a.rule < b.rule : a.token < b.token;
        });
    }
}

// Whether the letters of each mode are Greek, by the single-letter row; which modes share
// a quotation flag, by opening one in a mode and looking from the others.
static void find_modes(const yy_rule* rows) {
    for (int i = 0; i < YY_N_RULES; ++i) {
        const yy_rule& row = rows[i];
        std::vector<std::string> tokens = row_tokens(row);
        if (tokens.empty() || tokens[0].size() != 1 || !(tables.kind[row.no] & KIND_LETTER)) {
            continue;
        }
        for (int m = 0; m < N_MODES; ++m) {
            codept small = ascii2greek_small[tokens[0][0] & 0x7F];
            tables.greek_letters[m] = single_codept(tables.sample_out[m][row.no]) == small;
        }
        break;
    }
    for (int m = 0; m < N_MODES; ++m) {
        tables.quote_group[m] = m;
        for (int g = 0; g < m; ++g) {
            reset_conversion_state(yy_tool.conversion);
            enter_mode(yy_tool.conversion, g);
            yy_set_quote_open(yy_tool.conversion, 1);
            enter_mode(yy_tool.conversion, m);
            if (yy_quote_open(yy_tool.conversion) != 0) {
                tables.quote_group[m] = std::min(tables.quote_group[m], g);
            }
        }
    }
    reset_conversion_state(yy_tool.conversion);
}

// The LINE_ class of each byte: the first bytes of the mode codes block a quick line, and
// so do the bytes a check looks at that a longer token may hold.
static void find_line_bytes(const yy_rule* rows) {
    for (int i = 0; i < YY_N_RULES; ++i) {
        const yy_rule& row = rows[i];
        tables.default_rule = (row.flags & YY_ANY) ? row.no : tables.default_rule;
        for (const char* s : row.strings) {
            if (s == nullptr || !tables.changes_mode[row.no]) {
                continue;
            }
            bool in[256];
            yy_position_bytes(s, row.flags & YY_FOLD, in);
            for (int b = 0; b < 256; ++b) {
                tables.line_byte[b] = in[b] ? LINE_BLOCKS : tables.line_byte[b];
            }
        }
    }
    // Bytes that no position names but the span's middle and the context of a row are tokens
    // of the default rule wherever a span does not hold them.
    bool named[256] = {};
    for (int i = 0; i < YY_N_RULES; ++i) {
        const yy_rule& row = rows[i];
        for (const char* s : row.strings) {
            if (s == nullptr || (row.flags & YY_ANY)) {
                continue;
            }
            const std::vector<position_set>& ps = positions_of(s, row.flags & YY_FOLD);
            size_t used = ps.size() - ((row.flags & YY_CONTEXT) ? 1 : 0);  // not the context
            for (size_t k = 0; k < used; ++k) {
                for (char b : ps[k].list) {
                    named[static_cast<unsigned char>(b)] = true;
                }
            }
        }
    }
    for (int b = 0; b < 256; ++b) {
        uint8_t& c = tables.line_byte[b];
        bool looked_at = b >= 0x80 || tables.bare_code_byte[b];
        c = c == LINE_BLOCKS || (looked_at && named[b]) ? LINE_BLOCKS
            : looked_at                                 ? LINE_ALONE
            : b == tables.span_open                     ? LINE_SPAN
            : tables.code_byte[b]                       ? LINE_BEFORE_DIGIT
                                                        : LINE_PLAIN;
    }
    // The quotation byte is a code byte too; "a\"1" reads a quotation and a digit.
    tables.line_byte[tables.quote_byte] = LINE_QUOTE;
}

static void find_quick_modes(const yy_rule* rows) {
    reset_conversion_state(yy_tool.conversion);
    tables.start_mode = yy_mode(yy_tool.conversion);
    find_line_bytes(rows);
    for (int m = 0; m < N_MODES; ++m) {
        bool token_checks = false;
        for (int rule = 1; rule <= YY_N_RULES; ++rule) {
            uint8_t k = tables.kind[rule];
            token_checks =
                token_checks ||
                ((k & (KIND_MARK | KIND_PAIR | KIND_BREVE)) && tables.converts[m][rule]) ||
                tables.has_missing[m][rule];
        }
        tables.quick[m] = !token_checks;
    }
}

static void make_scan_tables() {
    const int nc = yy_n_classes;
    auto info = [&](int state) {
        int rule = yy_accept[state];
        // The end-of-buffer state too: this scan reads a NUL as data and never ends there.
        if (rule == 0 || rule > YY_N_RULES) {
            return 0u;
        }
        uint32_t v = static_cast<uint32_t>(rule) | (yy_final[state] ? SCAN_FINAL : 0u) |
                     (tables.context[rule] ? SCAN_CONTEXT : 0u);
        if (tables.kind[rule] & KIND_DEFAULT) {
            return v | SCAN_DEFAULT;  // looked at in every mode, by default_interest
        }
        for (int m = 0; m < N_MODES; ++m) {
            v |= tables.interest[m][rule] || tables.changes_state[rule] ? SCAN_LOOK << m : 0u;
        }
        return v;
    };
    assert(static_cast<uint32_t>(yy_n_states * nc) <= 0xFFFF);
    scan_next.assign(static_cast<size_t>(yy_n_states) * nc, 0);
    for (int state = 0; state < yy_n_states; ++state) {
        for (int c = 0; c < nc; ++c) {
            int to = yy_nxt[state * nc + c];
            uint32_t e =
                to == YY_DEAD ? 0 : static_cast<uint32_t>(to * nc) << SCAN_ROW_SHIFT | info(to);
            scan_next[static_cast<size_t>(state) * nc + c] = e;
        }
    }
    scan_state_info.assign(static_cast<size_t>(yy_n_states), 0);
    for (int state = 0; state < yy_n_states; ++state) {
        scan_state_info[static_cast<size_t>(state)] = info(state);
    }
    scan.state_info = scan_state_info;
    for (int b = 0; b < 256; ++b) {
        scan.ec[b] = yy_ec[b] == 0 ? 1 : yy_ec[b];  // a NUL of the data
    }
    uint64_t ends_of_class[YY_MAX_CLASSES] = {};
    uint64_t context_ends_of_class[YY_MAX_CLASSES][N_MODES] = {};
    bool ends_found[YY_MAX_CLASSES] = {};
    uint64_t digit_classes = 0;  // the classes that hold a digit
    for (int d = '0'; d <= '9'; ++d) {
        digit_classes |= uint64_t{1} << scan.ec[d];
    }
    for (int b = 0; b < 256; ++b) {
        uint32_t e = scan_next[static_cast<size_t>(YY_START) * nc + scan.ec[b]];
        assert((e & SCAN_RULE) != 0);  // the default rule takes any byte
        if (e & SCAN_DEFAULT) {
            for (int m = 0; m < N_MODES; ++m) {
                e |= tables.default_interest[b] ? SCAN_LOOK << m : 0u;
            }
        }
        scan.first[b] = e;
        // A token of one byte that no check looks at in the mode and whose action changes
        // nothing, before a byte of class c that does not go on from it.
        // It depends on the byte's class alone, and is found once for each.
        uint64_t& ends = ends_of_class[scan.ec[b]];
        uint64_t* context_ends = context_ends_of_class[scan.ec[b]];
        if (!ends_found[scan.ec[b]]) {
            ends_found[scan.ec[b]] = true;
            for (int c = 0; c < nc; ++c) {
                uint32_t then = (e & SCAN_FINAL) ? 0 : scan_next[(e >> SCAN_ROW_SHIFT) + c];
                if (then == 0) {
                    ends |= uint64_t{1} << c;
                }
                // A byte that is the context of a quiet token of this byte alone ("s" before a
                // space, the final sigma) ends it too, when nothing can go on from the two. The
                // token is then taken as read by the byte's own row, which the checks of the
                // token after it cannot tell from the other: it is of the same kind.
                constexpr uint32_t final_context = SCAN_FINAL | SCAN_CONTEXT;
                bool same_kind = tables.kind[then & SCAN_RULE] == tables.kind[e & SCAN_RULE];
                for (int m = 0; m < N_MODES && (then & final_context) == final_context && same_kind;
                     ++m) {
                    context_ends[m] |= (then & (SCAN_LOOK << m)) ? 0 : uint64_t{1} << c;
                }
            }
        }
        // A code byte whose token only the code check looks at is quiet before any byte but
        // a digit: the check finds something only where digits follow such a token.
        int rule = static_cast<int>(e & SCAN_RULE);
        uint8_t k = tables.kind[rule];
        bool code_only = tables.code_byte[b] && b != tables.span_open && b < 0x80 &&
                         !tables.changes_state[rule] && !(k & KIND_SPAN) &&
                         !((k & KIND_DEFAULT) && tables.bare_code_byte[b]);
        for (int m = 0; m < N_MODES; ++m) {
            bool quiet = !(e & SCAN_CONTEXT) && !(e & (SCAN_LOOK << m));
            bool code_only_here =
                code_only && !(e & SCAN_CONTEXT) &&
                !((k & (KIND_MARK | KIND_PAIR | KIND_BREVE)) && tables.converts[m][rule]) &&
                !((k & (KIND_LETTER | KIND_CAPITAL)) && tables.has_missing[m][rule]);
            scan.alone[m][b] = quiet            ? ends | context_ends[m]
                               : code_only_here ? ends & ~digit_classes
                                                : 0;
        }
    }
    // Two bytes that are one token (a letter and its mark): quiet before the classes that do
    // not go on from them, where no check looks at the token and its action changes nothing.
    // Only tokens of one byte are looked at by their byte, so the two classes tell.
    scan_pair.assign(static_cast<size_t>(N_MODES) * nc * nc, 0);
    for (int m = 0; m < N_MODES; ++m) {
        for (int c1 = 0; c1 < nc; ++c1) {
            uint32_t f = scan_next[static_cast<size_t>(YY_START) * nc + c1];
            for (int c2 = 0; c2 < nc && !(f & SCAN_FINAL); ++c2) {
                uint32_t e = scan_next[(f >> SCAN_ROW_SHIFT) + c2];
                if ((e & SCAN_RULE) == 0 || (e & (SCAN_CONTEXT | (SCAN_LOOK << m))) != 0) {
                    continue;
                }
                uint64_t ends = 0;
                for (int c = 0; c < nc; ++c) {
                    if ((e & SCAN_FINAL) || scan_next[(e >> SCAN_ROW_SHIFT) + c] == 0) {
                        ends |= uint64_t{1} << c;
                    }
                }
                scan_pair[(static_cast<size_t>(m) * nc + c1) * nc + c2] = ends;
            }
        }
    }
    scan.pair = scan_pair;
}

static void make_tables() {
    yy_load_automaton();  // the scan tables are made from its arrays
    const yy_rule* rows = yy_rule_table();
    find_marks(rows);
    for (int i = 0; i < YY_N_RULES; ++i) {
        tables.kind[rows[i].no] = row_kind(rows[i]);
    }
    run_rows(rows);
    find_modes(rows);
    for (const char* c = CODE_BYTES; *c != '\0'; ++c) {
        tables.code_byte[static_cast<unsigned char>(*c)] = true;
    }
    for (const char* c = BARE_CODE_BYTES; *c != '\0'; ++c) {
        tables.bare_code_byte[static_cast<unsigned char>(*c)] = true;
    }
    for (int b = 0; b < 256; ++b) {
        tables.default_interest[b] = b == tables.span_open || b >= 0x80 || tables.code_byte[b];
    }
    find_quick_modes(rows);
    for (int i = 0; i < YY_N_RULES; ++i) {
        int rule = rows[i].no;
        tables.changes_state[rule] = tables.changes_mode[rule] || tables.changes_quote[rule];
        tables.context[rule] = (rows[i].flags & YY_CONTEXT) != 0;
    }
    for (int m = 0; m < N_MODES; ++m) {
        for (int rule = 1; rule <= YY_N_RULES; ++rule) {
            uint8_t k = tables.kind[rule];
            tables.interest[m][rule] =
                (k & (KIND_DEFAULT | KIND_SPAN | KIND_CODE)) ||
                ((k & (KIND_MARK | KIND_PAIR | KIND_BREVE)) && tables.converts[m][rule]) ||
                ((k & (KIND_LETTER | KIND_CAPITAL)) && tables.has_missing[m][rule]);
        }
    }
    const yy_rule& quote_row = rows[tables.quote_rule - 1];
    const std::string quote(1, static_cast<char>(tables.quote_byte));
    for (int m = 0; m < N_MODES && tables.quote_rule != 0; ++m) {
        bool toggles = true;
        for (int open = 0; open <= 1; ++open) {
            reset_conversion_state(yy_tool.conversion);
            enter_mode(yy_tool.conversion, m);
            yy_set_quote_open(yy_tool.conversion, open);
            conversion_state expected = yy_tool.conversion;
            expected.quote_state[expected.doubleq_style] = !open;
            action_output(yy_tool, quote_row, quote);
            toggles = toggles && yy_tool.conversion == expected;
        }
        tables.quote_toggles[m] = toggles;
    }
    reset_conversion_state(yy_tool.conversion);
    make_scan_tables();
}

void lint_derive_tables(lint_tables* t, scan_tables* s) {
    static bool made = false;
    if (!made) {
        make_tables();
        made = true;
    }
    *t = tables;
    *s = scan;
}
