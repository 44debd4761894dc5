// Build time: a rule row expanded into its tokens, and a token run through its row's action.
#include "derivation.h"

#include <algorithm>

#include "automaton.h"

// note [deriving from the rule table]
// The chart, the encoder's tables, the linter's tables and the stepping machines all ask the
// same two things of the rule table: which tokens a row takes, and what its action does
// with one, in a given state. Both are answered here from the row itself, so that what the
// row says is written once: the tokens by spelling out its strings position by position, the
// action by running it on the build time's writer (yy_tool) from a snapshot of the
// conversion state and taking a snapshot after. Whether an action changed the state is the
// comparison of the two snapshots, never a list of the fields someone thought of.

std::vector<std::string> yy_row_tokens(const yy_rule& row, const token_spelling& spelling) {
    std::vector<std::string> all;
    if (row.flags & YY_ANY) {
        for (int b = 0; b < 256; ++b) {
            all.push_back(std::string(1, static_cast<char>(b)));
        }
        return all;
    }
    for (const char* s : row.strings) {
        if (s == nullptr) {
            continue;
        }
        std::vector<std::vector<int>> positions;
        for (const char* p = s; *p != '\0';) {
            bool in[256];
            p = yy_position_bytes(p, (row.flags & YY_FOLD) != 0, in);
            std::vector<int>& bytes = positions.emplace_back();
            for (int b = 0; b < 256; ++b) {
                if (in[b]) {
                    bytes.push_back(b);
                }
            }
            if (spelling.order != nullptr) {
                std::stable_sort(bytes.begin(), bytes.end(), [&](int a, int b) {
                    return spelling.order(a) < spelling.order(b);
                });
            }
        }
        if ((row.flags & YY_CONTEXT) && !spelling.context && !positions.empty()) {
            positions.pop_back();
        }
        std::vector<size_t> at(positions.size(), 0);  // an odometer, the last digit fastest
        bool empty = std::any_of(positions.begin(), positions.end(),
                                 [](const std::vector<int>& p) { return p.empty(); });
        for (size_t made = 0; !empty && made < spelling.most; ++made) {
            std::string token;
            for (size_t k = 0; k < positions.size(); ++k) {
                token.push_back(static_cast<char>(positions[k][at[k]]));
            }
            if (std::find(all.begin(), all.end(), token) == all.end()) {
                all.push_back(std::move(token));
            }
            size_t k = positions.size();
            while (k > 0 && ++at[k - 1] == positions[k - 1].size()) {
                at[--k] = 0;
            }
            if (k == 0) {
                break;
            }
        }
    }
    return all;
}

conversion_state mode_start(int mode, bool quote) {
    conversion_state c;
    reset_conversion_state(c);
    enter_mode(c, mode);
    yy_set_quote_open(c, quote ? 1 : 0);
    return c;
}

token_run yy_run_row(const yy_rule& row, std::string_view token, const conversion_state& from) {
    yy_tool.conversion = from;
    token_run r;
    r.before = from;
    r.out = action_output(yy_tool, row, token);
    r.after = yy_tool.conversion;
    return r;
}

bool same_but_quotation(const conversion_state& a, const conversion_state& b) {
    conversion_state c = b;
    c.quote_state[a.doubleq_style] = a.quote_state[a.doubleq_style];
    return c == a;
}
