// Tests of tessarix-lint: the findings of small inputs, and the built program as a user runs it.
#include "lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lint_tables.h"
#include "scanner.h"
#include "run_program.h"

// Holds the linter to its findings from several sides: small inputs with exact findings and
// messages, generated inputs on which lint_block must agree with lint_block_every_token, and the
// built program run in a temporary directory. The small tests walk arrays of rows and put each
// row's name in a SCOPED_TRACE, so a failure says which row broke. The generated tests give both
// functions the same bytes and hand the two lists to expect_same, which compares them field by
// field. The loaded lint tables are compared with freshly derived ones, and the derived ones are
// then probed for content, because two empty tables would compare equal. The generators have fixed
// seeds, so a failing run can be repeated.
struct expected_finding {
    int line;
    // Columns start at 1 and count bytes, not characters: the random test below turns a column
    // into a byte offset by subtracting 1.
    int column;
    std::string check;
    // The exact input bytes that the finding is about, not a description of them.
    std::string text;
};

// One input with its complete list of findings: a finding missing from the list fails the test as
// much as a wrong one.
struct lint_case {
    const char* name;
    std::string in;
    // In input order, because findings are matched to this list by index. An empty list says that
    // the input must give no finding.
    std::vector<expected_finding> want;
};

// clang-format off
const lint_case lint_cases[] = {
    // Text that converts as meant: no finding.
    {"Greek with capitals and elisions", "*)/andra moi e)/nnepe, *mou=sa, polla\\ d' a)nqrw/pwn\n", {}},
    {"a capital's iota subscript after its accent", "*/A| *)/A| *(W|\n", {}},
    {"a mark after a length mark combines", "a&/ i'= u'\\ i'nis\n", {}},
    {"Latin mode writes marks as typed", "&\"Gallia\" (est) a/b di' S\n", {}},
    {"Coptic letters carry loose marks", "$50N/ *P= OUWT\\\n", {}},
    {"Hebrew letters", "&300slvm2 *\n", {}},
    {"spacing marks standing alone", ")/ =+ \n", {}},
    {"quotation closed in a mode that shares it", "\"a $50B\"\n", {}},
    {"span with UTF-8 and escapes in range", "{\xCE\xB1 \\u10ffff \\u0041}\n", {}},
    {"bare brackets and keraia", "[a] #\n", {}},
    {"numbers in brackets", "[2] <12> *a#. [1]\n", {}},
    {"final sigma before a line end", "lo/gos\r\n", {}},
    {"empty input", "", {}},

    {"brace never closed", "a {b\n", {{1, 3, "unclosed-span", "{"}}},
    {"brace before another span", "{a{b}c\n", {{1, 1, "unclosed-span", "{"}}},

    {"parenthesis as text", "(see)\n", {{1, 1, "stray-mark", "("}}},
    {"accent a letter cannot carry", "e= o=\n", {{1, 2, "stray-mark", "="}, {1, 5, "stray-mark", "="}}},
    {"breathing after the accent", "a=)\n", {{1, 3, "stray-mark", ")"}}},
    {"mark pair after a consonant", "b)/a\n", {{1, 2, "stray-mark", ")/"}}},
    {"breathing before its letter", ")a\n", {{1, 1, "stray-mark", ")"}}},
    {"no such capital", "*)U\n", {{1, 2, "stray-mark", ")"}}},
    {"mark after a final sigma", "lo/gos)\n", {{1, 7, "stray-mark", ")"}}},
    {"mark kept from its letter", "u^/\n", {{1, 2, "unknown-code", "^"}, {1, 3, "stray-mark", "/"}}},

    {"accent after a capital", "*a/ *)A/\n",
     {{1, 3, "mark-after-capital", "/"}, {1, 8, "mark-after-capital", "/"}}},
    {"mark pair after a capital", "*a)/\n", {{1, 3, "mark-after-capital", ")/"}}},

    {"breve at the end of a word", "di' au)tou= kata'\r\n",
     {{1, 2, "ambiguous-apostrophe", "i'"}, {1, 16, "ambiguous-apostrophe", "a'"}}},
    {"breve at the end of the input", "U'", {{1, 1, "ambiguous-apostrophe", "U'"}}},

    {"sigma as the last byte", "lo/gos", {{1, 6, "final-sigma-at-end", "s"}}},
    {"capital sigma as the last byte", "a\nS", {{2, 1, "final-sigma-at-end", "S"}}},
    {"Latin sigma at the end", "&s", {}},

    {"Coptic lacks a", "$50a\n", {{1, 4, "missing-letter", "a"}}},
    {"Hebrew lacks e and capitals", "&300e*a\n",
     {{1, 5, "missing-letter", "e"}, {1, 6, "missing-letter", "*a"}}},

    {"codes the converter lacks", "%1 @ #5 [2 ]3 <4 $52 &1000\n",
     {{1, 1, "unknown-code", "%1"}, {1, 4, "unknown-code", "@"}, {1, 6, "unknown-code", "#5"},
      {1, 9, "unknown-code", "[2"}, {1, 12, "unknown-code", "]3"}, {1, 15, "unknown-code", "<4"},
      {1, 18, "unknown-code", "$52"}, {1, 22, "unknown-code", "&1000"}}},

    {"quotation left open", "\"a\n", {{1, 1, "open-quotation", "\""}}},
    {"Greek quotation open under a Latin pair", "\"a &\"b\" c\n", {{1, 1, "open-quotation", "\""}}},
    {"one open per style", "\"a &\"b\n",
     {{1, 1, "open-quotation", "\""}, {1, 5, "open-quotation", "\""}}},

    {"escape past U+10FFFF", "{\\u110000 \\\\uffffff}\n",
     {{1, 2, "escape-out-of-range", "\\u110000"}, {1, 12, "escape-out-of-range", "\\uffffff"}}},

    {"UTF-8 text once per line", "\xCE\xBB\xCF\x8C \xCE\xB1\n\xCE\xB1\n",
     {{1, 1, "non-ascii", "\xCE\xBB\xCF\x8C"}, {2, 1, "non-ascii", "\xCE\xB1"}}},
    {"a byte that is not UTF-8", "a \xE9t\xE9\n", {{1, 3, "non-ascii", "\xE9"}}},
    {"not UTF-8 in a span", "{a\xFF}\n", {{1, 3, "non-ascii", "\xFF"}}},

    {"lines and columns", "a\n\nkai\\ b/\n", {{3, 7, "stray-mark", "/"}}},
    {"findings in input order", "\"a {b", {{1, 1, "open-quotation", "\""}, {1, 4, "unclosed-span", "{"}}},
    {"findings after a quotation left open", "\"b= \" c= \"d e= {f\\u110000}\n",
     {{1, 3, "stray-mark", "="}, {1, 8, "stray-mark", "="}, {1, 10, "open-quotation", "\""},
      {1, 14, "stray-mark", "="}, {1, 18, "escape-out-of-range", "\\u110000"}}},
    {"a span's findings in order", "{\xFF \\u110000}\n",
     {{1, 2, "non-ascii", "\xFF"}, {1, 4, "escape-out-of-range", "\\u110000"}}},
    {"a span's findings line by line", "{\\u110000 \xFF\n\\u110000 \xFF}\n",
     {{1, 2, "escape-out-of-range", "\\u110000"}, {1, 11, "non-ascii", "\xFF"},
      {2, 1, "escape-out-of-range", "\\u110000"}, {2, 10, "non-ascii", "\xFF"}}},
};
// clang-format on

TEST(lint_block, findings_of_small_inputs) {
    for (const lint_case& row : lint_cases) {
        SCOPED_TRACE(row.name);
        std::vector<lint_finding> got;
        // The size is passed along with the pointer, so an empty input and one with a NUL inside
        // are both given in full.
        lint_block(row.in.data(), row.in.size(), &got);
        // EXPECT and not ASSERT, so that the loop below still shows which findings differ. When
        // findings are missing this is the check that reports it, because the loop runs only over
        // those that were found.
        EXPECT_EQ(got.size(), row.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Extra findings have no counterpart in want: they are named in the failure and
            // skipped, as indexing further would read past the end of want. With one wanted and
            // three found, indexes 1 and 2 end here.
            if (i >= row.want.size()) {
                ADD_FAILURE() << "also " << got[i].check << " at " << got[i].column;
                continue;
            }
            // Adds the finding's index to the row's name in the failure output.
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].line, row.want[i].line);
            EXPECT_EQ(got[i].column, row.want[i].column);
            EXPECT_EQ(got[i].check, row.want[i].check);
            EXPECT_EQ(got[i].text, row.want[i].text);
        }
    }
}

// Each input here must give exactly one finding, whose message is compared as a whole, so a change
// of wording in the linter has to be made here too.
struct message_case {
    const char* name;
    std::string in;
    std::string message;  // of the one finding
};

// clang-format off
const message_case message_cases[] = {
    {"the capital's marks before its letter", "*a)/",
     "\")/\" typed after the capital \"*a\" is written as the capital and a loose pair of "
     "spacing marks U+1FCE; \"*)/a\" was meant (the marks of a capital stand before its letter)"},
    {"breathing before the accent", "a=)",
     "\"a=\" cannot carry \")\": it is written as a loose smooth breathing after it; \"a)=\" was meant"},
    {"marks after their small letter", ")a", "\")\" follows no letter: it is written as a loose "
     "smooth breathing on whatever precedes it; \"a)\" was meant (marks follow a small letter)"},
    {"elision", "di'", "\"i'\" at the end of a word is written as U+1FD0, the letter with breve; "
     "if an elision was meant, write \"i{\\u02BC}\""},
    {"what the code is read as", "#5",
     "\"#5\" is a code that tessarix does not define: it reads \"#\" alone (written as U+0374) "
     "and writes \"5\" as text"},
};
// clang-format on

TEST(lint_block, messages_say_what_was_meant) {
    for (const message_case& row : message_cases) {
        SCOPED_TRACE(row.name);
        std::vector<lint_finding> got;
        lint_block(row.in.data(), row.in.size(), &got);
        // ASSERT, because got[0] on the next line does not exist if nothing was found.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, row.message);
    }
}

// Two rules of lint_block: it adds to the vector without clearing it, and no mode or open
// quotation passes from one call to the next. If both did, the first quote of the second input
// would close the one left open and its last quote would stay open, giving a third finding.
TEST(lint_block, appends_and_starts_afresh) {
    // A made-up finding that is already in the vector and must survive both calls.
    std::vector<lint_finding> got = {{9, 9, "kept", "", ""}};
    lint_block("&\"a", 3, &got);  // Latin mode, quotation open
    lint_block("e\"a\"", 4, &got);  // Greek again, the quotation opens and closes
    // The one kept from before and the quotation left open by the first call; the second call must
    // add none.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].check, std::string("open-quotation"));
}

// The offset of each line's start, by its number from 1 (line_starts(in)[0] is unused).
static std::vector<size_t> line_starts(const std::string& in) {
    std::vector<size_t> starts = {0, 0};
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\n') {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

// Every finding's line and column lead to its text, in input order, whatever the input.
TEST(lint_block, positions_hold_on_random_input) {
    const std::string alphabet = "aeioursSbkT*)(/\\=+|'&$%@^#[]<>\"{}0123\n\r \xCE\xB1\xFF";
    std::minstd_rand rng(14);
    for (int run = 0; run < 400; ++run) {
        std::string in;
        for (int i = 0; i < 120; ++i) {
            in += rng() % 50 == 0 ? std::string("\\u") : std::string(1, alphabet[rng() % alphabet.size()]);
        }
        in += std::string(1, '\0') + alphabet.substr(rng() % alphabet.size());
        std::vector<lint_finding> got;
        lint_block(in.data(), in.size(), &got);
        std::vector<size_t> line_start = line_starts(in);
        size_t last = 0;
        for (const lint_finding& f : got) {
            SCOPED_TRACE(in);
            ASSERT_GE(f.line, 1);
            ASSERT_LT(static_cast<size_t>(f.line), line_start.size());
            size_t off = line_start[f.line] + f.column - 1;
            EXPECT_EQ(in.substr(off, f.text.size()), f.text) << f.check;
            EXPECT_GE(off, last);
            last = off;
        }
    }
}

// A stray parenthesis is taken for one typed as text when the other one is on its line: a ")"
// after a "(", a "(" before a ")". One search answers for the parentheses it passes; the
// answers must be those of a search for each.
TEST(lint_block, parentheses_typed_as_text_by_their_line) {
    std::minstd_rand rng(1729);
    for (int run = 0; run < 300; ++run) {
        std::string in;
        for (int i = 0; i < 100; ++i) {
            in += "((( )))a \n"[rng() % (run % 2 == 0 ? 10 : 9)];
        }
        std::vector<lint_finding> got;
        lint_block(in.data(), in.size(), &got);
        std::vector<size_t> line_start = line_starts(in);
        for (const lint_finding& f : got) {
            size_t off = line_start[f.line] + f.column - 1;
            size_t end = in.find('\n', off);
            std::string_view line(
                in.data() + line_start[f.line],
                (end == std::string::npos ? in.size() : end) - line_start[f.line]);
            size_t at = off - line_start[f.line];
            bool other = in[off] == '(' ? line.find(')', at) != std::string_view::npos
                                        : line.substr(0, at).find('(') != std::string_view::npos;
            SCOPED_TRACE(in);
            SCOPED_TRACE(off);
            EXPECT_EQ(f.message.find("a parenthesis typed as text?") != std::string::npos, other);
        }
    }
}

// Compares two lists of findings in order and in all five fields. The ASSERT on the sizes leaves
// only this function, so a caller continues with its next input; it also keeps the loop from
// reading past the end of b.
static void expect_same(const std::vector<lint_finding>& a, const std::vector<lint_finding>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].line, b[i].line);
        EXPECT_EQ(a[i].column, b[i].column);
        // As a std::string the name is compared by its characters; two C strings under EXPECT_EQ
        // would be compared by address.
        EXPECT_EQ(std::string(a[i].check), b[i].check);
        EXPECT_EQ(a[i].message, b[i].message);
        EXPECT_EQ(a[i].text, b[i].text);
    }
}

// Lines with nothing to report are read quickly: the findings must be those of reading every
// token, with modes, quotations and spans that run across lines.
TEST(lint_block, quick_lines_change_nothing) {
    // Some pieces are deliberately half of something: a brace without its partner, a bare quote, a
    // code sign that takes its digits, or none, from whatever piece comes next. This is how modes,
    // quotations and spans come to cross line ends.
    const char* pieces[] = {"lo/gos ", "kai\\ ", "*)/andra ", "e= ", "di' ", "a)=| ", "\"", "$50", "&",
                            "$", "&300", "{a\n", "}", "{\\u110000}", "#5 ", "\xCE\xB1", "*a/ ",
                            "(see) ", "\n", "\n", "\r\n", "s", "[2 ", "\\u0041 ", "ta&", "u^ ", "%1", "\xFF"};
    std::minstd_rand rng(41);
    for (int run = 0; run < 100; ++run) {
        std::string in;
        // Runs from 2 to 31. At 2 about half of the pieces are drawn from the whole list and few
        // lines are clean; at 31 most lines are plain and can be read quickly.
        int odd = 2 + run % 30;  // one piece in odd is any piece, the others plain Greek
        // Among the plain pieces one in eight is a line end, so a plain line has about seven
        // words.
        for (int i = 0; i < 600; ++i) {
            in += rng() % odd == 0 ? pieces[rng() % std::size(pieces)] : rng() % 8 ? "lo/gos " : "\n";
        }
        SCOPED_TRACE(in);
        // Two fresh vectors for each input, because findings are appended: reused ones would still
        // hold those of earlier inputs.
        std::vector<lint_finding> quick, every;
        lint_block(in.data(), in.size(), &quick);
        lint_block_every_token(in.data(), in.size(), &every);
        expect_same(quick, every);
    }
    std::string verse = read_file(TESSARIX_FIXTURES "/verse.beta");
    // An empty text would give two empty lists, which are equal and prove nothing.
    ASSERT_FALSE(verse.empty());
    std::vector<lint_finding> quick, every;
    lint_block(verse.data(), verse.size(), &quick);
    lint_block_every_token(verse.data(), verse.size(), &every);
    expect_same(quick, every);
}

// Long inputs where lines that cannot be quick come in stretches (markup, Coptic, Hebrew),
// so that runs read token by token reach far, and any byte at all, NUL included.
TEST(lint_block, long_stretches_change_nothing) {
    // Ten kinds of line, some of which change the mode or open a span that a later line has to
    // end, so what a line means depends on those before it.
    const char* lines[] = {"<entry n=\"1\">lo/gos</entry>\n", "kai\\ lo/gos e)sti/n\n",
                           "$50 *a/nok\n", "&300 hello\n", "$ a)=| \"w)= \"\n", "{a\n",
                           "b}\n", "<b>1</b> &amp; &c. <i>s</i>\n", "di' u(mw=n\n",
                           "<1a>2 [3b]4 #5 #a %7 @ ^x <s> [a] lo/gos>\n"};
    std::minstd_rand rng(1414);
    for (int run = 0; run < 12; ++run) {
        std::string in;
        size_t mix = 1 + run % 4;  // how many kinds of line a stretch draws from
        while (in.size() < 150000) {
            size_t first = rng() % std::size(lines);
            for (int k = 0; k < 400; ++k) {
                in += lines[(first + rng() % mix) % std::size(lines)];
            }
            // In every third run each stretch is followed by three bytes of any value, which may
            // break a code or open a span that reaches into the next stretch.
            for (int k = 0; k < 3 && run % 3 == 0; ++k) {
                in += static_cast<char>(rng() % 256);
            }
        }
        std::vector<lint_finding> quick, every;
        lint_block(in.data(), in.size(), &quick);
        lint_block_every_token(in.data(), in.size(), &every);
        // The run number and not the input, which is at least 150000 bytes long; with the fixed
        // seed the number is enough to find it again.
        SCOPED_TRACE(run);
        expect_same(quick, every);
    }
    // A generator of its own, so changes to the loop above do not alter the inputs made here.
    std::minstd_rand bytes(99);
    constexpr std::string_view often = "a/s\n{}\"$&0*";  // bytes that start or end codes and spans
    for (int run = 0; run < 200; ++run) {
        std::string in;
        // Three bytes in four come from the string above and one in four is any value from 0 to
        // 255, so codes and spans are common but are often cut short or broken.
        for (int i = 0; i < 300; ++i) {
            in += static_cast<char>(bytes() % 4 == 0 ? bytes() % 256 : often[bytes() % often.size()]);
        }
        std::vector<lint_finding> quick, every;
        lint_block(in.data(), in.size(), &quick);
        lint_block_every_token(in.data(), in.size(), &every);
        SCOPED_TRACE(in);
        expect_same(quick, every);
    }
    // Code bytes and what may follow them: passed over only where no digit follows.
    for (int run = 0; run < 200; ++run) {
        std::string in;
        // The 22 below is the number of characters in the literal and must change with it: 23
        // would also draw the NUL that ends the literal.
        for (int i = 0; i < 300; ++i) {
            in += "<>[]#%@^\"$&a/s( \n0129*"[bytes() % 22];
        }
        std::vector<lint_finding> quick, every;
        lint_block(in.data(), in.size(), &quick);
        lint_block_every_token(in.data(), in.size(), &every);
        SCOPED_TRACE(in);
        expect_same(quick, every);
    }
    // Runs of bytes past ASCII, several on a line, in UTF-8 or not, in spans and out of them:
    // each line's first run is reported, the rest passed over.
    const char* past_ascii[] = {"\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", "\xE9t\xE9", "{\xFF\xFE}",
                                "{\xCE\xB1}", "lo/gos", " ", "a)=|", "\xC3", "s\xCE\xB1/", "\n"};
    std::minstd_rand utf8(2718);
    for (int run = 0; run < 100; ++run) {
        std::string in;
        // One piece in ten is a line end, so a line has about nine others and often several runs
        // past ASCII. No piece begins with a UTF-8 continuation byte, so the lone C3 is never
        // completed by what follows it.
        for (int i = 0; i < 200; ++i) {
            in += past_ascii[utf8() % std::size(past_ascii)];
        }
        std::vector<lint_finding> quick, every;
        lint_block(in.data(), in.size(), &quick);
        lint_block_every_token(in.data(), in.size(), &every);
        SCOPED_TRACE(in);
        expect_same(quick, every);
    }
    // Lines of Greek that converts as meant, with now and then a mark, an apostrophe or a
    // capital sign put at any place of a line: at a line's start or end, after a consonant,
    // a capital or another mark, between a letter and its marks.
    const char* words[] = {"lo/gos", "a)nqrw/pou", "th=|", "*)/andra", "e)/rga", "kai\\",  "u(mi=n",
                           "qeoi\\", "*w)=",       "di'",  "dia\\",    "xrh/",   "a)=|sai"};
    std::minstd_rand greek(314);
    for (int run = 0; run < 40; ++run) {
        std::string in;
        while (in.size() < 20000) {
            std::string line;
            // One to eight words. The count goes down to 1 at the last word, which gets no space
            // after it, so its final letter or mark stands directly before the line end.
            for (int w = 1 + greek() % 8; w > 0; --w) {
                line += words[greek() % std::size(words)];
                line += w > 1 ? " " : "";
            }
            // About one line in eight gets one to three odd marks, and the others get none.
            for (int odd = greek() % 8 == 0 ? 1 + greek() % 3 : 0; odd > 0; --odd) {
                // The size plus 1 allows the place after the last character as well as the one
                // before the first. The size is read again for each mark, so a later mark can land
                // beside an earlier one. The 9 is the number of marks in the literal.
                line.insert(greek() % (line.size() + 1), 1, ")(/\\=+|'*"[greek() % 9]);
            }
            in += line + "\n";
        }
        std::vector<lint_finding> quick, every;
        lint_block(in.data(), in.size(), &quick);
        lint_block_every_token(in.data(), in.size(), &every);
        SCOPED_TRACE(run);
        // Two empty lists would also be equal, so the token-by-token reading must have found
        // something.
        EXPECT_FALSE(every.empty());  // the odd marks are found
        expect_same(quick, every);
    }
}

// Whether two tables of M rows of N entries hold the same entries.
template <typename T, size_t M, size_t N>
static bool same_rows(const T (&a)[M][N], const T (&b)[M][N]) {
    // Goes row by row because the rows are arrays, and == between two arrays compares their
    // addresses, not their entries.
    for (size_t i = 0; i < M; ++i) {
        if (!std::equal(std::begin(a[i]), std::end(a[i]), std::begin(b[i]))) {
            return false;
        }
    }
    return true;
}

// The tables the program loads were printed at build time: they must be what the rule table
// and its actions give now, part by part.
TEST(lint_tables, loaded_are_derived_afresh) {
    static lint_tables loaded, derived;  // too large for the stack
    static scan_tables loaded_scan, derived_scan;
    lint_load_tables(&loaded, &loaded_scan);
    lint_derive_tables(&derived, &derived_scan);
    const lint_plain_tables& loaded_plain = loaded;
    const lint_plain_tables& derived_plain = derived;
    struct part {
        const char* name;
        bool same;
    };
    const part parts[] = {
        {"plain tables", loaded_plain == derived_plain},
        {"sample_out", same_rows(loaded.sample_out, derived.sample_out)},
        {"missing", std::equal(std::begin(loaded.missing), std::end(loaded.missing),
                               std::begin(derived.missing))},
        {"scan state info", std::ranges::equal(loaded_scan.state_info, derived_scan.state_info)},
        {"scan pair", std::ranges::equal(loaded_scan.pair, derived_scan.pair)},
        {"scan ec", std::equal(std::begin(loaded_scan.ec), std::end(loaded_scan.ec),
                               std::begin(derived_scan.ec))},
        {"scan first", std::equal(std::begin(loaded_scan.first), std::end(loaded_scan.first),
                                  std::begin(derived_scan.first))},
        {"scan alone", same_rows(loaded_scan.alone, derived_scan.alone)},
        {"all of lint_tables", loaded == derived},
    };
    for (const part& p : parts) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(p.same);
    }
}

// The derivation finds what every rule table of the program has; tables left empty by a
// fault would otherwise pass the comparison above.
TEST(lint_tables, derived_name_the_rows_the_checks_need) {
    static lint_tables t;
    static scan_tables s;
    lint_derive_tables(&t, &s);
    const yy_rule* rows = yy_rule_table();
    EXPECT_NE(t.default_rule, 0);
    EXPECT_TRUE(rows[t.default_rule - 1].flags & YY_ANY);
    ASSERT_NE(t.quote_rule, 0);
    EXPECT_TRUE(t.changes_quote[t.quote_rule]);
    EXPECT_EQ(t.quote_byte, '"');
    EXPECT_EQ(t.span_open, '{');
    EXPECT_EQ(t.span_close, '}');
    EXPECT_TRUE(t.greek_letters[0]);
    EXPECT_FALSE(t.quick[0]);  // marks can be findings in Greek
    bool some_missing = false;
    for (const std::vector<missing_entry>& v : t.missing) {
        some_missing = some_missing || !v.empty();
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return a.rule != b.rule ? a.rule < b.rule : a.token < b.token;
        }));
    }
    EXPECT_TRUE(some_missing);  // some letters have none in Coptic or Hebrew
    EXPECT_EQ(s.state_info.size(), static_cast<size_t>(yy_program_automaton().n_states));
}

// The built program.
const std::string SIGMA_AT_END =
    "1:6: warning: \"s\" is the last byte of the input and is written as U+03C3; before a word "
    "end it is U+03C2: end the input with a line end [final-sigma-at-end]\n";
// The summary is expected on standard error and the findings on standard output, so the findings
// can be piped on without it.
const std::string SIGMA_SUMMARY = "tessarix-lint: final-sigma-at-end: 1\n";
const std::string NOT_UTF8_JSON =
    "{\"file\": \"-\", \"line\": 1, \"column\": 2, \"check\": \"non-ascii\", \"message\": "
    "\"bytes past ASCII that are not UTF-8 (another encoding?): they pass through and make the "
    "output invalid UTF-8\", \"text\": \"\\udcff\"}\n"
    "{\"file\": \"-\", \"line\": 1, \"column\": 3, \"check\": \"unclosed-span\", \"message\": "
    "\"\\\"{\\\" has no closing brace before the end of the input: the brace is written as it "
    "stands and the text after it is converted as Beta Code\", \"text\": \"{\"}\n";

// An XML document with Beta Code in Greek text, in a key and in markup around them.
const std::string XML_DOC = "<e key=\"e=\">\n<orth lang=\"greek\">e= lo/gos</orth> e=\n</e>\n";
const std::string STRAY_E =
    ": warning: \"e\" cannot carry \"=\": it is written as a loose circumflex after it "
    "[stray-mark]\n";
const std::string STRAY_SUMMARY = "tessarix-lint: stray-mark: 1\n";
const std::string TRY_LINT = "Try 'tessarix-lint --help' for more information.\n";
const std::string STRAY_AFTER_E = "1:2" + STRAY_E;
const std::string STRAY_AFTER_E_JSON =
    "{\"file\": \"-\", \"line\": 1, \"column\": 2, \"check\": \"stray-mark\", \"message\": "
    "\"\\\"e\\\" cannot carry \\\"=\\\": it is written as a loose circumflex after it\", \"text\": "
    "\"=\"}\n";
const std::string CARET_AFTER_E =
    "1:12: warning: \"^\" is a code that tessarix does not define: it passes through as the text "
    "\"^\"; if it is a breve, tessarix's breve is ' after the letter [unknown-code]\n";
const std::string CARET_SUMMARY = "tessarix-lint: unknown-code: 1\n";
// A document with findings that --fix rewrites, in Greek text and a key, and one it leaves.
const std::string FIX_DOC = "<e key=\"*a)/\">\n<orth lang=\"greek\">di' e=</orth> di'\n</e>\n";
const std::string FIXED_DOC =
    "<e key=\"*)/a\">\n<orth lang=\"greek\">di{\\u02BC} e=</orth> di'\n</e>\n";
const std::string CODE_999 =
    "1:4: warning: \"%999\" is a code that tessarix does not define: it passes through as the "
    "text \"%999\" [unknown-code]\n";

// One run of the program: its arguments and standard input, then both output streams and the exit
// status, all compared exactly.
struct program_case {
    const char* name;
    std::vector<std::string> args;
    std::string in;
    std::string out;
    // Here the summary has one line per check, not in input order: in the json row unclosed-span
    // comes first, although the non-ascii finding is printed before it.
    std::string err;
    // 0 when nothing is reported, 1 when there are findings, 2 for an unreadable input or a bad
    // command line. 2 outranks 1: with missing.beta beside a.beta the findings are still printed,
    // but the status is 2.
    int status;
};

// clang-format off
const program_case program_cases[] = {
    {"clean input",             {},                      "lo/gos\n", "", "", 0},
    {"stdin",                   {},                      "lo/gos",   "-:" + SIGMA_AT_END, SIGMA_SUMMARY, 1},
    {"- reads stdin",           {"-"},                   "lo/gos",   "-:" + SIGMA_AT_END, SIGMA_SUMMARY, 1},
    {"a file, then stdin",      {"a.beta", "-"},         "lo/gos",
     "a.beta:" + SIGMA_AT_END + "-:" + SIGMA_AT_END, "tessarix-lint: final-sigma-at-end: 2\n", 1},
    {"json",                    {"--format=json"},       "a\xFF{",   NOT_UTF8_JSON,
     "tessarix-lint: unclosed-span: 1\ntessarix-lint: non-ascii: 1\n", 1},
    {"--disable",               {"--disable", "final-sigma-at-end"}, "lo/gos", "", "", 0},
    {"no diagnostic of the converter", {"--format=json"}, "{\\u110000}",
     "{\"file\": \"-\", \"line\": 1, \"column\": 2, \"check\": \"escape-out-of-range\", "
     "\"message\": \"the escape stands for U+110000, past U+10FFFF: it is not written\", "
     "\"text\": \"\\\\u110000\"}\n", "tessarix-lint: escape-out-of-range: 1\n", 1},
    {"--disable a list",        {"--disable=non-ascii,unclosed-span"}, "a\xFF{", "", "", 0},
    {"unreadable file among others", {"missing.beta", "a.beta"}, "",
     "a.beta:" + SIGMA_AT_END,
     "tessarix-lint: cannot read 'missing.beta': No such file or directory\n" + SIGMA_SUMMARY, 2},
    {"a directory",             {"."},                   "",
     "", "tessarix-lint: cannot read '.': Is a directory\n", 2},
    {"--xml: the Beta Code of Greek text only", {"--xml", "a.xml"}, "",
     "a.xml:2:21" + STRAY_E, STRAY_SUMMARY, 1},
    {"--xml and --attribute", {"--xml", "--attribute=key", "a.xml"}, "",
     "a.xml:1:10" + STRAY_E + "a.xml:2:21" + STRAY_E, "tessarix-lint: stray-mark: 2\n", 1},
    {"--xml and --lang", {"--xml", "--lang", "en", "a.xml"}, "", "", "", 0},
    {"--xml on standard input", {"--xml"}, XML_DOC, "-:2:21" + STRAY_E, STRAY_SUMMARY, 1},
    {"--xml, json", {"--xml", "--format=json", "a.xml"}, "",
     "{\"file\": \"a.xml\", \"line\": 2, \"column\": 21, \"check\": \"stray-mark\", "
     "\"message\": \"\\\"e\\\" cannot carry \\\"=\\\": it is written as a loose circumflex "
     "after it\", \"text\": \"=\"}\n", STRAY_SUMMARY, 1},
    {"--xml, a document that is not well-formed among others", {"--xml", "bad.xml", "a.xml"}, "",
     "a.xml:2:21" + STRAY_E, "tessarix-lint: bad.xml:2:6: mismatched tag\n" + STRAY_SUMMARY, 2},
    {"--lang without --xml",    {"--lang", "greek"},     "", "",
     "tessarix-lint: --lang and --attribute go with --xml\n" + TRY_LINT, 2},
    {"unknown check",           {"--disable", "bogus"},  "", "",
     "tessarix-lint: unknown check 'bogus'\nTry 'tessarix-lint --help' for more information.\n", 2},
    {"unknown format",          {"--format=xml"},        "", "",
     "tessarix-lint: unknown format 'xml' (text or json)\nTry 'tessarix-lint --help' for more information.\n", 2},

    // --fix writes the text, the findings left go to standard error.
    {"--fix",                   {"--fix"},               "lo/gos",   "lo/gos2", "", 0},
    {"--fix, a finding left",   {"--fix"},               "e= di'\n", "e= di{\\u02BC}\n",
     "-:" + STRAY_AFTER_E + "tessarix-lint: stray-mark: 1\n", 1},
    {"--fix a file",            {"--fix", "a.beta"},     "",         "lo/gos2", "", 0},
    {"--fix, json",             {"--fix", "--format=json"}, "e=",    "e=", STRAY_AFTER_E_JSON, 1},
    {"--fix, a check left out", {"--fix", "--disable=ambiguous-apostrophe"}, "di'", "di'", "", 0},
    {"--apostrophe=breve",      {"--fix", "--apostrophe=breve"}, "di'", "di{\\u0306}", "", 0},
    {"--elision",               {"--fix", "--elision=U+2019"}, "di'", "di{\\u2019}", "", 0},
    {"--dialect=perseus",       {"--dialect=perseus"},   "kala^ u^/ e^\n", "-:" + CARET_AFTER_E, CARET_SUMMARY, 1},
    {"--fix --dialect=perseus", {"--fix", "--dialect=perseus"}, "a_ kala^\n", "a& kala{\\u0306}\n", "", 0},
    {"--dialect=tlg",           {"--dialect=tlg"},       "#2 %999\n", "-:" + CODE_999, "tessarix-lint: unknown-code: 1\n", 1},
    {"--fix --dialect=tlg",     {"--fix", "--dialect=tlg"}, "@1#2\n", "{\\u03DB}\n", "", 0},
    {"--keep-format",           {"--fix", "--dialect=tlg", "--keep-format"}, "@1#2\n", "{@1}{\\u03DB}\n", "", 0},
    {"--fix of a missing file", {"--fix", "missing.beta"}, "",       "",
     "tessarix-lint: cannot read 'missing.beta': No such file or directory\n", 2},
    {"--fix reads one file",    {"--fix", "a.beta", "a.beta"}, "", "", "tessarix-lint: --fix reads one FILE (--in-place takes many)\n" + TRY_LINT, 2},

    // --fix --xml: the Beta Code of the document fixed, the rest as it stands.
    {"--fix --xml",             {"--fix", "--xml", "--attribute=key"}, FIX_DOC, FIXED_DOC,
     "-:2:25" + STRAY_E + STRAY_SUMMARY, 1},
    {"--fix --xml, nothing left", {"--fix", "--xml", "--lang=grc"}, FIX_DOC, FIX_DOC, "", 0},
    {"--fix --xml, a file",     {"--fix", "--xml", "a.xml"}, "", XML_DOC,
     "a.xml:2:21" + STRAY_E + STRAY_SUMMARY, 1},
    {"--fix --xml, not well-formed", {"--fix", "--xml", "bad.xml"}, "", "",
     "tessarix-lint: bad.xml:2:6: mismatched tag\n", 2},
    {"--fix --xml --dialect",   {"--fix", "--xml", "--dialect=perseus"},
     "<a lang=\"greek\">a_ kala^ e^</a>", "<a lang=\"greek\">a&amp; kala{\\u0306} e^</a>",
     "-:1:27" + CARET_AFTER_E.substr(4) + CARET_SUMMARY, 1},
    {"--xml --dialect",         {"--xml", "--dialect=tlg"}, "<a lang=\"greek\">#2 %999</a>",
     "-:1:20" + CODE_999.substr(3), "tessarix-lint: unknown-code: 1\n", 1},
    {"--in-place without --fix", {"--in-place", "a.beta"}, "", "", "tessarix-lint: option '--in-place' needs --fix\n" + TRY_LINT, 2},
    {"--in-place and -o",       {"--fix", "--in-place", "-o", "x", "a.beta"}, "", "", "tessarix-lint: -o and --in-place exclude each other\n" + TRY_LINT, 2},
    {"--in-place without files", {"--fix", "--in-place"}, "", "", "tessarix-lint: --in-place needs files\n" + TRY_LINT, 2},
    {"--in-place and standard input", {"--fix", "--in-place", "a.beta", "-"}, "", "", "tessarix-lint: standard input (-) has no name to write in place\n" + TRY_LINT, 2},
    {"-o without --fix",        {"-o", "out"},           "", "", "tessarix-lint: option '--output' needs --fix\n" + TRY_LINT, 2},
    {"--elision without --fix", {"--elision=U+2019"},    "", "", "tessarix-lint: option '--elision' needs --fix\n" + TRY_LINT, 2},
    {"--keep-format without tlg", {"--keep-format"},     "", "", "tessarix-lint: option '--keep-format' needs --dialect=tlg\n" + TRY_LINT, 2},
    {"unknown dialect",         {"--dialect=latin"},     "", "", "tessarix-lint: unknown dialect 'latin' (perseus or tlg)\n" + TRY_LINT, 2},
    {"unknown apostrophe",      {"--fix", "--apostrophe=short"}, "", "", "tessarix-lint: unknown apostrophe 'short' (elision or breve)\n" + TRY_LINT, 2},
    {"a surrogate for the elision", {"--fix", "--elision=U+D800"}, "", "", "tessarix-lint: invalid elision mark 'U+D800' (a character, as U+XXXX)\n" + TRY_LINT, 2},
    {"an elision without U+",   {"--fix", "--elision=2019"}, "", "", "tessarix-lint: invalid elision mark '2019' (a character, as U+XXXX)\n" + TRY_LINT, 2},
};
// clang-format on

TEST(lint_program, command_lines) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/a.beta", "lo/gos");
    write_file(dir + "/a.xml", XML_DOC);
    write_file(dir + "/bad.xml", "<a>\n<b></a>\n");
    for (const program_case& row : program_cases) {
        SCOPED_TRACE(row.name);
        run_spec job = program_spec(TESSARIX_LINT_BIN, "tessarix-lint", row.args, row.in);
        job.cwd = dir;
        run_result r = run_program(job);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, row.status);
    }
    remove_tree(dir);
}

// --fix --in-place replaces each file after its own run, once however often it is named; a
// document that is not well-formed among good ones is named and left as it was, as is the
// output of -o when its input fails.
TEST(lint_program, fix_in_place_and_to_an_output) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string bad = "<a>\n<b></a>\n";
    const std::string old = "old\n";
    auto run_in_dir = [&](const std::vector<std::string>& args) {
        run_spec job = program_spec(TESSARIX_LINT_BIN, "tessarix-lint", args, "");
        job.cwd = dir;
        return run_program(job);
    };
    for (const char* name : {"a.xml", "b.xml"}) {
        write_file(dir + "/" + name, FIX_DOC);
    }
    write_file(dir + "/bad.xml", bad);
    run_result r = run_in_dir({"--fix", "--xml", "--attribute=key", "--in-place", "a.xml",
                               "bad.xml", "b.xml", "./a.xml"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "a.xml:2:25" + STRAY_E + "tessarix-lint: bad.xml:2:6: mismatched tag\n" +
                         "b.xml:2:25" + STRAY_E + "tessarix-lint: stray-mark: 2\n");
    EXPECT_EQ(read_file(dir + "/a.xml"), FIXED_DOC);
    EXPECT_EQ(read_file(dir + "/b.xml"), FIXED_DOC);
    EXPECT_EQ(read_file(dir + "/bad.xml"), bad);

    write_file(dir + "/a.beta", "di' lo/gos");
    r = run_in_dir({"--fix", "--in-place", "a.beta", "missing.beta"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tessarix-lint: cannot read 'missing.beta': No such file or directory\n");
    EXPECT_EQ(read_file(dir + "/a.beta"), "di{\\u02BC} lo/gos2");

    write_file(dir + "/out.xml", old);
    r = run_in_dir({"--fix", "--xml", "-o", "out.xml", "bad.xml"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(dir + "/out.xml"), old);
    r = run_in_dir({"--fix", "--xml", "-o", "out.xml", "--lang", "grc", "b.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/out.xml"), FIXED_DOC);
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"a.beta", "a.xml", "b.xml", "bad.xml", "out.xml"}));
    remove_tree(dir);
}

TEST(lint_program, help_names_every_check) {
    run_spec job;
    job.program = TESSARIX_LINT_BIN;
    job.args = {"--help"};
    run_result r = run_program(job);
    EXPECT_EQ(r.status, 0);
    // The list of names ends with a null pointer. A check that is added to it but not to the help
    // text fails here under its own name.
    for (int i = 0; lint_checks[i] != nullptr; ++i) {
        EXPECT_NE(r.out.find(lint_checks[i]), std::string::npos) << lint_checks[i];
    }
}
