// Tests of the dialect rewriters: each rewrite before and after and what tessarix makes of it,
// every code of the TLG table through the converter, and random text, in which the bytes
// outside the rewrites must stay as they were.
#include "dialect.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "nfc.h"
#include "tessarix/tessarix.hpp"

namespace {

std::string rewritten(std::string_view in, dialect_name d, bool keep_format = false,
                      std::vector<dialect_rewrite>* rewrites = nullptr) {
    std::string out;
    dialect_rewrite_text(in.data(), in.size(), d, keep_format, &out, rewrites);
    return out;
}


std::string utf8(long cp) {
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    return std::string(reinterpret_cast<char*>(buf), n);
}

struct rewrite_case {
    const char* name;
    std::string_view in;
    std::string_view out;    // the Beta Code written
    std::string_view meant;  // what tessarix makes of it, compared in NFC; combining marks in
                             // the order meant: the length mark next to its letter
};

// clang-format off
const rewrite_case perseus_cases[] = {
    {"macron",                        "a_",          "a&",             "α\u0304"},
    {"breve",                         "a^",          "a'",             "α\u0306"},
    {"iota and upsilon",              "i_ u^",       "i& u'",          "ι\u0304 υ\u0306"},
    {"typed in upper case",           "A_ U^",       "A& U'",          "α\u0304 υ\u0306"},
    {"in a word",                     "na_eu/w",     "na&eu/w",        "νᾱεύω"},
    {"an accent after",               "na_ma^/tion", "na&ma'/tion",    "νᾱμα\u0306\u0301τιον"},
    {"an accent before",              "ma/^tion",    "ma'/tion",       "μα\u0306\u0301τιον"},
    {"breathing and accent after",    "a^)/",        "a'{\\u0313\\u0301}",         "α\u0306\u0313\u0301"},
    {"breathing before, accent after", "r(a)^/",     "r(a'{\\u0313\\u0301}",       "ῥα\u0306\u0313\u0301"},
    {"the pair before",               "a)/_",        "a&{\\u0313\\u0301}",         "α\u0304\u0313\u0301"},
    {"circumflex",                    "w)ku^=pe/di_", "w)ku'=pe/di&",  "ὠκυ\u0306\u0342πέδι\u0304"},
    {"iota subscript",                "a_|",         "a&|",            "α\u0304\u0345"},
    {"diaeresis",                     "i+^",         "i'+",            "ι\u0306\u0308"},
    {"diaeresis and accent",          "i^+/",        "i'{\\u0308\\u0301}",         "ι\u0306\u0308\u0301"},
    {"capital",                       "*a^",         "*'a",            "Α\u0306"},
    {"capital with breathing",        "*)a_",        "*&a{\\u0313}",           "Α\u0304\u0313"},
    {"capital with breathing, accent", "*(/i^",      "*'i{\\u0314\\u0301}",        "Ι\u0306\u0314\u0301"},
    {"capital with iota subscript",   "*)a|_",       "*&a{\\u0313\\u0345}",          "Α\u0304\u0313\u0345"},
    {"either quantity",               "toi/nu_^n",   "toi/nu&{\\u0306}n", "τοίνυ\u0304\u0306ν"},
    {"either quantity, breve first",  "a^_",         "a'{\\u0304}",    "α\u0306\u0304"},
    {"either, and an accent",         "a_^/",        "a&{\\u0306\\u0301}", "α\u0304\u0306\u0301"},
    {"a third length mark stays",     "a_^_",        "a&{\\u0306}_",   "α\u0304\u0306—"},
    {"in brackets, at the end",       "[a^] nai/xi^", "[a'] nai/xi'",  "[α\u0306] ναίχι\u0306"},
    {"before a hyphen",               "nhpi^-a/zw",  "nhpi'-a/zw",     "νηπι\u0306‐άζω"},
    {"after the macron \"a&\"",       "a&a_",        "a&a&",           "α\u0304α\u0304"},
    {"back in Greek mode",            "&a_$a_",      "&a_$a&",         "a_α\u0304"},
    // Left as they stand.
    {"other vowels",                  "e_ h^ o_ w^", "e_ h^ o_ w^",    "ε— η^ ο— ω^"},
    {"a consonant: a numeral's bar",  "q_ m_",       "q_ m_",          "θ— μ—"},
    {"no letter",                     "_ ^",         "_ ^",            "— ^"},
    {"a letter with its breve",       "a'^",         "a'^",            "α\u0306^"},
    {"Latin mode",                    "&a_ u^",      "&a_ u^",         "a_ u^"},
    {"a mode code between",           "a)&_",        "a)&_",           "ἀ_"},
    {"after a capital's letter",      "*a&a_",       "*a&a_",          "Αa_"},
    {"a verbatim span",               "{a_} a_",     "{a_} a&",        "a_ α\u0304"},
    {"a \"{\" with no span",          "{a_",         "{a&",            "{α\u0304"},
};
// clang-format on

TEST(perseus, rewrites_and_what_they_convert_to) {
    for (const rewrite_case& c : perseus_cases) {
        SCOPED_TRACE(c.name);
        std::string out = rewritten(c.in, DIALECT_PERSEUS);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(nfc(tessarix::to_unicode(out)), nfc(std::string(c.meant)));
    }
}

TEST(perseus, reports_each_rewrite_with_its_letter_and_mark) {
    std::vector<dialect_rewrite> rw;
    std::string out = rewritten("kala^ *)a_ e_", DIALECT_PERSEUS, false, &rw);
    ASSERT_EQ(rw.size(), 2u);
    EXPECT_EQ(rw[0].kind, DIALECT_BREVE);
    EXPECT_EQ(rw[0].in_at, 3u);
    EXPECT_EQ(rw[0].in_len, 2u);
    EXPECT_EQ(out.substr(rw[0].out_at, rw[0].out_len), "a'");
    EXPECT_EQ(rw[1].kind, DIALECT_MACRON);
    EXPECT_EQ(std::string_view("kala^ *)a_ e_").substr(rw[1].in_at, rw[1].in_len), "*)a_");
    EXPECT_EQ(out.substr(rw[1].out_at, rw[1].out_len), "*&a{\\u0313}");
    EXPECT_EQ(out[rw[1].out_at + 1], '&');  // the mark the dialect wrote
}

// clang-format off
const rewrite_case tlg_cases[] = {
    {"stigma",                     "XC#2 ",          "XC{\\u03DB} ",         "χξϛ "},
    {"capital stigma",             "*#2",            "{\\u03DA}",             "Ϛ"},
    {"a sign of five digits",      "#2240",          "{\\u1D0F0}",            "\U0001D0F0"},
    {"a sign and a digit",         "#2`3",           "{\\u03DB}{}3",          "ϛ3"},
    {"parentheses",                "[1kai\\]1",      "{(}kai\\{)}",           "(καὶ)"},
    {"brackets of two characters", "[14a]14",        "{|:}a{:|}",             "|:α:|"},
    {"half brackets, settled",     "[5a]5",          "{\\u2E24}a{\\u2E25}",   "⸤α⸥"},
    {"dagger, bare",               "% lo/gos %",     "{\\u2020} lo/gos {\\u2020}", "† λόγος †"},
    {"two characters",             "a%29",           "a{\\u0323\\u0323}",     "α\u0323\u0323"},
    {"quotation marks in turn",    "\"3a\"3 \"3b\"3", "{\\u2018}a{\\u2019} {\\u2018}b{\\u2019}", "‘α’ ‘β’"},
    {"one quotation mark",         "\"1a\"2",        "{\\u201E}a{\\u201C}",   "„α“"},
    {"in Latin mode too",          "&[1a]1$",        "&{(}a{)}$",             "(a)"},
    {"after a final sigma",        "lo/gos#6",       "lo/gos{\\u2E0F}",       "λόγος⸏"},
    {"page end removed",           "lo/gos @1\n",    "lo/gos \n",             "λόγος \n"},
    {"title removed",              "{1*plat}1 w",    "*plat w",               "Πλατ ω"},
    {"a text type, not a span",    "{1}",            "}",                     "}"},
    {"over a span: formatting",    "<1abc>1",        "abc",                   "αβξ"},
    {"quarter space removed",      "a^b",            "ab",                    "αβ"},
    {"after a mode code",          "&4`1$",          "&4{}1$",                "1"},
    {"removed between a and &",    "a^&b$ c",        "a{}&b$ c",              "αb ξ"},
    {"a page end inside a word",   "lo@1gos s@1a",   "logos sa",              "λογος σα"},
    {"the Latin code after alpha", "kai/a&Latin$ a&3b$", "kai/a{}&Latin$ a{}&3b$", "καίαLatin αb"},
    {"a brace that waits",         "{ a {1b}1 c}",   "{ a {}b c}",            "{ α β ξ}"},
    // Left as they stand.
    {"tessarix's own bytes",       "# [a] \"b\" <c> {d}", "# [a] \"b\" <c> {d}", "ʹ [α] «β» ‹ξ› d"},
    {"a number in brackets",       "[2] <3> [1]1",   "[2] <3> [1]1",          "[2] ‹3› [1]1"},
    {"an unknown code",            "#9999 %999",     "#9999 %999",            "ʹ9999 %999"},
    {"a sign Unicode lacks",       "#7",             "#7",                    "ʹ7"},
    {"a verbatim span",            "{#2} {\\u03DB}", "{#2} {\\u03DB}",        "#2 ϛ"},
    {"\"`\" before no digit",      "#2`a",           "{\\u03DB}`a",           "ϛʻα"},
};
// clang-format on

TEST(tlg, rewrites_and_what_they_convert_to) {
    for (const rewrite_case& c : tlg_cases) {
        SCOPED_TRACE(c.name);
        std::string out = rewritten(c.in, DIALECT_TLG);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(nfc(tessarix::to_unicode(out)), nfc(std::string(c.meant)));
    }
}

TEST(tlg, keeps_formatting_codes_in_spans_when_asked) {
    std::vector<dialect_rewrite> rw;
    std::string out = rewritten("{1*plat}1 @1<6a>6^#2", DIALECT_TLG, true, &rw);
    EXPECT_EQ(out, "{\\u00007B1}*plat{\\u00007D1} {@1}{<6}a{>6}{^}{\\u03DB}");
    EXPECT_EQ(tessarix::to_unicode(out), "{1Πλατ}1 @1<6α>6^ϛ");
    ASSERT_EQ(rw.size(), 7u);
    EXPECT_EQ(rw[0].kind, DIALECT_FORMAT_KEPT);
    EXPECT_EQ(rw[6].kind, DIALECT_CHARACTER);
}

// One line of the project's table of TLG codes: the code and what it stands for.
struct table_row {
    std::string code;
    std::string characters;  // U+XXXX ..., "A / B", "format" or "none"
};

std::vector<table_row> table_rows() {
    std::ifstream in(TESSARIX_TLG_CODES);
    std::vector<table_row> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        size_t tab2 = line.find('\t', tab + 1);
        rows.push_back({line.substr(0, tab), line.substr(tab + 1, tab2 - tab - 1)});
    }
    return rows;
}

std::string characters_of(std::string_view field) {
    std::string s;
    for (size_t at = field.find("U+"); at != std::string_view::npos;
         at = field.find("U+", at + 2)) {
        s += utf8(strtol(std::string(field.substr(at + 2, 6)).c_str(), nullptr, 16));
    }
    return s;
}

// Every code of the table, between two letters, through the rewriter and the converter.
TEST(tlg, every_code_of_the_table_converts_to_its_characters) {
    std::vector<table_row> rows = table_rows();
    ASSERT_GT(rows.size(), 1500u);
    int rewritten_codes = 0;
    for (const table_row& row : rows) {
        SCOPED_TRACE(row.code);
        const tlg_code* code = tlg_find_code(row.code);
        if (code == nullptr) {  // a bare byte tessarix reads itself
            EXPECT_EQ(row.code.size(), 1u);
            continue;
        }
        std::string in = "b" + row.code + " b";
        std::string out = rewritten(in, DIALECT_TLG);
        std::string got = tessarix::to_unicode(out);
        if (row.characters == "none") {
            EXPECT_EQ(out, in);
            continue;
        }
        ++rewritten_codes;
        std::string_view chars = row.characters;
        size_t slash = chars.find(" / ");
        std::string expected =
            row.characters == "format" ? "" : characters_of(chars.substr(0, slash));
        EXPECT_EQ(got, "β" + expected + " β");
        if (slash != std::string_view::npos) {  // and then the closing form
            std::string twice = tessarix::to_unicode(rewritten(in + row.code, DIALECT_TLG));
            EXPECT_EQ(twice, "β" + expected + " β" + characters_of(chars.substr(slash)));
        }
        std::string kept = tessarix::to_unicode(rewritten(in, DIALECT_TLG, true));
        EXPECT_EQ(kept, row.characters == "format" ? "β" + row.code + " β" : got);
    }
    EXPECT_GT(rewritten_codes, 1200);
}

// Pieces of random text: Beta Code of every kind, the dialects' codes, and their neighbours.
// clang-format off
constexpr std::string_view pieces[] = {
    "a", "i", "u", "A", "U", "e", "w", "s", "b", "*", ")", "(", "/", "\\", "=", "+", "|", "?",
    "'", "&", "$", "{", "}", "\"", "`", "_", "^", "#", "%", "@", "[", "]", "<", ">", "1", "2",
    "3", "0", " ", "\n", "a_", "a^", "i^/", "*)a^", "u_^", "$1", "&1", "&100", "$50", "#2",
    "*#2", "#22", "%5", "[1", "]1", "\"3", "\"", "{1", "}1", "@1", "<1", ">1", "#7", "[2]",
    "{\\u03DB}", "{a_}", "s1", "a)/", "*a", "\x80", {"\0", 1},
};
// clang-format on

std::string random_text(std::mt19937& random) {
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    for (int n = static_cast<int>(random() % 30); n >= 0; --n) {
        text += pieces[pick(random)];
    }
    return text;
}

std::string listed(const std::vector<dialect_rewrite>& rw) {
    std::string s;
    for (const dialect_rewrite& w : rw) {
        s += std::to_string(w.in_at) + "+" + std::to_string(w.in_len) + ">" +
             std::to_string(w.out_at) + "+" + std::to_string(w.out_len) + " " +
             dialect_kind_names[w.kind] + "; ";
    }
    return s;
}

// The rewrites in order, apart, and nothing but them changed; the same when every token is
// read; a second pass finds none.
TEST(dialects, random_text_changes_only_where_it_reports) {
    std::mt19937 random(20260101);  // the same texts every run
    for (int i = 0; i < 20000; ++i) {
        std::string in = random_text(random);
        for (dialect_name d : {DIALECT_PERSEUS, DIALECT_TLG}) {
            for (bool keep : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "dialect " << d << " keep " << keep << ": \"" << in << "\"");
                std::vector<dialect_rewrite> rw;
                std::string out = "before";
                dialect_rewrite_text(in.data(), in.size(), d, keep, &out, &rw);
                std::string joined = "before";
                size_t at = 0;
                for (const dialect_rewrite& w : rw) {
                    ASSERT_GE(w.in_at, at);
                    ASSERT_LE(w.in_at + w.in_len, in.size());
                    joined.append(in, at, w.in_at - at);
                    ASSERT_EQ(w.out_at, joined.size());
                    joined.append(out, w.out_at, w.out_len);
                    at = w.in_at + w.in_len;
                }
                joined.append(in, at);
                ASSERT_EQ(joined, out);
                std::vector<dialect_rewrite> every_rw;
                std::string every = "before";
                dialect_rewrite_every_token(in.data(), in.size(), d, keep, &every, &every_rw);
                EXPECT_EQ(every, out);
                EXPECT_EQ(listed(every_rw), listed(rw));
                std::vector<dialect_rewrite> again;
                dialect_rewrite_text(out.data() + 6, out.size() - 6, d, keep, &joined, &again);
                EXPECT_TRUE(again.empty()) << dialect_kind_names[again[0].kind];
            }
        }
    }
}

}  // namespace
