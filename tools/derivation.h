// Build time: the kit the chart and the generators derive their tables with. A rule row is
// expanded into its tokens once, here, and a token is run through its row's action with
// snapshots of the conversion state before and after; see note [deriving from the rule table].
#ifndef TESSARIX_DERIVATION_H
#define TESSARIX_DERIVATION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert.h"
#include "rules.h"

// How the tokens of a row are spelt out.
struct token_spelling {
    bool context = true;              // keep the context byte of a row with trailing context
    int (*order)(int byte) = nullptr;  // the order of a position's bytes; by value when null
    size_t most = SIZE_MAX;           // tokens spelt from one string at most
};

// Every token the row's strings spell, each once, string by string, each position's bytes in
// the spelling's order, the last position fastest. A row of any byte spells the 256 bytes,
// by value; the span row its string, the empty span. Without the context byte the tokens of
// a string are those of its other positions.
std::vector<std::string> yy_row_tokens(const yy_rule& row, const token_spelling& spelling = {});

// A token run through its row's action.
struct token_run {
    std::string out;          // what the action wrote
    conversion_state before;  // the state it ran in
    conversion_state after;   // the state it left
};

// The state a conversion in mode starts in: no quotation open, or, with quote, the mode's
// double quotation open.
conversion_state mode_start(int mode, bool quote = false);

// Runs row's action on token (as the scanner hands it: without its context byte) from the
// state from.
token_run yy_run_row(const yy_rule& row, std::string_view token, const conversion_state& from);

// Whether the two states differ but in whether the double quotation of the mode of a is open.
bool same_but_quotation(const conversion_state& a, const conversion_state& b);

#endif  // TESSARIX_DERIVATION_H
