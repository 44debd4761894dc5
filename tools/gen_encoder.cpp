// Prints the encoder's tables: for each character, the Beta Code pieces that write it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "automaton.h"
#include "convert.h"
#include "derivation.h"
#include "output.h"
#include "rules.h"
#include "scanner.h"

// note [how the encoder's tables are made]
// Nothing here knows what a token writes; it asks the rule table, the automaton and the
// actions, as the chart does. Every string that some row accepts is a candidate piece (a
// trailing-context row's string without its context byte). For each piece P and each byte b
// that may follow it, and for the end of the input, the automaton says whether the scanner
// takes P alone as the first token of P, b, ... whatever comes after b: that holds when P
// plus b already leaves the automaton with nothing longer to find, and the longest match
// of P plus b is P (the context byte given back). Then the action of the rule that matched
// runs on P in each mode the encoder writes, from a closed and from an open quotation, and
// what it writes, and how it leaves the mode and the quotation, are recorded. The next
// bytes with which P writes one same text form P's mask for that text. A piece that writes
// nothing but selects the same mode from every mode is a mode code.
//
// Pieces that write the same text in the same mode, from the same quotation state and with
// the same effect on it, form a group; the encoder looks a character up by the text, and
// takes the first piece of the group whose mask holds the byte that comes next. Pieces
// are ordered shortest first, then by case (small letters first, or capitals first for the
// upper-case style), then in the order of the rule table. The encoder commits to the first
// byte of the first piece before it knows what follows, so a group is kept only where one
// of the pieces that begin with that byte allows the span's "{" after it: then a piece can
// always be closed by the empty span "{}", or a span begun after it. Pieces that write
// nothing (and select no mode), or write ASCII letters, are left out: Latin text goes in
// spans.

constexpr int END_BYTE = 256;   // the end of the input, as a 257th "next byte"
constexpr int MASK_BYTES = 33;  // 257 bits
constexpr int LATIN = MODE_LATIN;  // the mode the encoder never writes: Latin text goes in spans
constexpr unsigned char SPAN_OPEN = '{';
// Bytes that no piece written holds. j writes the final sigma in Greek mode only through the
// letter table; s and s2 are the codes of Beta Code for it. A "{" that is no span is copied
// only where no "}" follows; in the text it goes in a span as an escape.
constexpr const char* NEVER_WRITTEN = "jJ{";

using mask_bits = std::vector<bool>;  // END_BYTE + 1 entries

struct piece_effect {  // what one piece writes from one state
    std::string out;
    int mode_after;
    int quote_after;
    bool operator<(const piece_effect& o) const {
        return std::tie(out, mode_after, quote_after) <
               std::tie(o.out, o.mode_after, o.quote_after);
    }
};

struct candidate {
    std::string text;  // the piece as typed
    mask_bits mask;    // next bytes after which it writes the group's text
    int order;         // first appearance in the rule table
};

struct group_key {
    int mode;     // the mode it writes in
    int need;     // 0 any quotation state, 1 closed, 2 open
    int toggles;  // 1 when it opens or closes the mode's quotation
    int selects;  // the mode a mode code selects, -1 for other pieces
    std::string out;
    bool operator<(const group_key& o) const {
        return std::tie(mode, out, need, toggles, selects) <
               std::tie(o.mode, o.out, o.need, o.toggles, o.selects);
    }
};

[[noreturn]] static void fail(const char* what) {
    fprintf(stderr, "gen_encoder: %s\n", what);
    exit(1);
}

// Runs the row's action on a writable copy of the piece, from the start-of-run state in
// the given mode with the given quotation state, and returns what it wrote.
static piece_effect run_action(const yy_rule& row, const std::string& piece, int mode, int quote) {
    token_run r = yy_run_row(row, piece, mode_start(mode, quote != 0));
    // A mode code: the quotation of the mode it was typed in.
    return {r.out, r.after.mode, r.after.quote_state[r.before.doubleq_style]};
}

// Every string the row accepts, a trailing-context row's without its context byte; no span
// and no byte past ASCII, which are not pieces of their own.
static std::vector<std::string> row_pieces(const yy_rule& row) {
    if (row.flags & YY_SPAN) {
        return {};
    }
    token_spelling spelling;
    spelling.context = false;
    std::vector<std::string> all = yy_row_tokens(row, spelling);
    std::erase_if(all,
                  [](const std::string& t) { return static_cast<unsigned char>(t[0]) >= 0x80; });
    return all;
}

// The automaton's state after the bytes, YY_DEAD once it has died, by the scanner's own
// matcher; NUL as the scanner reads a NUL of the data.
static int state_after(const std::string& s) {
    const yy_automaton& a = yy_built_automaton();
    yy_match_state m = {static_cast<uint32_t>(YY_START * a.n_classes), s.data(), s.data(), 0};
    yy_match_run(a, m, s.data() + s.size());
    // The matcher stops early only where no byte goes on: the rest would kill it.
    return m.cp != s.data() + s.size() ? YY_DEAD : static_cast<int>(m.row) / a.n_classes;
}

// The rule that takes the piece alone as the first token when b follows it, 0 when the
// scanner takes more or less than the piece. b is END_BYTE for the end of the input.
static int rule_before(const std::string& piece, int b, const yy_rule* table) {
    std::string s = piece;
    if (b != END_BYTE) {
        s += static_cast<char>(b);
        int state = state_after(s);
        if (state != YY_DEAD && !yy_final[state]) {
            return 0;  // a longer token may begin here
        }
    }
    int rule = 0;
    int len = yy_match(s.data(), static_cast<int>(s.size()), &rule);
    if (rule == 0) {
        return 0;
    }
    if (table[rule - 1].flags & YY_CONTEXT) {
        len -= 1;
        if (b == END_BYTE) {
            return 0;
        }
    }
    return len == static_cast<int>(piece.size()) ? rule : 0;
}

static bool has_letter(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return isalpha(c) != 0; });
}

static int count_case(const std::string& s, bool upper) {
    int n = 0;
    for (unsigned char c : s) {
        n += upper ? isupper(c) != 0 : islower(c) != 0;
    }
    return n;
}

static void print_string(const std::string& s) {
    putchar('"');
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            printf("\\%c", c);
        } else if (c >= 0x20 && c < 0x7F) {
            putchar(c);
        } else {
            printf("\\%03o", c);
        }
    }
    putchar('"');
}

using group_map = std::map<group_key, std::vector<candidate>>;

// Adds the piece's groups: for each mode and quotation state, its texts with their masks.
static void add_piece(const std::string& piece, int order, const yy_rule* table,
                      group_map& groups) {
    int rule_for[END_BYTE + 1];
    for (int b = 0; b <= END_BYTE; ++b) {
        rule_for[b] = rule_before(piece, b, table);
    }
    for (int mode = 0; mode < N_MODES; ++mode) {
        if (mode == LATIN) {
            continue;
        }
        // text and effect, from a closed (0) and an open (1) quotation: the bytes that give it
        std::map<std::pair<piece_effect, piece_effect>, mask_bits> by_effect;
        std::map<int, std::pair<piece_effect, piece_effect>> by_rule;
        for (int b = 0; b <= END_BYTE; ++b) {
            int rule = rule_for[b];
            if (rule == 0) {
                continue;
            }
            if (by_rule.count(rule) == 0) {
                by_rule[rule] = {run_action(table[rule - 1], piece, mode, 0),
                                 run_action(table[rule - 1], piece, mode, 1)};
            }
            mask_bits& mask = by_effect[by_rule[rule]];
            mask.resize(END_BYTE + 1);
            mask[b] = true;
        }
        for (const auto& [effects, mask] : by_effect) {
            const piece_effect& closed = effects.first;
            const piece_effect& open = effects.second;
            int selects = -1;
            if (closed.out.empty() && closed.mode_after != mode) {
                selects = closed.mode_after;
            } else if (closed.out.empty() && rule_for[END_BYTE] != 0) {
                // "$" in Greek mode: a mode code if it selects the same mode from the others
                int other = mode == 0 ? 2 : 0;
                piece_effect e = run_action(table[rule_for[END_BYTE] - 1], piece, other, 0);
                selects = e.out.empty() && e.mode_after == mode ? mode : -1;
            }
            if ((closed.out.empty() && selects < 0) || has_letter(closed.out) ||
                has_letter(open.out)) {
                continue;  // writes nothing, or Latin letters, which go in spans
            }
            candidate c = {piece, mask, order};
            if (selects >= 0) {
                std::vector<candidate>& codes = groups[{0, 0, 0, selects, ""}];
                bool known = std::any_of(codes.begin(), codes.end(),
                                         [&](const candidate& k) { return k.text == piece; });
                if (!known) {  // a mode code is the same piece in every mode
                    codes.push_back(c);
                }
            } else if (closed.out == open.out && closed.quote_after == 0 && open.quote_after == 1) {
                groups[{mode, 0, 0, -1, closed.out}].push_back(c);
            } else {
                groups[{mode, 1, closed.quote_after != 0, -1, closed.out}].push_back(c);
                groups[{mode, 2, open.quote_after != 1, -1, open.out}].push_back(c);
            }
        }
    }
}

static std::vector<int> ordered(const std::vector<candidate>& cands, bool upper) {
    std::vector<int> idx;
    for (size_t i = 0; i < cands.size(); ++i) {
        idx.push_back(static_cast<int>(i));
    }
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const candidate& x = cands[a];
        const candidate& y = cands[b];
        return std::make_tuple(x.text.size(), count_case(x.text, !upper), x.order) <
               std::make_tuple(y.text.size(), count_case(y.text, !upper), y.order);
    });
    return idx;
}

int main() {
    yy_load_automaton();
    const yy_rule* table = yy_rule_table();
    std::vector<std::string> pieces;
    for (int i = 0; i < YY_N_RULES; ++i) {
        for (const std::string& p : row_pieces(table[i])) {
            if (p.find_first_of(NEVER_WRITTEN) == std::string::npos &&
                std::find(pieces.begin(), pieces.end(), p) == pieces.end()) {
                pieces.push_back(p);
            }
        }
    }
    group_map groups;
    for (size_t i = 0; i < pieces.size(); ++i) {
        add_piece(pieces[i], static_cast<int>(i), table, groups);
    }

    std::vector<mask_bits> masks;
    std::vector<std::pair<std::string, int>> piece_rows;  // text, mask
    std::vector<int> cand_rows;
    printf("// Generated by gen_encoder from the rule table; do not edit.\n");
    std::string group_text;
    int n_groups = 0;
    for (auto& [key, cands] : groups) {
        // The encoder commits to the first byte of a group's first piece, and must then be
        // able to close one of the pieces that begin with it by "{}".
        std::vector<candidate> usable;
        bool closable = true;
        for (bool upper : {false, true}) {
            std::vector<int> idx = ordered(cands, upper);
            char first = cands[idx[0]].text[0];
            closable = closable && std::any_of(cands.begin(), cands.end(), [&](const candidate& c) {
                           return c.text[0] == first && c.mask[SPAN_OPEN];
                       });
        }
        if (closable) {
            usable = cands;
        }
        if (usable.empty()) {
            continue;
        }
        int first = static_cast<int>(piece_rows.size());
        for (const candidate& c : usable) {
            auto at = std::find(masks.begin(), masks.end(), c.mask);
            int m = static_cast<int>(at - masks.begin());
            if (at == masks.end()) {
                masks.push_back(c.mask);
            }
            piece_rows.push_back({c.text, m});
        }
        int lower = static_cast<int>(cand_rows.size());
        for (int i : ordered(usable, false)) {
            cand_rows.push_back(first + i);
        }
        int upper = static_cast<int>(cand_rows.size());
        for (int i : ordered(usable, true)) {
            cand_rows.push_back(first + i);
        }
        char buf[160];
        snprintf(buf, sizeof buf, "    {%d, %d, %d, %d, %zu, %d, %d, %zu, \"", key.mode, key.need,
                 key.toggles, key.selects, key.out.size(), lower, upper, usable.size());
        group_text += buf;
        for (unsigned char c : key.out) {
            snprintf(buf, sizeof buf, "\\%03o", c);
            group_text += buf;
        }
        group_text += "\"},\n";
        ++n_groups;
    }
    if (n_groups == 0) {
        fail("no groups");
    }
    printf("static const uint8_t enc_quote_style[%d] = {", N_MODES);
    for (int mode = 0; mode < N_MODES; ++mode) {
        reset_conversion_state(yy_tool.conversion);
        enter_mode(yy_tool.conversion, mode);
        printf("%s%d", mode == 0 ? "" : ", ", yy_tool.conversion.doubleq_style);
    }
    printf("};\n");
    printf("constexpr int ENC_N_MASKS = %zu;\n", masks.size());
    printf("static const uint8_t enc_masks[ENC_N_MASKS][%d] = {\n", MASK_BYTES);
    for (const mask_bits& m : masks) {
        printf("    {");
        for (int i = 0; i < MASK_BYTES; ++i) {
            int v = 0;
            for (int bit = 0; bit < 8 && 8 * i + bit <= END_BYTE; ++bit) {
                v |= m[8 * i + bit] << bit;
            }
            printf("%s0x%02X", i == 0 ? "" : ",", v);
        }
        printf("},\n");
    }
    printf("};\n");
    printf("constexpr int ENC_N_PIECES = %zu;\n", piece_rows.size());
    printf("static const enc_piece enc_pieces[ENC_N_PIECES] = {\n");
    for (const auto& [text, m] : piece_rows) {
        printf("    {");
        print_string(text);
        printf(", %zu, %d},\n", text.size(), m);
    }
    printf("};\n");
    printf("static const uint16_t enc_candidates[%zu] = {\n", cand_rows.size());
    for (size_t i = 0; i < cand_rows.size(); ++i) {
        printf("%s%d,%s", i % 16 == 0 ? "    " : " ", cand_rows[i],
               i % 16 == 15 || i + 1 == cand_rows.size() ? "\n" : "");
    }
    printf("};\n");
    printf("// mode, need, toggles, selects, out_len, lower, upper, n, out\n");
    printf("constexpr int ENC_N_GROUPS = %d;\n", n_groups);
    printf("static const enc_group enc_groups[ENC_N_GROUPS] = {\n%s};\n", group_text.c_str());
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("gen_encoder");
        return 1;
    }
    return 0;
}
