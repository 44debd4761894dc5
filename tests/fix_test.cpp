// Tests of tessarix::fix and of the checks on a dialect: each rewrite and the findings left,
// and the promise, on random text and on the corpora when they are at hand: the checks on the
// fixed text find only the findings left, tessarix writes the same bytes as before at every
// place that was not rewritten, and the rewrites account for every byte changed.
#include "fix.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"
#include "scanner.h"
#include "tessarix/tessarix.hpp"
#include "xml_convert.h"

namespace {

tessarix::fix_options options_of(tessarix::dialect d, bool breve = false,
                                 uint32_t elision = FIX_ELISION) {
    tessarix::fix_options o;
    o.dialect = d;
    o.apostrophe = breve ? tessarix::apostrophe::breve : tessarix::apostrophe::elision;
    o.elision = elision;
    return o;
}

constexpr tessarix::dialect PLAIN = tessarix::dialect::tessarix;
constexpr tessarix::dialect PERSEUS = tessarix::dialect::perseus;
constexpr tessarix::dialect TLG = tessarix::dialect::tlg;

std::string checks_of(const std::vector<tessarix::finding>& found) {
    std::string s;
    for (const tessarix::finding& f : found) {
        s += (s.empty() ? "" : " ") + f.check;
    }
    return s;
}

struct fix_case {
    const char* name;
    std::string in;
    tessarix::fix_options options;
    std::string out;
    std::string left;  // the checks of the findings left, in order
};

// clang-format off
const fix_case fix_cases[] = {
    {"a capital's marks before its letter", "*a)/ndra moi\n", {},                 "*)/andra moi\n", ""},
    {"its iota subscript stays after it",   "*w)=| *a)/|\n",  {},                 "*)=w| *)/a|\n",  ""},
    {"the subscript typed before the marks", "*w|)=\n",       {},                 "*)=w|\n",        ""},
    {"in upper case",                       "*A)/NDRA\n",     {},                 "*)/ANDRA\n",     ""},
    {"no capital takes the mark",           "*b)\n",          {},                 "*b)\n",          "mark-after-capital"},
    {"more marks after the capital's",      "*a)/= *h)|=\n",  {},                 "*a)/= *h)|=\n",
     "mark-after-capital stray-mark mark-after-capital stray-mark stray-mark"},
    {"and a parenthesis after them",        "*w)=|(see)\n",  {},                 "*)=w|{(}see)\n", ""},
    {"an elision",                          "di' a)nqrw/pwn\n", {},               "di{\\u02BC} a)nqrw/pwn\n", ""},
    {"in upper case, at the end",           "DI'",            {},                 "DI{\\u02BC}",    ""},
    {"another elision mark",                "di' ",           options_of(PLAIN, false, 0x2019), "di{\\u2019} ", ""},
    {"a mark past the BMP",                 "di' ",           options_of(PLAIN, false, 0x1F600), "di{\\u1F600} ", ""},
    {"the breve kept",                      "e)/lusa' di'\n", options_of(PLAIN, true), "e)/lusa{\\u0306} di{\\u0306}\n", ""},
    {"a breve within a word is no finding", "ka'la\n",        {},                 "ka'la\n",        ""},
    {"parentheses typed as text",           "kai\\ (see) (a)\n", {},              "kai\\ {(}see) {(}a)\n", ""},
    {"a closing one",                       "a (b c) )\n",    {},                 "a {(}b c) {)}\n", "stray-mark"},
    {"one after a letter stays",            "lo/gos) a((b))\n", {},               "lo/gos) a((b))\n",
     "stray-mark stray-mark stray-mark stray-mark"},
    {"one alone on its line stays",         "( a\n)\n",       {},                 "( a\n)\n",       "stray-mark stray-mark"},
    {"a last sigma",                        "lo/gos",         {},                 "lo/gos2",        ""},
    {"a last capital sigma, upper case",    "LO/GOS",         {},                 "LO/GOS2",        ""},
    {"a sigma before a line end",           "lo/gos\n",       {},                 "lo/gos\n",       ""},
    {"no single meaning",                   "{a \"b e= *)U\n", {},                "{a \"b e= *)U\n",
     "unclosed-span open-quotation stray-mark stray-mark"},
    {"all at once",                         "*a)/ (di' ) lo/gos", {},             "*)/a {(}di{\\u02BC} {)} lo/gos2", ""},
    // Perseus: the length marks, and a breve the dialect wrote stays one.
    {"perseus",                             "ma/xh^ na_ma^/tion\n", options_of(PERSEUS), "ma/xh^ na&ma'/tion\n",
     "unknown-code"},
    {"a breve at the end of a word",        "kala^ e)/lusa^ di'\n", options_of(PERSEUS), "kala{\\u0306} e)/lusa{\\u0306} di{\\u02BC}\n", ""},
    {"and marks after it",                  "a^)/\n",         options_of(PERSEUS), "a{\\u0306}{\\u0313\\u0301}\n", ""},
    {"a capital with a length mark",        "*a^\n",          options_of(PERSEUS), "*'a\n",         ""},
    // TLG: the numbered codes.
    {"tlg",                                 "XC#2 [1kai]1 \"3a\"3\n", options_of(TLG), "XC{\\u03DB} {(}kai{)} {\\u2018}a{\\u2019}\n", ""},
    {"a code the table lacks stays",        "a %999 b\n",     options_of(TLG),    "a %999 b\n",     "unknown-code"},
    {"formatting removed",                  "lo/gos @1kai/\n", options_of(TLG),   "lo/gos kai/\n",  ""},
    {"and the findings of the rest",        "#2 di' *a)/\n",  options_of(TLG),    "{\\u03DB} di{\\u02BC} *)/a\n", ""},
};
// clang-format on

TEST(fix, rewrites_each_finding_that_has_one_meaning) {
    for (const fix_case& c : fix_cases) {
        SCOPED_TRACE(c.name);
        tessarix::fix_result r = tessarix::fix(c.in, c.options);
        EXPECT_EQ(r.text, c.out);
        EXPECT_EQ(checks_of(r.remaining), c.left);
    }
}

TEST(fix, keeps_formatting_codes_when_asked) {
    tessarix::fix_options o = options_of(TLG);
    o.keep_format = true;
    EXPECT_EQ(tessarix::fix("lo/gos @1kai/\n", o).text, "lo/gos {@1}kai/\n");
}

// The findings left are where the input has them, through the dialect's rewrites.
TEST(fix, findings_left_are_placed_in_the_input) {
    const std::string in = "#2#2\n#2#2#2 e= %999\n";
    tessarix::fix_result r = tessarix::fix(in, options_of(TLG));
    ASSERT_EQ(r.remaining.size(), 2u);
    EXPECT_EQ(r.remaining[0].line, 2);
    EXPECT_EQ(r.remaining[0].column, 9);
    EXPECT_EQ(r.remaining[0].text, "=");
    EXPECT_EQ(r.remaining[1].column, 11);
    EXPECT_EQ(r.remaining[1].text, "%999");
    std::vector<lint_finding> read;
    struct keep final : lint_output {
        std::vector<lint_finding_view> seen;
        std::vector<std::string> texts;
        void finding(const lint_finding_view& f) override {
            seen.push_back(f);
            texts.emplace_back(f.text);
        }
    } found;
    lint_in_dialect(in.data(), in.size(), DIALECT_TLG, false, &found);
    ASSERT_EQ(found.seen.size(), 2u);
    EXPECT_EQ(found.seen[1].line, 2);
    EXPECT_EQ(found.seen[1].column, 11);
    EXPECT_EQ(found.texts[1], "%999");
}

TEST(fix, reading_a_dialect_finds_no_breve_it_wrote) {
    struct count final : lint_output {
        std::string checks;
        void finding(const lint_finding_view& f) override { checks += std::string(f.check) + " "; }
    } found;
    const std::string in = "kala^ di' a^)/ u^/\n";
    lint_in_dialect(in.data(), in.size(), DIALECT_PERSEUS, false, &found);
    EXPECT_EQ(found.checks, "ambiguous-apostrophe ");  // of "di'" alone
}

// Each token's first byte in a text, and the bytes tessarix wrote before it, as the program
// converts the text (no word end after it); the text's end and the whole output last.
struct token_start {
    size_t in;
    size_t out;
};

struct token_reader {
    std::vector<token_start> starts;
    size_t next = 0;
    std::string* out;
    yy_scanner* s;
};

std::vector<token_start> token_starts(std::string_view text, std::string* out) {
    yy_scanner s;
    yy_init_scanner(s, yy_program_automaton());
    token_reader reader{{}, 0, out, &s};
    s.actions_only = true;
    s.hook = [](void* data, const char*, int len, int) {
        token_reader& r = *static_cast<token_reader*>(data);
        r.starts.push_back(
            {r.next, r.out->size() + static_cast<size_t>(r.s->w.out.ptr - r.s->w.out.buf)});
        r.next += static_cast<size_t>(len);
    };
    s.hook_data = &reader;
    yy_scan(s, text.data(), text.size(), string_sink(out));
    yy_scan_end(s, string_sink(out));
    yy_flush(s, string_sink(out));
    yy_free_scanner(s);
    EXPECT_EQ(reader.next, text.size());
    reader.starts.push_back({text.size(), out->size()});
    return reader.starts;
}

// The output before the token that begins at `at`, or npos when none begins there.
size_t output_at(const std::vector<token_start>& starts, size_t at) {
    auto t = std::lower_bound(starts.begin(), starts.end(), at,
                              [](const token_start& s, size_t off) { return s.in < off; });
    return t != starts.end() && t->in == at ? t->out : std::string::npos;
}

// What each of `rewrites` (of `before` into `after`, in order) leaves alone converts as it
// did: every stretch between two rewrites begins and ends tokens in both texts, and the tokens
// between write the same bytes.
void expect_same_outside(std::string_view before, std::string_view after,
                         const std::vector<fix_rewrite>& rewrites) {
    std::string out_before, out_after;
    std::vector<token_start> b = token_starts(before, &out_before);
    std::vector<token_start> a = token_starts(after, &out_after);
    size_t from_b = 0, from_a = 0;
    for (size_t k = 0; k <= rewrites.size(); ++k) {
        size_t to_b = k < rewrites.size() ? rewrites[k].in_at : before.size();
        size_t to_a = from_a + (to_b - from_b);
        SCOPED_TRACE(testing::Message() << "stretch " << from_b << " to " << to_b);
        size_t ob = output_at(b, from_b), ob_end = output_at(b, to_b);
        size_t oa = output_at(a, from_a), oa_end = output_at(a, to_a);
        ASSERT_NE(ob, std::string::npos);
        ASSERT_NE(ob_end, std::string::npos);
        ASSERT_NE(oa, std::string::npos) << "a token goes on into the stretch";
        ASSERT_NE(oa_end, std::string::npos) << "a token goes on out of the stretch";
        ASSERT_EQ(out_before.substr(ob, ob_end - ob), out_after.substr(oa, oa_end - oa));
        if (k < rewrites.size()) {
            from_b = rewrites[k].in_at + rewrites[k].in_len;
            from_a = rewrites[k].out_at + rewrites[k].out_len;
        }
    }
}

// The rewrites, joined with the bytes between them, make the output.
void expect_rewrites_make_the_text(std::string_view in, std::string_view out,
                                   const std::vector<tessarix::rewrite>& rewrites) {
    std::string joined;
    size_t at = 0;
    for (const tessarix::rewrite& w : rewrites) {
        ASSERT_GE(w.in_at, at);
        ASSERT_LE(w.in_at + w.in_len, in.size());
        joined.append(in.substr(at, w.in_at - at));
        ASSERT_EQ(w.out_at, joined.size()) << w.kind;
        ASSERT_LE(w.out_at + w.out_len, out.size());
        joined.append(out.substr(w.out_at, w.out_len));
        at = w.in_at + w.in_len;
    }
    joined.append(in.substr(at));
    ASSERT_EQ(joined, out);
}

// The promise on one text in one dialect: the checks on the fixed text find the findings left
// (in order, of the same checks and texts) and no other; the places the fixes did not rewrite
// convert as in the text the checks read; the rewrites make the text.
void expect_promise(const std::string& in, const fix_settings& s) {
    std::string out, read;
    std::vector<fix_rewrite> rewrites, fixes;
    struct keep final : lint_output {
        std::vector<tessarix::finding> found;
        void finding(const lint_finding_view& f) override {
            found.push_back(
                {f.line, f.column, f.check, std::string(f.message), std::string(f.text)});
        }
    } left;
    fix_report report;
    report.remaining = &left;
    report.rewrites = &rewrites;
    report.read = &read;
    report.fixes = &fixes;
    fix_text(in.data(), in.size(), s, &out, report);
    std::vector<tessarix::finding> again = tessarix::lint(out);
    ASSERT_EQ(checks_of(again), checks_of(left.found));
    for (size_t i = 0; i < again.size(); ++i) {
        ASSERT_EQ(again[i].text, left.found[i].text) << i;
    }
    expect_same_outside(read, out, fixes);
    std::vector<tessarix::rewrite> public_rewrites;
    for (const fix_rewrite& w : rewrites) {
        public_rewrites.push_back({w.in_at, w.in_len, w.out_at, w.out_len, w.kind});
    }
    expect_rewrites_make_the_text(in, out, public_rewrites);
}

// Pieces of random text: what the checks find and the dialects read, and their neighbours.
// clang-format off
constexpr std::string_view pieces[] = {
    "a", "i", "u", "A", "U", "e", "w", "s", "S", "b", "d", "*", ")", "(", "/", "\\", "=", "+",
    "|", "?", "'", "&", "$", "{", "}", "\"", "`", "_", "^", "#", "%", "@", "[", "]", "<", ">",
    "1", "2", "0", " ", " ", "\n", "\r\n", ",", "a_", "a^", "i^/", "*)a^", "u_^", "$50", "&300",
    "&", "#2", "*#2", "%5", "[1", "]1", "\"3", "{1", "}1", "@1", "<1", ">1", "#7", "[2]",
    "{\\u03DB}", "{a_}", "s1", "a)/", "*a", "*a)/", "*w)=|", "*h|", "di' ", "DI'", "sa'", "a'",
    "(see) ", "(", ")", "((", "))", "lo/gos", "\x80", "\xCE\xB1", {"\0", 1}, "e=", "*b)",
};
// clang-format on

std::string random_text(std::mt19937& random, int most) {
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    for (int n = static_cast<int>(random() % most); n >= 0; --n) {
        text += pieces[pick(random)];
    }
    return text;
}

TEST(fix, the_promise_holds_on_random_text) {
    std::mt19937 random(20261231);  // the same texts every run
#ifdef TESSARIX_SANITIZED
    constexpr int TEXTS = 4000;
#else
    constexpr int TEXTS = 15000;
#endif
    for (int i = 0; i < TEXTS; ++i) {
        std::string in = random_text(random, 40);
        for (int d : {DIALECT_NONE, int{DIALECT_PERSEUS}, int{DIALECT_TLG}}) {
            fix_settings s;
            s.dialect = d;
            s.breve = i % 3 == 0;
            s.keep_format = i % 5 == 0;
            SCOPED_TRACE(testing::Message()
                         << "dialect " << d << " breve " << s.breve << ": \"" << in << "\"");
            expect_promise(in, s);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

std::string read_whole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every text of the corpus, where it is at hand (the Byzantine text, the LSJ slices, Strong's
// dictionary, their markup read as Beta Code too), in tessarix's Beta Code and as Perseus.
TEST(fix, the_promise_holds_on_the_corpus) {
    const char* dir = getenv("TESSARIX_CORPUS");
    if (dir == nullptr || access(dir, R_OK) != 0) {
        GTEST_SKIP() << "no corpus (TESSARIX_CORPUS)";
    }
    std::vector<std::string> names;
    for (const char* set : {"byz/source_CCAT", "lsj", "strongs"}) {
        for (const std::filesystem::directory_entry& e :
             std::filesystem::directory_iterator(std::string(dir) + "/" + set)) {
            std::string name = e.path().string();
            if (name.ends_with(".TXT") || name.ends_with(".xml")) {
                names.push_back(name);
            }
        }
    }
    ASSERT_GE(names.size(), 40u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string in = read_whole(name);
        ASSERT_FALSE(in.empty());
        for (int d : {DIALECT_NONE, int{DIALECT_PERSEUS}}) {
            fix_settings s;
            s.dialect = d;
            expect_promise(in, s);
        }
    }
}

// Beta Code drawn as random_text draws it, written as XML writes it in a text (where = 't'),
// a value ('v') or a CDATA section ('c'): the bytes that are not XML left out, "<" and "&" as
// references, other bytes now and then as character references, and references to an entity
// of the internal subset between them, which split the Beta Code in two.
std::string as_xml(std::mt19937& random, const std::string& text, char where) {
    std::string x;
    for (unsigned char c : text) {
        if (c == 0 || c == 0x80) {
            continue;  // not XML, or not UTF-8
        }
        if (where == 'c') {
            x += c;
            if (x.ends_with("]]>")) {
                x.insert(x.size() - 1, " ");  // it would end the section
            }
            continue;
        }
        std::string ref = "&#" + std::to_string(c) + ";";
        if (c == '<' || c == '&' || (where == 'v' && c == '"') || (c == '>' && x.ends_with("]]")) ||
            (c < 0x80 && c != '\r' && random() % 8 == 0)) {
            x += random() % 2 == 0 && c == '&' ? std::string("&amp;") : ref;
        } else {
            x += c;
        }
        if (c < 0x80 && random() % 40 == 0) {
            x += "&dash;";
        }
    }
    return x;
}

// A TEI document of random Beta Code: entries with a key, Greek in English in Greek, CDATA,
// comments, the entity of the internal subset, LF or CRLF.
std::string random_tei(std::mt19937& random) {
    std::string nl = random() % 2 == 0 ? "\n" : "\r\n";
    std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + nl +
                    "<!DOCTYPE TEI [<!ENTITY dash \"-\">]>" + nl + "<TEI><text lang=\"en\">" + nl;
    auto beta = [&](char where) { return as_xml(random, random_text(random, 12), where); };
    for (int e = 0, n = 1 + static_cast<int>(random() % 6); e < n; ++e) {
        d += "<entry key=\"" + beta('v') + "\" n='" + std::to_string(e) +
             "'><orth lang=\"greek\">" + beta('t') +
             "</orth>, <sense>word <foreign lang=\"greek\">" + beta('t') +
             "<b lang=\"en\">(see)</b>" + beta('t') + "<![CDATA[" + beta('c') + "]]>" + beta('t') +
             "<!-- " + std::to_string(e) + " --></foreign></sense></entry>" + nl;
    }
    return d + "</text></TEI>" + nl;
}

// The markup of a document, each event's bytes as they stand, without the Beta Code (the
// Greek text, the values of "key"): what a fix must leave as it was. A stretch may be fixed
// into nothing (a formatting code alone).
struct markup_reader {
    XML_Parser parser;
    std::string_view doc;
    std::vector<bool> greek;          // by open element
    std::vector<std::string> events;  // in document order
};

void add_event(markup_reader* m, std::string event) {
    if (!event.empty()) {
        m->events.push_back(std::move(event));
    }
}

std::string raw_event(const markup_reader* m) {
    return std::string(m->doc.substr(static_cast<size_t>(XML_GetCurrentByteIndex(m->parser)),
                                     static_cast<size_t>(XML_GetCurrentByteCount(m->parser))));
}

std::vector<std::string> markup_of(std::string_view doc) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    markup_reader reader = {p, doc, {false}, {}};
    XML_SetUserData(p, &reader);
    XML_SetDefaultHandler(p, [](void* d, const XML_Char*, int) {
        add_event(static_cast<markup_reader*>(d), raw_event(static_cast<markup_reader*>(d)));
    });
    XML_SetElementHandler(
        p,
        [](void* d, const XML_Char*, const XML_Char** atts) {
            markup_reader* m = static_cast<markup_reader*>(d);
            bool greek = m->greek.back();
            for (int k = 0; atts[k] != nullptr; k += 2) {
                if (strcmp(atts[k], "lang") == 0) {
                    greek = strcmp(atts[k + 1], "greek") == 0;
                }
            }
            m->greek.push_back(greek);
            std::string tag = raw_event(m);
            size_t at = tag.find(" key=\"");
            if (at != std::string::npos) {
                tag.erase(at + 6, tag.find('"', at + 6) - (at + 6));
            }
            add_event(m, tag);
        },
        [](void* d, const XML_Char*) {
            markup_reader* m = static_cast<markup_reader*>(d);
            m->greek.pop_back();
            add_event(m, raw_event(m));
        });
    XML_SetCharacterDataHandler(p, [](void* d, const XML_Char*, int) {
        markup_reader* m = static_cast<markup_reader*>(d);
        add_event(m, m->greek.back() ? "" : raw_event(m));
    });
    XML_SetCdataSectionHandler(
        p, [](void* d) { add_event(static_cast<markup_reader*>(d), "<![CDATA["); },
        [](void* d) { add_event(static_cast<markup_reader*>(d), "]]>"); });
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
    EXPECT_TRUE(ok) << XML_ErrorString(XML_GetErrorCode(p)) << " at line "
                    << XML_GetCurrentLineNumber(p);
    XML_ParserFree(p);
    return reader.events;
}

// One stretch of a document as fix_xml hands it over, and what the fix made of it.
struct fixed_stretch {
    std::string in, read, out;
    std::vector<fix_rewrite> fixes;  // from read to out
};

// fix_xml on the document with the settings: the output, the stretches, the findings left.
std::string fix_document(const std::string& doc, const fix_settings& s,
                         std::vector<fixed_stretch>* stretches,
                         std::vector<tessarix::finding>* left) {
    xml_options options;
    default_greek_langs(&options);
    options.attributes = {"key"};
    FILE* in = fmemopen(const_cast<char*>(doc.data()), doc.size(), "r");
    char* buf = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    std::string error;
    auto fixer = [&](std::string_view text, std::string* fixed,
                     std::vector<tessarix::rewrite>* rewrites,
                     const std::function<void(const tessarix::finding_view&)>& hand_on) {
        struct pass_on final : lint_output {
            const std::function<void(const tessarix::finding_view&)>* to;
            void finding(const lint_finding_view& f) override {
                (*to)({f.line, f.column, f.check, f.message, f.text});
            }
        } found;
        found.to = &hand_on;
        fixed_stretch st;
        st.in = text;
        std::vector<fix_rewrite> made;
        fix_report report;
        report.remaining = &found;
        report.rewrites = &made;
        report.read = &st.read;
        report.fixes = &st.fixes;
        fix_text(text.data(), text.size(), s, &st.out, report);
        *fixed += st.out;
        for (const fix_rewrite& w : made) {
            rewrites->push_back({w.in_at, w.in_len, w.out_at, w.out_len, w.kind});
        }
        stretches->push_back(std::move(st));
    };
    bool ok = fix_xml(
        in, out, options, "doc.xml", 1 + doc.size() % 4096, fixer,
        [&](const tessarix::finding_view& f) {
            left->push_back({f.line, f.column, std::string(f.check), std::string(f.message),
                             std::string(f.text)});
        },
        &error);
    EXPECT_TRUE(ok) << error;
    fclose(out);
    fclose(in);
    std::string fixed(buf, size);
    free(buf);
    return fixed;
}

// What fix_xml reads as the stretches of the document, and the findings of lint_xml on it.
std::vector<std::string> stretches_of(const std::string& doc,
                                      std::vector<tessarix::finding>* found) {
    xml_options options;
    default_greek_langs(&options);
    options.attributes = {"key"};
    std::vector<std::string> texts;
    std::string error;
    auto keep = [&](const tessarix::finding_view& f) {
        found->push_back(
            {f.line, f.column, std::string(f.check), std::string(f.message), std::string(f.text)});
    };
    FILE* in = fmemopen(const_cast<char*>(doc.data()), doc.size(), "r");
    EXPECT_TRUE(fix_xml(
        in, nullptr, options, "doc.xml", XML_BLOCK_SIZE,
        [&](std::string_view text, std::string*, std::vector<tessarix::rewrite>*,
            const std::function<void(const tessarix::finding_view&)>&) {
            texts.emplace_back(text);
        },
        keep, &error))
        << error;
    rewind(in);
    EXPECT_TRUE(lint_xml(in, options, "doc.xml", XML_BLOCK_SIZE, keep, &error)) << error;
    fclose(in);
    return texts;
}

// The promise inside a document: its markup as it was, byte for byte; each stretch of Beta
// Code read from the output as the fix wrote it, converted at every place not rewritten as
// before, and with only the findings left.
void expect_promise_in_xml(const std::string& doc, const fix_settings& s) {
    std::vector<fixed_stretch> stretches;
    std::vector<tessarix::finding> left, again;
    std::string out = fix_document(doc, s, &stretches, &left);
    ASSERT_EQ(markup_of(out), markup_of(doc));
    std::vector<std::string> read_back = stretches_of(out, &again);
    size_t k = 0;  // in read_back, which has no stretch fixed into nothing
    for (size_t i = 0; i < stretches.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "stretch " << i << ": \"" << stretches[i].in << "\"");
        if (stretches[i].out != "\n") {
            ASSERT_LT(k, read_back.size());
            ASSERT_EQ(read_back[k++], stretches[i].out);
        }
        expect_same_outside(stretches[i].read, stretches[i].out, stretches[i].fixes);
    }
    ASSERT_EQ(k, read_back.size());
    ASSERT_EQ(checks_of(again), checks_of(left));
    for (size_t i = 0; i < again.size(); ++i) {
        ASSERT_EQ(again[i].text, left[i].text) << i;
    }
}

TEST(fix, the_promise_holds_inside_xml_documents) {
    std::mt19937 random(20270101);  // the same documents every run
#ifdef TESSARIX_SANITIZED
    constexpr int DOCUMENTS = 300;
#else
    constexpr int DOCUMENTS = 1500;
#endif
    for (int i = 0; i < DOCUMENTS; ++i) {
        std::string doc = random_tei(random);
        fix_settings s;
        s.dialect = i % 3 == 0 ? DIALECT_NONE : i % 3 == 1 ? DIALECT_PERSEUS : DIALECT_TLG;
        s.breve = i % 4 == 0;
        SCOPED_TRACE(testing::Message() << "dialect " << s.dialect << ":\n" << doc);
        expect_promise_in_xml(doc, s);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// The LSJ slices, where they are at hand, as tessarix-xml converts them with --attribute key,
// in tessarix's Beta Code and as Perseus.
TEST(fix, the_promise_holds_inside_the_lsj) {
    const char* dir = getenv("TESSARIX_CORPUS");
    if (dir == nullptr || access(dir, R_OK) != 0) {
        GTEST_SKIP() << "no corpus (TESSARIX_CORPUS)";
    }
    int documents = 0;
    for (const std::filesystem::directory_entry& e :
         std::filesystem::directory_iterator(std::string(dir) + "/lsj")) {
        SCOPED_TRACE(e.path().string());
        std::string doc = read_whole(e.path().string());
        for (int d : {DIALECT_NONE, int{DIALECT_PERSEUS}}) {
            fix_settings s;
            s.dialect = d;
            expect_promise_in_xml(doc, s);
        }
        documents += e.path().string().ends_with(".xml");
    }
    EXPECT_GE(documents, 10);
}

// A line of a million parentheses typed as text: each check looks at the line once, not
// once for each of them, and --fix rewrites them all; and a span of many lines, each with an
// escape past U+10FFFF and a byte that is not UTF-8, whose findings come in order as they are
// found. A reading quadratic in their length would take minutes (see the test's TIMEOUT).
TEST(fix, long_runs_of_findings_take_linear_time) {
    std::string span = "{";
    for (int i = 0; i < 200000; ++i) {
        span += "\\u110000 \xFF\n";
    }
    span += "}";
    struct count final : lint_output {
        size_t n = 0;
        void finding(const lint_finding_view&) override { ++n; }
    } in_span;
    lint_stream(span.data(), span.size(), &in_span);
    EXPECT_EQ(in_span.n, 400000u);

    constexpr size_t N = 500000;
    const std::string line = std::string(N, '(') + std::string(N, ')') + "\n";
    count found;
    lint_stream(line.data(), line.size(), &found);
    EXPECT_EQ(found.n, 2 * N);
    std::string out;
    fix_report none;
    fix_text(line.data(), line.size(), fix_settings(), &out, none);
    EXPECT_EQ(out.size(), 3 * line.size() - 2);
    EXPECT_EQ(out.substr(0, 6), "{(}{(}");
    EXPECT_EQ(out.substr(out.size() - 4), "{)}\n");
}

}  // namespace
