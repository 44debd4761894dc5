// tessarix-lint's tables, made from the rule table at build time and copied at the first input.
#include "lint_tables.h"

#include <cstring>
#include <iterator>

// clang-format off: the generated tables need the types above
#include "lint_tables.inc"  // lint_pre_*: printed by gen_lint_tables, see tools/derive_lint.cpp
// clang-format on

// String i of a table that print_texts printed, into to: most are a few bytes, kept inside
// the string, so this is one copy, and none for an empty one.
static void copy_text(const char* bytes, const uint32_t* at, size_t i, std::string* to) {
    if (at[i + 1] == at[i]) {
        to->clear();
    } else {
        to->assign(bytes + at[i], at[i + 1] - at[i]);
    }
}

void lint_load_tables(lint_tables* t, scan_tables* s) {
    static_cast<lint_plain_tables&>(*t) = lint_pre_plain;
    constexpr size_t per_mode = YY_N_RULES + 1;  // sample_out by mode, then rule
    static_assert(std::size(lint_pre_sample_out_at) == N_MODES * per_mode + 1);
    for (size_t m = 0; m < N_MODES; ++m) {
        for (size_t rule = 0; rule < per_mode; ++rule) {
            copy_text(lint_pre_sample_out_bytes, lint_pre_sample_out_at, m * per_mode + rule,
                      &t->sample_out[m][rule]);
        }
    }
    size_t k = 0;  // the entry, of all modes
    for (size_t m = 0; m < N_MODES; ++m) {
        t->missing[m].resize(lint_pre_missing_count[m]);
        for (missing_entry& e : t->missing[m]) {
            e.rule = lint_pre_missing_rule[k];
            copy_text(lint_pre_missing_bytes, lint_pre_missing_at, 2 * k, &e.token);
            copy_text(lint_pre_missing_bytes, lint_pre_missing_at, 2 * k + 1, &e.out);
            ++k;
        }
    }
    s->state_info = lint_pre_scan_state_info;
    s->pair = lint_pre_scan_pair;
    static_assert(sizeof s->ec == sizeof lint_pre_scan_ec);
    static_assert(sizeof s->first == sizeof lint_pre_scan_first);
    static_assert(sizeof s->alone == sizeof lint_pre_scan_alone);
    memcpy(s->ec, lint_pre_scan_ec, sizeof s->ec);
    memcpy(s->first, lint_pre_scan_first, sizeof s->first);
    memcpy(s->alone, lint_pre_scan_alone, sizeof s->alone);
}
