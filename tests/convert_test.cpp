// Unit tests for the conversion state: mode switches, letter tables, letters and quotes.
#include "convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "support.h"

// The bytes the call wrote through test_writer.
static std::string written(const std::function<void()>& call) {
    return capture([&](yy_writer&) { call(); }).out;
}

static std::string utf8_of(codept cp) {
    return written([&] { print_utf8(test_writer.out, cp); });
}

static conversion_state& state = test_writer.conversion;

static void greek_mode() { enter_mode(state, MODE_GREEK); }
static void latin_mode() { enter_mode(state, MODE_LATIN); }
static void coptic_mode() { enter_mode(state, MODE_COPTIC); }
static void hebrew_mode() { enter_mode(state, MODE_HEBREW); }

using mode_switch = void (*)();

// One token written in one mode. Expected bytes use \u escapes, which the compiler encodes
// as UTF-8, so they do not depend on the encoder under test.
struct token_case {
    const char* name;
    mode_switch mode;
    const char* text;
    std::string_view bytes;
};

static void check_tokens(const token_case* rows, size_t n, void (*op)(yy_writer&, const char*)) {
    for (size_t i = 0; i < n; ++i) {
        const token_case& row = rows[i];
        SCOPED_TRACE(row.name);
        reset_conversion_state(state);
        row.mode();
        EXPECT_EQ(written([&] { op(test_writer, row.text); }), row.bytes);
    }
}

// clang-format off
const token_case capital_cases[] = {
    {"greek *a",                greek_mode,  "*a",    "\u0391"},
    {"greek *A",                greek_mode,  "*A",    "\u0391"},
    {"greek *j unassigned",     greek_mode,  "*j",    "\u03A2"},
    {"greek *V digamma",        greek_mode,  "*V",    "\u03DC"},
    {"greek *v digamma",        greek_mode,  "*v",    "\u03DC"},
    {"greek index is 7 bits",   greek_mode,  "*\xE1", "\u0391"},
    {"greek grave *\\a",        greek_mode,  "*\\a",  "\u1FBA"},
    {"greek grave *\\E",        greek_mode,  "*\\E",  "\u1FC8"},
    {"greek grave *\\h",        greek_mode,  "*\\h",  "\u1FCA"},
    {"greek grave *\\I",        greek_mode,  "*\\I",  "\u1FDA"},
    {"greek grave *\\O",        greek_mode,  "*\\O",  "\u1FF8"},
    {"greek grave *\\U",        greek_mode,  "*\\U",  "\u1FEA"},
    {"greek grave *\\w",        greek_mode,  "*\\w",  "\u1FFA"},
    {"greek grave *\\b as is",  greek_mode,  "*\\b",  "*\\b"},
    {"latin *a as is",          latin_mode,  "*a",    "*a"},
    {"latin *\\a as is",        latin_mode,  "*\\a",  "*\\a"},
    {"latin *\\u not escaped",  latin_mode,  "*\\u",  "*\\u"},
    {"coptic *A",               coptic_mode, "*A",    "\u2C80"},
    {"coptic *s",               coptic_mode, "*s",    "\u03E2"},
    {"coptic *\\A",             coptic_mode, "*\\A",  "\u2C80\u0300"},
    {"coptic *a no entry",      coptic_mode, "*a",    {"\0", 1}},
    {"coptic *\\a no entry",    coptic_mode, "*\\a",  {"\0\u0300", 3}},
    {"hebrew *a vanishes",      hebrew_mode, "*a",    ""},
    {"hebrew *\\a vanishes",    hebrew_mode, "*\\a",  ""},
};

// Worked rows: the byte 0xE1 without its top bit is 0x61, the letter a, hence alpha. A small
// Coptic letter is the table entry plus one: A has 0x2C80 and gives U+2C81, and a letter with no
// entry gives 0 + 1, the byte 0x01, where the capital gives a NUL. In Hebrew the digit 2 asks for
// the final form, one below the ordinary one: k is U+05DB and k2 is U+05DA. t has no final form,
// so t2 stays U+05EA.
const token_case small_cases[] = {
    {"greek a",                 greek_mode,  "a",     "\u03B1"},
    {"greek A",                 greek_mode,  "A",     "\u03B1"},
    {"greek j final sigma",     greek_mode,  "j",     "\u03C2"},
    {"greek V digamma",         greek_mode,  "V",     "\u03DD"},
    {"greek index is 7 bits",   greek_mode,  "\xE1",  "\u03B1"},
    {"greek digit dropped",     greek_mode,  "T2",    "\u03C4"},
    {"greek grave a\\",         greek_mode,  "a\\",   "\u1F70"},
    {"greek grave A\\",         greek_mode,  "A\\",   "\u1F70"},
    {"greek grave b\\ as is",   greek_mode,  "b\\",   "b\\"},
    {"latin a as is",           latin_mode,  "a",     "a"},
    {"latin a\\ as is",         latin_mode,  "a\\",   "a\\"},
    {"latin T2 as is",          latin_mode,  "T2",    "T2"},
    {"latin u\\ not escaped",   latin_mode,  "u\\",   "u\\"},
    {"coptic A",                coptic_mode, "A",     "\u2C81"},
    {"coptic s",                coptic_mode, "s",     "\u03E3"},
    {"coptic A\\",              coptic_mode, "A\\",   "\u2C81\u0300"},
    {"coptic digit dropped",    coptic_mode, "T2",    "\u2CA7"},
    {"coptic a no entry",       coptic_mode, "a",     "\x01"},
    {"coptic a\\ no entry",     coptic_mode, "a\\",   "\x01\u0300"},
    {"hebrew k2 final",         hebrew_mode, "k2",    "\u05DA"},
    {"hebrew k1 ordinary",      hebrew_mode, "k1",    "\u05DB"},
    {"hebrew k ordinary",       hebrew_mode, "k",     "\u05DB"},
    {"hebrew k\\ ordinary",     hebrew_mode, "k\\",   "\u05DB"},
    {"hebrew T2 final",         hebrew_mode, "T2",    "\u05E5"},
    {"hebrew t2 has no final",  hebrew_mode, "t2",    "\u05EA"},
    {"hebrew a\\ drops \\",     hebrew_mode, "a\\",   "\u05E2"},
    {"hebrew e no entry",       hebrew_mode, "e",     {"\0", 1}},
};

const token_case pattern_cases[] = {
    {"greek code point",        greek_mode,  "a)/",   "\u1F04"},
    {"coptic code point",       coptic_mode, "a)/",   "\u1F04"},
    {"hebrew code point",       hebrew_mode, "a)/",   "\u1F04"},
    {"latin token as typed",    latin_mode,  "a)/",   "a)/"},
    {"latin escape expanded",   latin_mode,  "*(\\u", {"*(\0", 3}},
};
// clang-format on

TEST(PrintCapital, EachModeAndForm) {
    check_tokens(capital_cases, std::size(capital_cases), print_capital);
}

TEST(PrintSmall, EachModeAndForm) {
    check_tokens(small_cases, std::size(small_cases), print_small);
}

TEST(PrintPattern, LatinWritesTokenOthersCodePoint) {
    for (const token_case& row : pattern_cases) {
        SCOPED_TRACE(row.name);
        reset_conversion_state(state);
        row.mode();
        std::string text(row.text);
        EXPECT_EQ(written([&] { print_pattern(test_writer, text.data(), 0x1F04); }), row.bytes);
    }
}

// One mode and the bytes expected when print_letter is offered a different code point for each
// mode.
struct letter_case {
    const char* name;
    mode_switch mode;
    std::string_view bytes;
};

// clang-format off
const letter_case letter_cases[] = {
    {"latin",  latin_mode,  "\u00E9"},
    {"greek",  greek_mode,  "\u00B7"},
    {"coptic", coptic_mode, "\u2C80"},
    {"hebrew", hebrew_mode, "\u05C3"},
};
// clang-format on

TEST(PrintLetter, EachModeTakesItsArgument) {
    for (const letter_case& row : letter_cases) {
        SCOPED_TRACE(row.name);
        reset_conversion_state(state);
        row.mode();
        EXPECT_EQ(written([] { print_letter(test_writer, 0x00E9, 0x00B7, 0x2C80, 0x05C3); }), row.bytes);
    }
}

// A script is a run of quote characters and mode letters: G, L, C, H switch the mode.
struct quote_case {
    const char* name;
    const char* script;
    std::string_view bytes;
    unsigned open_styles;  // bit s set when state.quote_state[s] is left open
};

// clang-format off
const quote_case quote_cases[] = {
    {"greek alternates",               "\"\"\"",       "\u00AB\u00BB\u00AB", 1u << 6},
    {"latin alternates",               "L\"\"\"",      "\u201C\u201D\u201C", 1u << 0},
    {"coptic uses the greek marks",    "C\"\"",        "\u00AB\u00BB",       0},
    {"hebrew always low-9",            "H\"\"\"",      "\u201E\u201E\u201E", 1u << 1},
    {"greek single marks",             "'`",           "\u02BC\u02BB",       0},
    {"latin single marks",             "L'`",          "\u02BC\u02BB",       0},
    {"coptic single marks",            "C'`",          "\u02BC\u02BB",       0},
    {"hebrew single marks",            "H'`",          "\u2018\u201A",       0},
    {"single marks leave flag alone",  "\"'`\"",       "\u00AB\u02BC\u02BB\u00BB", 0},
    {"greek quotation closed in coptic", "\"C\"",      "\u00AB\u00BB",       0},
    {"latin has its own flag",         "\"L\"G\"",     "\u00AB\u201C\u00BB", 1u << 0},
    {"same-mode switch keeps it open", "\"G\"",        "\u00AB\u00BB",       0},
    {"hebrew flag survives greek",     "H\"G\"H\"",    "\u201E\u00AB\u201E", 1u << 6},
    {"mode switches write nothing",    "GLCH",         "",                   0},
};
// clang-format on

static void run_script(const char* script) {
    for (const char* p = script; *p != '\0'; ++p) {
        switch (*p) {
            case 'G':
                greek_mode();
                break;
            case 'L':
                latin_mode();
                break;
            case 'C':
                coptic_mode();
                break;
            case 'H':
                hebrew_mode();
                break;
            default: {
                char token[2] = {*p, '\0'};
                print_quote(test_writer, token);
            }
        }
    }
}

TEST(PrintQuote, Scripts) {
    for (const quote_case& row : quote_cases) {
        SCOPED_TRACE(row.name);
        reset_conversion_state(state);
        EXPECT_EQ(written([&] { run_script(row.script); }), row.bytes);
        for (int s = 0; s < N_QUOTE_STYLES; ++s) {
            EXPECT_EQ(state.quote_state[s], static_cast<int>((row.open_styles >> s) & 1))
                << "style " << s;
        }
    }
}

// The row of settings a mode switch must install. The two style numbers index the quotation tables
// and quote_state. Greek and Coptic share 7 and 6, which is why a quotation opened in one of them
// can be closed in the other.
struct mode_case {
    const char* name;
    mode_switch mode;
    int lang, singleq, doubleq;
};

// clang-format off
const mode_case mode_cases[] = {
    {"greek",  greek_mode,  LANG_GREEK,  7, 6},
    {"latin",  latin_mode,  LANG_LATIN,  3, 0},
    {"coptic", coptic_mode, LANG_COPTIC, 7, 6},
    {"hebrew", hebrew_mode, LANG_HEBREW, 4, 1},
};
// clang-format on

TEST(ModeSwitch, SetsItsRowAndNothingElse) {
    for (const mode_case& from : mode_cases) {
        for (const mode_case& to : mode_cases) {
            SCOPED_TRACE(std::string(from.name) + " to " + to.name);
            reset_conversion_state(state);
            from.mode();
            for (int s = 0; s < N_QUOTE_STYLES; ++s) {
                state.quote_state[s] = s % 3 == 0 ? 1 : 0;
            }
            EXPECT_EQ(written(to.mode), "");
            EXPECT_EQ(state.lang_type, to.lang);
            EXPECT_EQ(state.singleq_style, to.singleq);
            EXPECT_EQ(state.doubleq_style, to.doubleq);
            for (int s = 0; s < N_QUOTE_STYLES; ++s) {
                EXPECT_EQ(state.quote_state[s], s % 3 == 0 ? 1 : 0) << "style " << s;
            }
        }
    }
}

TEST(ModeSwitch, ResetRestoresGreekAndClosesQuotations) {
    hebrew_mode();
    state.quote_state[1] = 1;
    state.quote_state[6] = 1;
    reset_conversion_state(state);
    EXPECT_EQ(state.lang_type, LANG_GREEK);
    EXPECT_EQ(state.singleq_style, 7);
    EXPECT_EQ(state.doubleq_style, 6);
    for (int s = 0; s < N_QUOTE_STYLES; ++s) {
        EXPECT_EQ(state.quote_state[s], 0) << "style " << s;
    }
}

// Style 1 has the same mark at both ends, so its output cannot show whether the flag toggles; the
// Hebrew rows of quote_cases check the flag for that reason. No row of mode_cases selects style 8
// or 9, so their marks are read from the tables directly.
TEST(QuoteTables, HebrewStyleOpensAndClosesWithLow9) {
    EXPECT_EQ(quote_open[1], 0x201Eu);
    EXPECT_EQ(quote_close[1], 0x201Eu);
    EXPECT_EQ(quote_open[9], 0x0022u);
    EXPECT_EQ(quote_close[8], 0x201Eu);
}

// Non-zero entries of a table, digits left out.
static int letters_in(const std::array<codept, N_ASCII>& table) {
    int n = 0;
    for (int c = 0; c < N_ASCII; ++c) {
        // The condition adds 0 or 1. Digits are left out because the tables map them to
        // themselves, which would add ten to each count.
        n += table[c] != 0 && !(c >= '0' && c <= '9');
    }
    return n;
}

TEST(LetterTables, DigitsMapToThemselves) {
    // Pointers, because a braced list of the tables themselves would copy each array.
    for (const auto* table :
         {&ascii2greek_small, &ascii2greek_capital, &ascii2coptic, &ascii2hebrew}) {
        for (codept d = '0'; d <= '9'; ++d) {
            EXPECT_EQ((*table)[d], d);
        }
    }
}

// Both cases of a typed letter give one entry, and each capital is the Unicode upper case of
// its small letter: 0x20 below it, except digamma, whose pair is adjacent.
TEST(LetterTables, GreekSmallAndCapitalArePairs) {
    // Collects the small letters so that its size shows whether two typed letters share an entry.
    std::set<codept> smalls;
    for (int c = 'a'; c <= 'z'; ++c) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c)));
        int upper = c - 'a' + 'A';
        codept small = ascii2greek_small[c];
        EXPECT_EQ(ascii2greek_small[upper], small);
        EXPECT_EQ(ascii2greek_capital[upper], ascii2greek_capital[c]);
        // Digamma lies outside the run from alpha to omega: small U+03DD, capital U+03DC, so the
        // distance is 1 and not 0x20.
        if (c == 'v') {
            EXPECT_EQ(small, 0x03DDu);
            EXPECT_EQ(ascii2greek_capital[c], small - 1);
        } else {
            // The bounds enclose 25 code points, and 25 letters reach this branch. Since the set
            // must end up with 26 members, each code point from U+03B1 to U+03C9 is used exactly
            // once.
            EXPECT_GE(small, 0x03B1u);
            EXPECT_LE(small, 0x03C9u);
            // For a this is 0x03B1 - 0x20 = 0x0391. The rule also holds for j, final sigma, where
            // it gives U+03A2, which Unicode leaves unassigned.
            EXPECT_EQ(ascii2greek_capital[c], small - 0x20);
        }
        smalls.insert(small);
    }
    EXPECT_EQ(smalls.size(), 26u);
    // The loop has accounted for 26 letters in two cases, so a count of 52 means that no other
    // character has an entry.
    EXPECT_EQ(letters_in(ascii2greek_small), 52);
    EXPECT_EQ(letters_in(ascii2greek_capital), 52);
}

TEST(LetterTables, GreekSpotValues) {
    EXPECT_EQ(ascii2greek_small['c'], 0x03BEu);    // xi
    EXPECT_EQ(ascii2greek_small['q'], 0x03B8u);    // theta
    EXPECT_EQ(ascii2greek_small['j'], 0x03C2u);    // final sigma
    EXPECT_EQ(ascii2greek_small['y'], 0x03C8u);    // psi
    EXPECT_EQ(ascii2greek_capital['J'], 0x03A2u);  // unassigned, not U+03A3
    EXPECT_EQ(ascii2greek_capital['Z'], 0x0396u);  // zeta
}

// Capitals A to Z but J and Y give even code points of the Coptic block; exactly seven
// lower-case letters give the Coptic capitals of the Greek block, U+03E2 to U+03EE.
TEST(LetterTables, CopticRanges) {
    std::set<codept> capitals;
    std::set<codept> lower_letters;
    for (int c = 'A'; c <= 'Z'; ++c) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c)));
        codept cp = ascii2coptic[c];
        // These two have no entry, and 0 would pass the evenness check but not the range check, so
        // they are settled first and kept out of the set.
        if (c == 'J' || c == 'Y') {
            EXPECT_EQ(cp, 0u);
            continue;
        }
        // In the Coptic block a capital has an even code point and its small letter the next odd
        // one, so an odd entry would be a small letter where the capital belongs.
        EXPECT_EQ(cp % 2, 0u);
        EXPECT_GE(cp, 0x2C80u);
        EXPECT_LE(cp, 0x2CB0u);
        capitals.insert(cp);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        if (ascii2coptic[c] != 0) {
            lower_letters.insert(ascii2coptic[c]);
        }
    }
    // 26 letters less J and Y, all different.
    EXPECT_EQ(capitals.size(), 24u);
    const std::set<codept> greek_block = {0x03E2, 0x03E4, 0x03E6, 0x03E8, 0x03EA, 0x03EC, 0x03EE};
    EXPECT_EQ(lower_letters, greek_block);
    // 24 capitals and 7 lower-case letters. As the set above already holds seven different values,
    // this total also rules out a second key for one of them and an entry for a character that is
    // not a letter.
    EXPECT_EQ(letters_in(ascii2coptic), 31);
    EXPECT_EQ(ascii2coptic['C'], 0x2C9Cu);  // ksi
    EXPECT_EQ(ascii2coptic['W'], 0x2CB0u);  // oou
    EXPECT_EQ(ascii2coptic['s'], 0x03E2u);  // shei
    EXPECT_EQ(ascii2coptic['t'], 0x03EEu);  // dei
}

// The 22 entries are the 22 letters of the Hebrew block that are not final forms.
TEST(LetterTables, HebrewHasTheOrdinaryLetters) {
    std::set<codept> letters;
    for (int c = 0; c < N_ASCII; ++c) {
        if (ascii2hebrew[c] != 0 && !(c >= '0' && c <= '9')) {
            letters.insert(ascii2hebrew[c]);
        }
    }
    std::set<codept> ordinary;
    // U+05D0 to U+05EA are 27 code points; taking out the five final forms below leaves the 22
    // ordinary letters.
    for (codept cp = 0x05D0; cp <= 0x05EA; ++cp) {
        ordinary.insert(cp);
    }
    for (codept final_form : {0x05DA, 0x05DD, 0x05DF, 0x05E3, 0x05E5}) {
        ordinary.erase(final_form);
    }
    // Counts keys where the sets compare values: 22 keys for 22 different letters means that none
    // can be typed in two ways.
    EXPECT_EQ(letters_in(ascii2hebrew), 22);
    EXPECT_EQ(letters, ordinary);
    EXPECT_EQ(ascii2hebrew['A'], 0x05D0u);  // alef
    EXPECT_EQ(ascii2hebrew['a'], 0x05E2u);  // ayin
    EXPECT_EQ(ascii2hebrew['t'], 0x05EAu);  // tav
    EXPECT_EQ(ascii2hebrew['T'], 0x05E6u);  // tsadi
}

// Each final form comes just before its ordinary form in Unicode.
TEST(PrintSmall, HebrewFinalFormsPrecedeOrdinary) {
    for (const char* letter : {"T", "k", "m", "n", "p"}) {
        SCOPED_TRACE(letter);
        reset_conversion_state(state);
        hebrew_mode();
        codept ordinary = ascii2hebrew[static_cast<unsigned char>(letter[0])];
        std::string final_token = std::string(letter) + "2";
        std::string ordinary_token = std::string(letter) + "1";
        EXPECT_EQ(written([&] { print_small(test_writer, final_token.c_str()); }), utf8_of(ordinary - 1));
        EXPECT_EQ(written([&] { print_small(test_writer, ordinary_token.c_str()); }), utf8_of(ordinary));
    }
}

// The small vowels with varia are the even code points U+1F70 to U+1F7C, in the order a e h
// i o u w, and either case of the typed letter gives them.
TEST(PrintSmall, GreekGraveVowelsRunFrom1F70) {
    const char vowels[] = "aehiouw";
    for (int k = 0; k < 7; ++k) {
        for (char letter : {vowels[k], static_cast<char>(vowels[k] - 'a' + 'A')}) {
            SCOPED_TRACE(std::string(1, letter));
            reset_conversion_state(state);
            const char token[3] = {letter, '\\', '\0'};
            EXPECT_EQ(written([&] { print_small(test_writer, token); }), utf8_of(0x1F70 + 2 * k));
        }
    }
}
