// Prints tessarix-lint's tables, derived from the rule table and its actions, as C++ data.
#include <cstdio>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "lint_tables.h"

namespace {

// A number, an array of numbers or an array of such arrays, as a braced list: sixteen numbers
// to a line, and each inner array on a line of its own. Masks in hex.
template <typename T>
void print_value(const T& v, int indent = 4) {
    if constexpr (std::is_array_v<T>) {
        constexpr bool nested = std::is_array_v<std::remove_extent_t<T>>;
        printf("{");
        for (size_t i = 0; i < std::extent_v<T>; ++i) {
            if (nested || i % 16 == 0) {
                printf("\n%*s", indent + 4, "");
            } else {
                printf(" ");
            }
            print_value(v[i], indent + 4);
            printf(",");
        }
        printf("\n%*s}", indent, "");
    } else if constexpr (std::is_unsigned_v<T> && sizeof(T) >= 4) {
        printf("0x%llx", static_cast<unsigned long long>(v));
    } else {
        printf("%lld", static_cast<long long>(v));
    }
}

// One field of lint_pre_plain, by its name.
template <typename T>
void print_field(const char* name, const T& v) {
    printf("    .%s = ", name);
    print_value(v);
    printf(",\n");
}

template <typename T>
void print_array(const char* type, const char* name, const T& v) {
    printf("static const %s %s", type, name);
    if constexpr (std::rank_v<T> == 2) {
        printf("[%zu][%zu]", std::extent_v<T, 0>, std::extent_v<T, 1>);
    } else {
        printf("[%zu]", std::extent_v<T>);
    }
    printf(" = ");
    print_value(v, 0);
    printf(";\n");
}

template <typename T>
void print_vector(const char* type, const char* name, std::span<const T> v) {
    printf("static const %s %s[%zu] = {", type, name, v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        printf("%s", i % 16 == 0 ? "\n    " : " ");
        print_value(v[i]);
        printf(",");
    }
    printf("\n};\n");
}

// Strings as NAME_bytes, one literal of all of them (bytes but printable ASCII as three-digit
// octal escapes, so that a NUL or a digit after one reads right), and NAME_at, where each
// begins, with the end of the last after them.
void print_texts(const std::string& name, const std::vector<std::string>& texts) {
    printf("static const char %s_bytes[] =", name.c_str());
    std::string line;
    std::vector<uint32_t> at = {0};
    for (const std::string& s : texts) {
        for (char c : s) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
                line.push_back(c);
            } else {
                char esc[8];
                snprintf(esc, sizeof esc, "\\%03o", u);
                line += esc;
            }
        }
        at.push_back(at.back() + static_cast<uint32_t>(s.size()));
        if (line.size() >= 88) {
            printf("\n    \"%s\"", line.c_str());
            line.clear();
        }
    }
    printf("\n    \"%s\";\n", line.c_str());
    print_vector<uint32_t>("uint32_t", (name + "_at").c_str(), at);
}

}  // namespace

int main() {
    static lint_tables t;
    static scan_tables s;
    lint_derive_tables(&t, &s);

    printf("// Generated from the rule table by gen_lint_tables at build time; do not edit.\n");
    // grep tag: lint-plain-tables (in the order of the fields)
    printf("static const lint_plain_tables lint_pre_plain = {\n");
    print_field("kind", t.kind);
    print_field("mark_byte", t.mark_byte);
    print_field("length_mark", t.length_mark);
    print_field("converts", t.converts);
    print_field("changes_mode", t.changes_mode);
    print_field("changes_quote", t.changes_quote);
    print_field("changes_state", t.changes_state);
    print_field("context", t.context);
    print_field("greek_letters", t.greek_letters);
    print_field("has_missing", t.has_missing);
    print_field("quote_group", t.quote_group);
    print_field("interest", t.interest);
    print_field("code_byte", t.code_byte);
    print_field("bare_code_byte", t.bare_code_byte);
    print_field("default_interest", t.default_interest);
    print_field("line_byte", t.line_byte);
    print_field("quick", t.quick);
    print_field("start_mode", t.start_mode);
    print_field("default_rule", t.default_rule);
    print_field("quote_rule", t.quote_rule);
    print_field("quote_byte", t.quote_byte);
    print_field("quote_toggles", t.quote_toggles);
    print_field("span_close", t.span_close);
    print_field("span_open", t.span_open);
    printf("};\n");

    // sample_out by mode, then rule; missing by mode, its tokens and their writes in turn.
    std::vector<std::string> samples;
    for (const auto& by_rule : t.sample_out) {
        samples.insert(samples.end(), std::begin(by_rule), std::end(by_rule));
    }
    print_texts("lint_pre_sample_out", samples);
    std::vector<int> counts;
    std::vector<int> rules;
    std::vector<std::string> missing;
    for (const std::vector<missing_entry>& v : t.missing) {
        counts.push_back(static_cast<int>(v.size()));
        for (const missing_entry& e : v) {
            rules.push_back(e.rule);
            missing.push_back(e.token);
            missing.push_back(e.out);
        }
    }
    rules.push_back(0);  // so that the array is never empty
    print_vector<int>("int", "lint_pre_missing_count", counts);
    print_vector<int>("int", "lint_pre_missing_rule", rules);
    print_texts("lint_pre_missing", missing);

    print_vector<uint32_t>("uint32_t", "lint_pre_scan_state_info", s.state_info);
    print_array("uint8_t", "lint_pre_scan_ec", s.ec);
    print_array("uint32_t", "lint_pre_scan_first", s.first);
    print_array("uint64_t", "lint_pre_scan_alone", s.alone);
    print_vector<uint64_t>("uint64_t", "lint_pre_scan_pair", s.pair);
    return ferror(stdout) ? 1 : 0;
}
