// Tests of the automaton builder on a toy table, of the tables the program loads, and of the
// stepping machines against the rules' actions.
#include "automaton.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "rules.h"
#include "scanner.h"
#include "support.h"

namespace {

void no_action(yy_writer&, char*, int, const codept*) {}

// clang-format off
const yy_rule toy_rules[] = {
//  no  strings                 flags       action
{   1, {"abc"},                 0,          no_action, {} },
{   2, {"abcde"},               0,          no_action, {} },
{   3, {"ab", "x[0-9]"},        0,          no_action, {} },
{   4, {"a[^b]"},               YY_CONTEXT, no_action, {} },
{   5, {"[ab]"},                0,          no_action, {} },
{   6, {"ab", "Q"},             YY_FOLD,    no_action, {} },
{   7, {"<>"},                  YY_SPAN,    no_action, {} },
{   8, {},                      YY_ANY,     no_action, {} },
};
// clang-format on

struct match_case {
    const char* name;
    std::string input;
    int len;   // longest match
    int rule;  // the rule that wins it
};

const match_case match_cases[] = {
    {"longest match", "abcd", 3, 1},
    {"longer rule wins over shorter", "abcdef", 5, 2},
    {"back up over a failed longer match", "abcdx", 3, 1},
    {"back up two levels", "abd", 2, 3},
    {"lowest rule among equal lengths", "ab", 2, 3},
    {"folded letters of the tied rule", "AB", 2, 6},
    {"folded single letter", "q", 1, 6},
    {"group of digits", "x7", 2, 3},
    {"group complement takes context", "ax", 2, 4},
    {"complement holds the NUL byte", std::string("a\0", 2), 2, 4},
    {"single letter of a group", "a", 1, 5},
    {"default rule", "x", 1, 8},
    {"default rule on NUL", std::string("\0", 1), 1, 8},
    {"default rule on a high byte", "\xE9", 1, 8},
    {"empty span", "<>", 2, 7},
    {"span with any bytes", std::string("<a\0\n\xFF b>z", 9), 8, 7},
    {"unclosed span backs up to its opening", "<abc", 1, 8},
    {"a second opening ends the span", "<a<b>", 1, 8},
    {"nothing to match", "", 0, 0},
};

// A test that builds an automaton of its own gives the program's own back in TearDown, so
// that a failed assertion cannot leave it to the tests that follow.
class own_automaton_restored : public ::testing::Test {
protected:
    void TearDown() override { yy_load_automaton(); }
};

class toy_automaton : public own_automaton_restored {
protected:
    void SetUp() override { yy_build_automaton(toy_rules, std::size(toy_rules)); }
};

TEST_F(toy_automaton, matches_longest_then_lowest_rule) {
    for (const match_case& row : match_cases) {
        SCOPED_TRACE(row.name);
        int rule = -1;
        int len = yy_match(row.input.data(), static_cast<int>(row.input.size()), &rule);
        EXPECT_EQ(len, row.len);
        EXPECT_EQ(rule, row.rule);
    }
}

TEST_F(toy_automaton, derives_classes_from_the_groups) {
    EXPECT_EQ(yy_ec[0], 0);                  // NUL alone, for the end of the buffer
    EXPECT_EQ(yy_ec['z'], 1);                // named by no rule
    EXPECT_EQ(yy_ec[0xFF], 1);
    EXPECT_EQ(yy_ec['0'], yy_ec['9']);       // only ever named together
    EXPECT_NE(yy_ec['0'], yy_ec['x']);
    EXPECT_NE(yy_ec['d'], yy_ec['e']);       // same rule, different positions
    EXPECT_NE(yy_ec['a'], yy_ec['b']);
    EXPECT_NE(yy_ec['a'], yy_ec['A']);       // "[ab]" takes a but not A
    EXPECT_EQ(yy_ec['Q'], yy_ec['q']);       // folded, and named nowhere else
    EXPECT_NE(yy_ec['<'], 1);
}

TEST_F(toy_automaton, final_states_have_no_way_on) {
    int rule = 0;
    // After "abcde" nothing can follow, so matching stops without looking further.
    EXPECT_EQ(yy_match("abcdeabcde", 10, &rule), 5);
    int state = YY_START;
    for (const char* p = "abcde"; *p != '\0'; ++p) {
        state = yy_nxt[state * yy_n_classes + yy_ec[static_cast<unsigned char>(*p)]];
    }
    EXPECT_TRUE(yy_final[state]);
    EXPECT_EQ(yy_accept[state], 2);
    EXPECT_FALSE(yy_final[yy_nxt[YY_START * yy_n_classes + yy_ec['a']]]);
}

using automaton = own_automaton_restored;

TEST_F(automaton, prebuilt_tables_equal_a_fresh_build) {
    const yy_automaton& pre = yy_program_automaton();
    std::vector<int16_t> nxt(pre.nxt, pre.nxt + pre.n_states * pre.n_classes);
    std::vector<int16_t> accept(pre.accept, pre.accept + pre.n_states);
    std::vector<uint8_t> ec(pre.ec, pre.ec + 256);
    yy_build_automaton(yy_rule_table(), YY_N_RULES);
    EXPECT_EQ(nxt, std::vector<int16_t>(yy_nxt, yy_nxt + yy_n_states * yy_n_classes));
    EXPECT_EQ(accept, std::vector<int16_t>(yy_accept, yy_accept + yy_n_states));
    EXPECT_EQ(ec, std::vector<uint8_t>(yy_ec, yy_ec + 256));
}

// What the stepping loop takes for granted of each machine, over every state it can reach:
// two start states, NUL stopping everywhere, a stop that leaves the state where it was or
// writes a token and goes to a start state, a step going one byte deeper into its token or
// to the start of the next (or one byte into it), and templates that fit their eight bytes.
TEST_F(automaton, stepping_machines_keep_what_the_loop_relies_on) {
    yy_load_automaton();
    for (int mode = 0; mode < YY_N_MODES; ++mode) {
        SCOPED_TRACE(mode);
        const yy_step_machine& m = yy_program_automaton().steps[mode];
        const int nc = m.n_classes;
        EXPECT_EQ(m.depth[0] | m.depth[1] | m.quote[0], 0);
        EXPECT_EQ(m.quote[1], 1);
        EXPECT_EQ(m.ec[0], 0);
        std::vector<int> todo = {0, 1};
        std::vector<bool> seen(YY_MAX_STATES, false);
        seen[0] = seen[1] = true;
        while (!todo.empty()) {
            const int s = todo.back();
            todo.pop_back();
            EXPECT_EQ(m.out[s * nc], YY_NO_TEMPLATE) << "NUL in state " << s;
            for (int c = 0; c < nc; ++c) {
                ASSERT_EQ(m.next[s * nc + c] % nc, 0);
                const int to = m.next[s * nc + c] / nc;
                const yy_template t = m.out[s * nc + c];
                if (t == YY_NO_TEMPLATE) {
                    EXPECT_EQ(to, s) << "a stop in state " << s << " moves";
                    continue;
                }
                if (t & YY_NO_TEMPLATE) {  // a stop that writes the token before its byte
                    EXPECT_LE(to, 1) << "a stop that writes, in state " << s;
                    EXPECT_LE((t & ~YY_NO_TEMPLATE) >> YY_TEMPLATE_LEN_SHIFT,
                              uint64_t{YY_TEMPLATE_BYTES});
                    continue;
                }
                EXPECT_LE(t >> YY_TEMPLATE_LEN_SHIFT, uint64_t{YY_TEMPLATE_BYTES});
                EXPECT_TRUE(m.depth[to] == m.depth[s] + 1 || m.depth[to] <= 1)
                    << s << " on class " << c;
                if (m.depth[to] > 1) {
                    EXPECT_EQ(t, 0u) << "a step into a token writes";
                }
                if (!seen[to]) {
                    seen[to] = true;
                    todo.push_back(to);
                }
            }
        }
    }
}

// The stepping loop only stands in for the actions: an automaton built at run time has no
// stepping machines, so every token runs its action, and the bytes must not differ.
TEST_F(automaton, stepping_writes_what_the_actions_write) {
    const std::string pieces[] = {"a", "A", "*", ")", "(", "/", "\\", "=", "+", "|", "'", "&",
                                  "{N KAI\\ > - }", "{\\\\u}", "{\t\n}", "{\xCE}",
                                  "$", "1", "2", "0", "3", "5", "s", "S", "i", "u", "I", "U",
                                  "r", "w", "{", "}", " ", "\n", std::string(1, '\0'), "k",
                                  "T", "b", "\xCE\xB1", "\"", "`", ":", "?", "e", "h", "$50",
                                  "&100", "$53", "\\u03b1", "{x}", "q", "-", "_", "#", "o\\",
                                  "*p", "*\\d", "d", "T1", "k2", "E\\", "*)/A|", "$50", "&300",
                                  "\t", "\r", "@", "%", "~", "\xFF", "\x01", "S'", "s."};
    std::mt19937 gen(424242);
    std::vector<std::string> inputs;
    for (int trial = 0; trial < 3000; ++trial) {
        std::string s;
        int n = gen() % 60;
        for (int i = 0; i < n; ++i) {
            s += pieces[gen() % std::size(pieces)];
        }
        inputs.push_back(s);
    }
    inputs.push_back(std::string(20000, 'a') + "s " + std::string(9000, ' ') + "{" +
                     std::string(30000, 'b') + "}");
    // Spans copied as they are read and taken back where they do not close in the run:
    // across the ends of the output block and of the reads, unclosed, with escapes.
    inputs.push_back(repeat("{N EI)=PON > - } a)/ ", 9000));
    inputs.push_back(repeat("a{b\\}{\\\\u41}{c{d} ", 7000) + "{open");

    yy_build_automaton(yy_rule_table(), YY_N_RULES);
    for (const std::string& s : inputs) {
        ASSERT_EQ(convert_here(s, yy_built_automaton()), convert_here(s)) << "input: " << s;
    }
}

}  // namespace
