// Invariants of the rule table, checked against the automaton built from it.
#include "automaton.h"
#include "rules.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scanner.h"

namespace {

// A slow reference: every string a row accepts, spelt out byte by byte. The span and the
// default rule accept infinitely many or all bytes and are handled apart.
std::vector<std::string> group_bytes(const char*& p) {
    // Reads one element of a row's string at p, a plain byte or a bracketed group, and returns
    // each byte it accepts as a one-byte string. p is passed by reference and left just past the
    // element, so expand can call again until it meets the closing zero.
    std::vector<std::string> bytes;
    if (*p != '[') {
        bytes.push_back(std::string(1, *p++));
        return bytes;
    }
    ++p;
    // A leading ^ negates the group. Adding the bool moves p one byte on only when the ^ is there,
    // so it is not taken for a member.
    bool complement = *p == '^';
    p += complement;
    std::set<int> in;
    // Only ] ends the group, so each group must be closed and cannot list ] as a member.
    for (; *p != ']'; ++p) {
        int lo = static_cast<unsigned char>(*p);
        int hi = lo;
        // A - makes a range unless it stands last: [a-c] gives a, b and c, while [a-] gives a and
        // -. Moving p by 2 leaves it on the upper end, which the loop's own step then passes.
        if (p[1] == '-' && p[2] != ']') {
            hi = static_cast<unsigned char>(p[2]);
            p += 2;
        }
        for (int b = lo; b <= hi; ++b) {
            in.insert(b);
        }
    }
    ++p;
    for (int b = 0; b < 256; ++b) {
        // count is 0 or 1, so comparing it with the flag keeps members of a plain group and
        // non-members of a negated one. [^a] yields 255 strings, the zero byte among them.
        if (in.count(b) != complement) {
            bytes.push_back(std::string(1, static_cast<char>(b)));
        }
    }
    return bytes;
}

// Builds the product of the row's elements from left to right: [ab]c goes from the empty string to
// a and b, then to ac and bc.
std::vector<std::string> expand(const yy_rule& row) {
    std::vector<std::string> all;
    for (const char* s : row.strings) {
        if (s == nullptr || (row.flags & (YY_SPAN | YY_ANY))) {
            continue;
        }
        // One empty string, not an empty list, because each round extends only what is already
        // there.
        std::vector<std::string> partial = {""};
        for (const char* p = s; *p != '\0';) {
            std::vector<std::string> bytes = group_bytes(p);
            std::vector<std::string> longer;
            for (const std::string& head : partial) {
                for (const std::string& b : bytes) {
                    longer.push_back(head + b);
                    // Flipping bit 0x20 switches the case of an ASCII letter, 0x61 to 0x41, so a
                    // folding row lists both forms at every letter.
                    if ((row.flags & YY_FOLD) && isalpha(static_cast<unsigned char>(b[0]))) {
                        longer.push_back(head + static_cast<char>(b[0] ^ 0x20));
                    }
                }
            }
            partial.swap(longer);
        }
        all.insert(all.end(), partial.begin(), partial.end());
    }
    return all;
}

// Every accepted string with the rule that accepts it.
std::map<std::string, int> accepted_strings() {
    // emplace keeps the first owner, so a string found in two rows would stay with the earlier
    // one.
    std::map<std::string, int> owner;
    const yy_rule* rules = yy_rule_table();
    for (int i = 0; i < YY_N_RULES; ++i) {
        for (const std::string& s : expand(rules[i])) {
            owner.emplace(s, rules[i].no);
        }
    }
    return owner;
}

// True for the default rule as well, since its number is above 62, so callers exclude that rule
// themselves.
bool is_precomposed(int no) {
    return (no >= 30 && no <= 46) || no == 50 || (no >= 55 && no <= 59) || no >= 62;
}

class rule_table : public ::testing::Test {
protected:
    // Runs before each test of this fixture, so yy_match and yy_ec are used only after loading.
    void SetUp() override { yy_load_automaton(); }
};

TEST_F(rule_table, numbers_run_from_1_to_258) {
    const yy_rule* rules = yy_rule_table();
    int precomposed = 0;
    for (int i = 0; i < YY_N_RULES; ++i) {
        EXPECT_EQ(rules[i].no, i + 1);
        EXPECT_NE(rules[i].action, nullptr) << "rule " << i + 1;
        precomposed += rules[i].no < YY_DEFAULT_RULE && is_precomposed(rules[i].no);
    }
    // 17 rules from 30 to 46, rule 50, 5 from 55 to 59 and 196 from 62 to 257.
    EXPECT_EQ(precomposed, 219);
    EXPECT_TRUE(rules[0].flags & YY_SPAN);
    EXPECT_TRUE(rules[YY_DEFAULT_RULE - 1].flags & YY_ANY);
}

// The chart lists each rule under the section its row names; the precomposed rows are the
// six tables, the others the kinds before them and the default rule.
TEST_F(rule_table, every_rule_names_its_section) {
    const yy_rule* rules = yy_rule_table();
    for (int i = 0; i < YY_N_RULES; ++i) {
        SCOPED_TRACE(rules[i].no);
        EXPECT_GE(rules[i].section, 0);
        EXPECT_LT(rules[i].section, YY_N_SECTIONS);
        EXPECT_EQ(rules[i].section >= YY_SEC_TABLE_A && rules[i].section <= YY_SEC_TABLE_F,
                  rules[i].no < YY_DEFAULT_RULE && is_precomposed(rules[i].no));
    }
    EXPECT_EQ(rules[YY_DEFAULT_RULE - 1].section, YY_SEC_DEFAULT);
}

TEST_F(rule_table, every_string_belongs_to_exactly_one_rule) {
    std::map<std::string, int> owner;
    const yy_rule* rules = yy_rule_table();
    for (int i = 0; i < YY_N_RULES; ++i) {
        for (const std::string& s : expand(rules[i])) {
            // A string that one row spells twice fails here too, with the same rule named on both
            // sides of the message.
            auto [it, added] = owner.emplace(s, rules[i].no);
            EXPECT_TRUE(added) << "\"" << s << "\" in rules " << it->second << " and "
                               << rules[i].no;
            EXPECT_LE(s.size(), 5u);
        }
    }
}

// Each string, typed alone, is one token of its own rule: no rule hides another, and the
// automaton takes exactly the strings the rows spell.
TEST_F(rule_table, every_rule_wins_each_of_its_strings) {
    // expand yields nothing for the span and default rules, so they are entered by hand and tried
    // separately below. The size check then fails if any other rule won no string.
    std::set<int> winners = {1, YY_DEFAULT_RULE};
    for (const auto& [s, no] : accepted_strings()) {
        int rule = 0;
        int len = yy_match(s.data(), static_cast<int>(s.size()), &rule);
        EXPECT_EQ(len, static_cast<int>(s.size())) << "\"" << s << "\"";
        EXPECT_EQ(rule, no) << "\"" << s << "\"";
        winners.insert(rule);
    }
    EXPECT_EQ(winners.size(), static_cast<size_t>(YY_N_RULES));
    EXPECT_GT(accepted_strings().size(), 1000u);  // the groups are spelt out
    int rule = 0;
    // The span may run across a newline.
    EXPECT_EQ(yy_match("{a\n}", 4, &rule), 4);
    EXPECT_EQ(rule, 1);
    EXPECT_EQ(yy_match("~", 1, &rule), 1);
    EXPECT_EQ(rule, YY_DEFAULT_RULE);
}

// Swaps each byte of each accepted string for every other byte of its class. The result must
// belong to the same rule, or the class has merged bytes that the table tells apart.
TEST_F(rule_table, classes_never_split_what_a_rule_names) {
    std::map<std::string, int> owner = accepted_strings();
    for (const auto& [s, no] : owner) {
        for (size_t i = 0; i < s.size(); ++i) {
            int cls = yy_ec[static_cast<unsigned char>(s[i])];
            for (int b = 0; b < 256; ++b) {
                if (yy_ec[b] != cls || b == static_cast<unsigned char>(s[i])) {
                    continue;
                }
                std::string t = s;
                t[i] = static_cast<char>(b);
                auto it = owner.find(t);
                EXPECT_TRUE(it != owner.end() && it->second == no)
                    << "\"" << s << "\" and byte " << b << " at " << i;
            }
        }
    }
}

TEST_F(rule_table, unnamed_bytes_form_one_class) {
    const std::string unnamed = " %@[]^~\x7F";
    for (int b = 1; b < 256; ++b) {
        // The comparison works both ways: a listed byte outside class 1 fails, and so does an
        // unlisted byte inside it. Byte 0 has a class of its own and is checked after the loop.
        bool listed = b < 0x20 || b >= 0x7F || unnamed.find(static_cast<char>(b)) != std::string::npos;
        EXPECT_EQ(yy_ec[b] == 1, listed) << "byte " << b;
    }
    EXPECT_EQ(yy_ec[0], 0);
    EXPECT_LE(yy_n_classes, YY_MAX_CLASSES);
}

TEST_F(rule_table, precomposed_code_points_are_greek_and_distinct) {
    const yy_rule* rules = yy_rule_table();
    std::map<codept, int> first_rule;
    for (int i = 0; i < YY_N_RULES; ++i) {
        if (!is_precomposed(rules[i].no) || rules[i].no == YY_DEFAULT_RULE) {
            continue;
        }
        codept cp = rules[i].arg[0];
        EXPECT_TRUE((cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x1F00 && cp <= 0x1FFF))
            << "rule " << rules[i].no;
        auto [it, added] = first_rule.emplace(cp, rules[i].no);
        if (!added) {
            // Rules 38 and 39 are the one pair allowed to share a code point, which is why 219
            // rows give 218 distinct values.
            EXPECT_TRUE(it->second == 38 && rules[i].no == 39)
                << "rules " << it->second << " and " << rules[i].no << " share U+" << std::hex
                << cp;
        }
    }
    EXPECT_EQ(first_rule.size(), 218u);
}

// Brute force over the real strings: the longest prefix that some rule accepts, lowest
// rule among equals, must be what the automaton finds.
TEST_F(rule_table, automaton_agrees_with_brute_force) {
    std::map<std::string, int> owner = accepted_strings();
    const std::string pieces[] = {"a", "A", "*", ")", "(", "/", "\\", "=", "+", "|", "'",
                                  "&", "$", "1", "0", "3", "5", "s", "S", "i", "u", "I",
                                  "U", "r", "w", "{", "}", " ", "\n", std::string(1, '\0'),
                                  "k", "T", "b", "\xCE", "\"", "`", ":", "?", "e", "h"};
    // A fixed seed repeats the same trials in every run.
    std::mt19937 gen(20261222);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string s;
        int n = 1 + gen() % 7;
        for (int i = 0; i < n; ++i) {
            s += pieces[gen() % std::size(pieces)];
        }
        // The default rule taking one byte is the answer when no prefix matches.
        int want_len = 1;
        int want_rule = YY_DEFAULT_RULE;
        // Lengths grow, so a later match replaces a shorter one and the longest remains.
        for (size_t len = 1; len <= s.size(); ++len) {
            std::string prefix = s.substr(0, len);
            auto it = owner.find(prefix);
            // The shortest span is {} with nothing inside. In {a}b the prefix of length 3
            // qualifies, and no longer one can, as it would hold a brace inside.
            bool span = len >= 2 && prefix.front() == '{' && prefix.back() == '}' &&
                        prefix.substr(1, len - 2).find_first_of("{}") == std::string::npos;
            // Tested before the owner map because rule 1 is the lowest number and wins a tie.
            if (span) {
                want_len = static_cast<int>(len);
                want_rule = 1;
            } else if (it != owner.end()) {
                want_len = static_cast<int>(len);
                want_rule = it->second;
            }
        }
        int rule = 0;
        int len = yy_match(s.data(), static_cast<int>(s.size()), &rule);
        // ASSERT ends the test at the first mismatch instead of reporting up to 20000 of them.
        ASSERT_EQ(len, want_len) << "\"" << s << "\"";
        ASSERT_EQ(rule, want_rule) << "\"" << s << "\"";
    }
}

}  // namespace
