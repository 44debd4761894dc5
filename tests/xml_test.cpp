// Tests of tessarix-xml: the converter in memory, fed in blocks of every size that can split
// a token, and the built program with its options, files and messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"
#include "xml_convert.h"

// One document and what the converter must make of it. Each case runs through convert_in_memory at
// five block sizes, and the output, or the message when fails is set, must be the same at each.
// Where again is set, want is then fed back in as input and must come out unchanged. The options
// are built from attributes and langs, so no command line is involved.
struct xml_case {
    const char* name;
    // These are converted whatever the language of the element: with key and BETA named under a
    // root marked en, key="a)/aatos" becomes ἄαατος while n="lo/gos" on the same element stays as
    // typed.
    std::vector<std::string> attributes;  // --attribute names
    // A value here takes the place of the default set instead of adding to it: with "la", an
    // element marked greek keeps its Beta Code and one marked LA is converted.
    const char* langs;                    // --lang values, or nullptr for the default
    std::string in;
    // A message reads name:line:column: reason, with columns counted in characters. In the second
    // line αβ</b> the two letters fill columns 1 and 2, though they are four bytes, so the name in
    // the end tag is reported at 2:5.
    std::string want;  // the whole output, or the message when it fails
    bool fails;
    // False where a second run would take the output for Beta Code: "&amp;Latin" gives "Latin",
    // and since each stretch starts in Greek mode, the next run would turn those letters into
    // Greek. False for refused input too, whose want is a message and no document.
    bool again;  // converting the output changes nothing
};

// Input with no Greek element and no named attribute: every byte comes out as it was.
const std::string UNTOUCHED =
    "\xEF\xBB\xBF<?xml version='1.0' encoding=\"Utf-8\" standalone='no'?>\r\n"
    "<!DOCTYPE TEI SYSTEM \"tei.dtd\" [\r\n  <!ENTITY % ext SYSTEM \"ext.ent\"> %ext;\r\n"
    "  <!ENTITY me \"lo/gos\"> <!ATTLIST p n CDATA '1'>\r\n]>\r\n"
    "<!-- lo/gos --><?pi lo/gos?>\r\n"
    "<TEI  a = 'x&amp;y' b=\"&#x3b1;&me;\"\r\n\tlang=\"en\"><p>lo/gos &amp; &#97;&#x3B1; &me;"
    " &mdash; <![CDATA[ lo/gos <&> ]]></p><q/><q></q></TEI >\r\n<!-- end -->\r\n";

// clang-format off
const xml_case xml_cases[] = {
    {"no Greek: byte-identical", {}, nullptr, UNTOUCHED, UNTOUCHED, false, true},
    {"no Greek, attribute named but absent", {"key"}, nullptr, UNTOUCHED, UNTOUCHED, false, true},

    // Languages: xml:lang or lang, inherited by children.
    {"lang=greek", {}, nullptr,
     "<a lang=\"greek\">qeo/s</a>", "<a lang=\"greek\">θεός</a>", false, true},
    {"inherited through two levels", {}, nullptr,
     "<a xml:lang=\"grc\"><b><c>qeo/s</c> qeo/s</b></a>",
     "<a xml:lang=\"grc\"><b><c>θεός</c> θεός</b></a>", false, true},
    {"grc-... tags, any case", {}, nullptr,
     "<r><a xml:lang=\"GRC-x-beta\">qeo/s</a><b xml:lang=\"grc-\">qeo/s</b>"
     "<c lang=\"grcx\">qeo/s</c><d lang=\"Greek\">qeo/s</d></r>",
     "<r><a xml:lang=\"GRC-x-beta\">θεός</a><b xml:lang=\"grc-\">qeo/s</b>"
     "<c lang=\"grcx\">qeo/s</c><d lang=\"Greek\">θεός</d></r>", false, true},
    {"non-Greek child inside Greek", {}, nullptr,
     "<a lang=\"greek\">lo/gos <b lang=\"en\">logos <c>logos</c></b> lo/gos</a>",
     "<a lang=\"greek\">λόγος <b lang=\"en\">logos <c>logos</c></b> λόγος</a>", false, true},
    {"Greek again inside a non-Greek child", {}, nullptr,
     "<a lang=\"greek\"><b lang=\"en\">and <c lang=\"greek\">a)nh/r</c> man</b></a>",
     "<a lang=\"greek\"><b lang=\"en\">and <c lang=\"greek\">ἀνήρ</c> man</b></a>", false, true},
    {"xml:lang wins over lang", {}, nullptr,
     "<r><a lang=\"en\" xml:lang=\"greek\">qeo/s</a><b xml:lang=\"en\" lang=\"greek\">qeo/s</b></r>",
     "<r><a lang=\"en\" xml:lang=\"greek\">θεός</a><b xml:lang=\"en\" lang=\"greek\">qeo/s</b></r>",
     false, true},
    {"empty xml:lang is no language", {}, nullptr,
     "<a lang=\"greek\"><b xml:lang=\"\">qeo/s</b></a>",
     "<a lang=\"greek\"><b xml:lang=\"\">qeo/s</b></a>", false, true},
    {"language defaulted by the internal subset", {}, nullptr,
     "<!DOCTYPE a [<!ATTLIST g lang CDATA 'greek'>]><a><g>qeo/s</g></a>",
     "<!DOCTYPE a [<!ATTLIST g lang CDATA 'greek'>]><a><g>θεός</g></a>", false, true},
    {"--lang replaces the default", {}, "la",
     "<r><a lang=\"greek\">lo/gos</a><b lang=\"LA\">lo/gos</b></r>",
     "<r><a lang=\"greek\">lo/gos</a><b lang=\"LA\">λόγος</b></r>", false, true},

    // Each stretch is converted on its own, its end a word end.
    {"final sigma at the end of an element", {}, nullptr,
     "<orth lang=\"greek\">lo/gos</orth>", "<orth lang=\"greek\">λόγος</orth>", false, true},
    {"final sigma before a child", {}, nullptr,
     "<a lang=\"greek\">lo/gos<b/>s</a>", "<a lang=\"greek\">λόγος<b/>ς</a>", false, true},
    {"comments and PIs copied, and split stretches", {}, nullptr,
     "<a lang=\"greek\">lo/gos<!-- lo/gos -->lo/gos<?pi lo/gos?>s</a>",
     "<a lang=\"greek\">λόγος<!-- lo/gos -->λόγος<?pi lo/gos?>ς</a>", false, true},
    {"each stretch starts in Greek mode", {}, nullptr,
     "<a lang=\"greek\">&amp;Latin<b/>Greek</a>", "<a lang=\"greek\">Latin<b/>γρεεκ</a>",
     false, false},

    // References: decoded inside Greek, kept as written outside it.
    {"&amp; is the Beta Code &", {}, nullptr,
     "<a lang=\"greek\">lo/gos &amp;Latin$ kai\\</a>", "<a lang=\"greek\">λόγος Latin καὶ</a>",
     false, false},
    {"&lt; &gt; and character references decoded", {}, nullptr,
     "<a lang=\"greek\">&lt;*&gt; &#x61;&#98;</a>", "<a lang=\"greek\">‹*› αβ</a>", false, true},
    {"escaped again where XML needs it", {}, nullptr,
     "<a lang=\"greek\">a{&lt;&amp;]]&gt;>}</a>", "<a lang=\"greek\">α&lt;&amp;]]&gt;></a>",
     false, false},
    {"a referenced CR stays a reference", {}, nullptr,
     "<a lang=\"greek\">lo/gos&#13;s</a>", "<a lang=\"greek\">λόγος&#13;ς</a>", false, true},
    {"a referenced LF after a CR that ends a line stays a reference", {}, nullptr,
     "<a lang=\"greek\">a)\r&#10;b\r\n&#10;s</a>", "<a lang=\"greek\">ἀ\r&#10;β\r\n\nς</a>",
     false, false},
    {"CRLF kept inside Greek", {}, nullptr,
     "<a lang=\"greek\">lo/gos\r\nkai\\\r\n</a>", "<a lang=\"greek\">λόγος\r\nκαὶ\r\n</a>",
     false, true},
    {"internal entity kept, splits the stretch", {}, nullptr,
     "<!DOCTYPE a [<!ENTITY b \"lo/gos\">]><a lang=\"greek\">s&b;s</a>",
     "<!DOCTYPE a [<!ENTITY b \"lo/gos\">]><a lang=\"greek\">ς&b;ς</a>", false, true},
    {"undeclared entity of an external DTD kept", {}, nullptr,
     "<!DOCTYPE a SYSTEM \"a.dtd\"><a lang=\"greek\">a&mdash;b</a>",
     "<!DOCTYPE a SYSTEM \"a.dtd\"><a lang=\"greek\">α&mdash;β</a>", false, true},

    // CDATA sections inside Greek: content converted, markers kept.
    {"CDATA content converted", {}, nullptr,
     "<a lang=\"greek\">s<![CDATA[lo/gos <b>&amp;]]>s</a>",
     "<a lang=\"greek\">ς<![CDATA[λόγος ‹β›amp;]]>ς</a>", false, false},
    {"a converted ]]> splits the section", {}, nullptr,
     "<a lang=\"greek\"><![CDATA[{]]}{>}]]></a>",
     "<a lang=\"greek\"><![CDATA[]]]]><![CDATA[>]]></a>", false, false},

    // Attributes: named ones on every element, whatever its language.
    {"named attributes converted, others kept", {"key", "BETA"}, nullptr,
     "<r lang=\"en\"><e key=\"a)/aatos\" n=\"lo/gos\"/><greek BETA='*)AARW/N' unicode=\"x\"/></r>",
     "<r lang=\"en\"><e key=\"ἄαατος\" n=\"lo/gos\"/><greek BETA='Ἀαρών' unicode=\"x\"/></r>",
     false, true},
    {"attribute on a Greek element, text converted too", {"key"}, nullptr,
     "<e lang=\"greek\" key=\"qeo/s\">qeo/s</e>",
     "<e lang=\"greek\" key=\"θεός\">θεός</e>", false, true},
    {"attribute text not converted without --attribute", {}, nullptr,
     "<e key=\"qeo/s\" lang=\"greek\">qeo/s</e>",
     "<e key=\"qeo/s\" lang=\"greek\">θεός</e>", false, true},
    {"the quote of the value escaped", {"key", "k"}, nullptr,
     "<e key=\"{&quot;}a\" k='{&apos;\"}a'/>", "<e key=\"&quot;α\" k='&apos;\"α'/>", false, false},
    {"references decoded, white space kept as the parser reads it", {"key", "k"}, nullptr,
     "<e key=\"a&#10;b&amp;c\" k=\"a\r\nb\"/>", "<e key=\"α&#10;βc\" k=\"α β\"/>", false, false},
    {"entity in a value kept as written", {"key"}, nullptr,
     "<!DOCTYPE e [<!ENTITY k \"lo/gos\">]><e key=\"&k;\"/>",
     "<!DOCTYPE e [<!ENTITY k \"lo/gos\">]><e key=\"&k;\"/>", false, true},
    {"internal entity kept, splits a value", {"key"}, nullptr,
     "<!DOCTYPE e [<!ENTITY dash \"-\">]><e key=\"a&dash;b\"/>",
     "<!DOCTYPE e [<!ENTITY dash \"-\">]><e key=\"α&dash;β\"/>", false, true},
    {"undeclared entity of an external DTD kept in a value", {"key"}, nullptr,
     "<!DOCTYPE e SYSTEM \"e.dtd\"><e key=\"lo/gos&mdash;a\"/>",
     "<!DOCTYPE e SYSTEM \"e.dtd\"><e key=\"λόγος&mdash;α\"/>", false, true},
    {"unchanged value keeps its references", {"key"}, nullptr,
     "<e key=\"&#x3b1;\"/>", "<e key=\"&#x3b1;\"/>", false, true},

    // Greek already converted is not touched.
    {"already converted", {"key"}, nullptr,
     "<a lang=\"greek\" key=\"λόγος\">λόγος &#x3b1; καὶ</a>",
     "<a lang=\"greek\" key=\"λόγος\">λόγος &#x3b1; καὶ</a>", false, true},
    {"partly converted", {}, nullptr,
     "<a lang=\"greek\">λόγος kai\\</a>", "<a lang=\"greek\">λόγος καὶ</a>", false, true},
    {"references kept as written up to the first change", {}, nullptr,
     "<a lang=\"greek\">&#x3b1;&#946; lo/gos &#x3b1;</a>",
     "<a lang=\"greek\">&#x3b1;&#946; λόγος α</a>", false, true},

    // Refused input: the input's name, line and column (characters, from 1), the reason.
    {"mismatched tag, columns in characters", {}, nullptr,
     "<a lang=\"greek\">\nαβ</b></a>", "doc.xml:2:5: mismatched tag", true, false},
    {"unclosed element", {}, nullptr,
     "<a lang=\"greek\">lo/gos", "doc.xml:1:23: no element found", true, false},
    {"undefined entity without a DTD", {}, nullptr,
     "<a>\n &mdash;</a>", "doc.xml:2:2: undefined entity", true, false},
    {"no element", {}, nullptr, "<!-- x -->", "doc.xml:1:11: no element found", true, false},
    {"declared Latin-1", {}, nullptr,
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
     "doc.xml:1:1: encoding \"ISO-8859-1\" is not supported: only UTF-8 and US-ASCII are read",
     true, false},
    {"US-ASCII: the Greek as character references", {"key"}, nullptr,
     "<?xml version='1.0' encoding='us-ascii'?>\n"
     "<a lang=\"greek\" key=\"a)/\">qeo/s <![CDATA[a b]]></a>",
     "<?xml version='1.0' encoding='us-ascii'?>\n"
     "<a lang=\"greek\" key=\"&#x1F04;\">&#x3B8;&#x3B5;&#x3CC;&#x3C2; "
     "<![CDATA[]]>&#x3B1;<![CDATA[ ]]>&#x3B2;<![CDATA[]]></a>", false, true},
    {"UTF-16 byte order mark", {}, nullptr,
     std::string("\xFF\xFE<\0a\0/\0>\0", 10),
     "doc.xml:1:1: encoding UTF-16 is not supported: only UTF-8 and US-ASCII are read",
     true, false},
    {"UTF-16 without a byte order mark", {}, nullptr,
     std::string("<\0a\0/\0>\0", 8),
     "doc.xml:1:1: encoding UTF-16 is not supported: only UTF-8 and US-ASCII are read",
     true, false},
    {"UTF-16, big-endian, without a byte order mark", {}, nullptr,
     std::string("\0<\0a\0/\0>", 8),
     "doc.xml:1:1: encoding UTF-16 is not supported: only UTF-8 and US-ASCII are read",
     true, false},

    // What XML cannot hold is refused, at the place of the text it comes from.
    {"U+0001 for a letter that Coptic lacks", {}, nullptr,
     "<a lang=\"greek\">$50b</a>",
     "doc.xml:1:17: the Beta Code here converts to U+0001, which XML 1.0 cannot hold", true, false},
    {"its column in characters, as the parser's", {}, nullptr,
     "<a n=\"αβ\" lang=\"greek\">$50b</a>",
     "doc.xml:1:24: the Beta Code here converts to U+0001, which XML 1.0 cannot hold", true, false},
    {"NUL from an escape", {}, nullptr,
     "<r>\n<a lang=\"greek\">x {\\u0000}</a></r>",
     "doc.xml:2:17: the Beta Code here converts to U+0000, which XML 1.0 cannot hold", true, false},
    {"a surrogate in a value", {"key"}, nullptr,
     "<r>\n  <e key=\"{\\ud800}\"/></r>",
     "doc.xml:2:11: the Beta Code here converts to U+D800, which XML 1.0 cannot hold", true, false},
    {"each surrogate by its own value", {}, nullptr,
     "<a lang=\"greek\">{&lt;01} {\\uda00}</a>",
     "doc.xml:1:17: the Beta Code here converts to U+DA00, which XML 1.0 cannot hold", true, false},
    {"the last surrogate, after text that converts", {"n"}, nullptr,
     "<a n=\"a)/ {\\udfff}\"/>",
     "doc.xml:1:7: the Beta Code here converts to U+DFFF, which XML 1.0 cannot hold", true, false},
    {"U+FFFE in CDATA", {}, nullptr,
     "<a lang=\"greek\"><![CDATA[{\\ufffe}]]></a>",
     "doc.xml:1:26: the Beta Code here converts to U+FFFE, which XML 1.0 cannot hold", true, false},
    {"US-ASCII CDATA closed once for a run of references, whatever the blocks", {}, nullptr,
     "<?xml version='1.0' encoding='US-ASCII'?><a lang=\"greek\"><![CDATA[a)/ndra, *)ale/candros]]></a>",
     "<?xml version='1.0' encoding='US-ASCII'?><a lang=\"greek\"><![CDATA[]]>&#x1F04;&#x3BD;&#x3B4;"
     "&#x3C1;&#x3B1;<![CDATA[, ]]>&#x1F08;&#x3BB;&#x3AD;&#x3BE;&#x3B1;&#x3BD;&#x3B4;&#x3C1;&#x3BF;"
     "&#x3C2;<![CDATA[]]></a>", false, false},
    {"U+FFFF not written as a reference either", {}, nullptr,
     "<?xml version='1.0' encoding='US-ASCII'?><a lang=\"greek\">a{\\uffff}</a>",
     "doc.xml:1:58: the Beta Code here converts to U+FFFF, which XML 1.0 cannot hold", true, false},
    {"tab, line ends and the last plane are XML", {}, nullptr,
     "<a lang=\"greek\">{\\u9\\ua\\ud\\u10fffd}</a>",
     "<a lang=\"greek\">\t\n\r\xF4\x8F\xBF\xBD</a>", false, false},
};
// clang-format on

struct run_output {
    bool ok;
    // Filled on failure as well, but the tests then compare error and leave this alone.
    std::string out;
    std::string error;
};

static run_output convert_in_memory(const xml_case& c, const std::string& in, size_t block,
                                    const char* set_lang = "") {
    xml_options options;
    options.set_lang = set_lang;
    default_greek_langs(&options);
    if (c.langs != nullptr) {
        options.greek_langs.clear();
        add_greek_langs(&options, c.langs);
    }
    options.attributes = c.attributes;
    FILE* input = fmemopen(const_cast<char*>(in.data()), in.size(), "r");
    char* buf = nullptr;
    size_t size = 0;
    FILE* output = open_memstream(&buf, &size);
    run_output r;
    r.ok = convert_xml(input, output, options, "doc.xml", block, &r.error);
    fclose(output);
    fclose(input);
    r.out.assign(buf, size);
    free(buf);
    return r;
}

// Blocks of one byte split every token; 3 and 7 split them at other places.
constexpr size_t block_sizes[] = {1, 2, 3, 7, XML_BLOCK_SIZE};

// The result may not depend on where the input is cut. At one byte a block, tags, references and
// the two-byte Greek letters are all split, and both the output and the line and column of a
// message must still match want.
TEST(xml_convert, documents_in_blocks_of_every_size) {
    for (const xml_case& c : xml_cases) {
        for (size_t block : block_sizes) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            run_output r = convert_in_memory(c, c.in, block);
            EXPECT_EQ(r.ok, !c.fails);
            // Only the side that the case describes is compared, so whatever was written before a
            // failure is not checked.
            EXPECT_EQ(c.fails ? r.error : r.out, c.want);
        }
    }
}

// Checks that finished output is a fixed point: Greek letters, kept references and markup go
// through a second run unchanged, so a document can be converted again after only part of it was
// edited.
TEST(xml_convert, converting_the_output_again_changes_nothing) {
    for (const xml_case& c : xml_cases) {
        if (!c.again) {
            continue;  // Latin passages or refused input: the first run is what counts
        }
        SCOPED_TRACE(c.name);
        // The expected text serves as the input here, not the output of a first run, so a failure
        // of this test does not depend on the first conversion.
        run_output r = convert_in_memory(c, c.want, XML_BLOCK_SIZE);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out, c.want);
    }
}

// The stretch is 20000 words of 7 bytes, about 35 blocks of 4096. As 4096 is 585 * 7 + 1, each
// block boundary falls one byte further into a word than the one before, so the cuts reach every
// place in it, also between the s and the space that makes it a final sigma.
TEST(xml_convert, a_long_stretch_across_many_blocks) {
    std::string words;
    std::string want;
    for (int i = 0; i < 20000; i++) {
        words += "lo/gos ";
        want += "λόγος ";
    }
    xml_case c = {"long", {}, nullptr, "<a lang=\"greek\">" + words + "</a>\n",
                  "<a lang=\"greek\">" + want + "</a>\n", false, true};
    run_output r = convert_in_memory(c, c.in, 4096);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, c.want);
}

// --set-lang: the value that selected an element for conversion is rewritten, and nothing else.
struct set_lang_case {
    const char* name;
    const char* langs;     // --lang values, or nullptr for the default
    const char* set_lang;  // --set-lang
    std::string in;
    std::string want;
};

// clang-format off
const set_lang_case set_lang_cases[] = {
    {"lang=greek to grc", nullptr, "grc",
     "<a lang=\"greek\">lo/gos<b>kai\\</b><c lang=\"en\">and</c></a>",
     "<a lang=\"grc\">λόγος<b>καὶ</b><c lang=\"en\">and</c></a>"},
    {"quote and spacing kept", nullptr, "grc",
     "<a  xml:lang = 'greek'\n>lo/gos</a>", "<a  xml:lang = 'grc'\n>λόγος</a>"},
    {"a child's own value too", nullptr, "grc",
     "<a lang=\"greek\"><b lang=\"Greek\">qeo/s</b></a>",
     "<a lang=\"grc\"><b lang=\"grc\">θεός</b></a>"},
    {"only the value that selected", nullptr, "grc",
     "<r><a lang=\"greek\" xml:lang=\"grc-x-beta\">qeo/s</a><b lang=\"greek\" xml:lang=\"en\">x</b></r>",
     "<r><a lang=\"greek\" xml:lang=\"grc\">θεός</a><b lang=\"greek\" xml:lang=\"en\">x</b></r>"},
    {"references in the old value", nullptr, "grc",
     "<a lang=\"gr&#101;ek\">qeo/s</a>", "<a lang=\"grc\">θεός</a>"},
    {"escaped for its quote", nullptr, "a\"b'&",
     "<a lang=\"greek\">qeo/s<b lang='greek'/></a>",
     "<a lang=\"a&quot;b'&amp;\">θεός<b lang='a\"b&apos;&amp;'/></a>"},
    {"US-ASCII: references", nullptr, "grč",
     "<?xml version='1.0' encoding='US-ASCII'?><a lang=\"greek\"/>",
     "<?xml version='1.0' encoding='US-ASCII'?><a lang=\"gr&#x10D;\"/>"},
    {"a defaulted value is not in the tag", nullptr, "grc",
     "<!DOCTYPE a [<!ATTLIST g lang CDATA 'greek'>]><a><g>qeo/s</g></a>",
     "<!DOCTYPE a [<!ATTLIST g lang CDATA 'greek'>]><a><g>θεός</g></a>"},
    {"with --lang", "la,x-beta", "grc",
     "<r><a lang=\"greek\">x</a><b lang=\"x-beta\">qeo/s</b></r>",
     "<r><a lang=\"greek\">x</a><b lang=\"grc\">θεός</b></r>"},
};
// clang-format on

TEST(xml_convert, set_lang_rewrites_the_selecting_value) {
    for (const set_lang_case& c : set_lang_cases) {
        for (size_t block : block_sizes) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            xml_case row = {c.name, {}, c.langs, c.in, c.want, false, false};
            run_output r = convert_in_memory(row, c.in, block, c.set_lang);
            EXPECT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.out, c.want);
        }
    }
}

// tessarix-lint --xml: the findings on the Beta Code that is converted, at their places in the
// document ("LINE:COLUMN check"), the stretches checked as they are converted.
struct lint_xml_case {
    const char* name;
    std::vector<std::string> attributes;
    std::string in;
    std::vector<std::string> want;
};

// clang-format off
const lint_xml_case lint_xml_cases[] = {
    {"markup and other languages are not Beta Code", {},
     "<r n=\"e=\"><!-- e= --><a lang=\"en\">e= <b>e=</b></a>e=</r>", {}},
    {"nested language changes", {},
     "<a lang=\"greek\">e= <b lang=\"en\">e= <c lang=\"greek\">\n  ke=</c></b> e=</a>",
     {"1:18 stray-mark", "2:5 stray-mark", "2:16 stray-mark"}},
    {"each stretch's end is a word end", {},
     "<a lang=\"greek\">lo/gos<b/>lo/gos</a>", {}},
    {"each stretch is a whole input", {},
     "<a lang=\"greek\">{a<b/>b}</a>", {"1:17 unclosed-span"}},
    {"references and entities", {},
     "<!DOCTYPE a [<!ENTITY x \"e=\">]>\n<a lang=\"greek\">&#x3b1;&amp;&amp;$ e=&x; a&lt;e=</a>",
     {"2:17 non-ascii", "2:37 stray-mark", "2:48 stray-mark"}},
    {"CDATA", {},
     "<a lang=\"greek\"><![CDATA[\r\n e=]]>e=</a>", {"2:3 stray-mark", "2:8 stray-mark"}},
    {"attributes, across lines", {"key"},
     "<e n=\"e=\"\n   key=\"a\n e=\" lang=\"en\">e=</e>", {"3:3 stray-mark"}},
    {"a value split by an entity", {"key"},
     "<!DOCTYPE e [<!ENTITY x \"-\">]><e key=\"{a&x;e=\"/>",
     {"1:39 unclosed-span", "1:45 stray-mark"}},
    {"a capital's marks", {},
     "<head lang=\"greek\">*a)/</head>", {"1:22 mark-after-capital"}},
    {"columns in bytes, as tessarix-lint counts", {},
     "<a n=\"αβ\" lang=\"greek\">e=</a>", {"1:27 stray-mark"}},
};
// clang-format on

TEST(xml_lint, findings_at_their_places_in_the_document) {
    for (const lint_xml_case& c : lint_xml_cases) {
        for (size_t block : block_sizes) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            xml_options options;
            default_greek_langs(&options);
            options.attributes = c.attributes;
            FILE* input = fmemopen(const_cast<char*>(c.in.data()), c.in.size(), "r");
            std::vector<std::string> got;
            std::string error;
            bool ok = lint_xml(
                input, options, "doc.xml", block,
                [&](const tessarix::finding_view& f) {
                    got.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " +
                                  std::string(f.check));
                },
                &error);
            fclose(input);
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(xml_lint, refuses_what_convert_refuses) {
    const std::string in = "<a lang=\"greek\">e=\n</b>";
    FILE* input = fmemopen(const_cast<char*>(in.data()), in.size(), "r");
    std::vector<int> lines;
    std::string error;
    bool ok = lint_xml(
        input, xml_options{{"greek"}, {}, ""}, "doc.xml", XML_BLOCK_SIZE,
        [&](const tessarix::finding_view& f) { lines.push_back(f.line); }, &error);
    fclose(input);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "doc.xml:2:3: mismatched tag");
}

// tessarix-lint --fix --xml: each stretch's rewrites written back in their place, the rest as
// it stands. A fix that rewrites each "X" of the Beta Code into `to` shows what each place
// makes of what a rewrite writes; tessarix::fix (with `to` null) shows the stretches and
// their findings left ("LINE:COLUMN check").
struct fix_xml_case {
    const char* name;
    std::vector<std::string> attributes;
    const char* to;
    std::string in;
    std::string want;  // the whole output, or the message when it fails
    std::vector<std::string> left;
};

// clang-format off
const fix_xml_case fix_xml_cases[] = {
    {"< and & in text as references", {}, "<&>",
     "<a lang=\"greek\">aXb</a>", "<a lang=\"greek\">a&lt;&amp;>b</a>", {}},
    {"a > after ]] in text", {}, ">",
     "<a lang=\"greek\">]]X</a>", "<a lang=\"greek\">]]&gt;</a>", {}},
    {"]] before a > as written", {}, "]]",
     "<a lang=\"greek\">X></a>", "<a lang=\"greek\">]]&gt;</a>", {}},
    {"] before ]> as written", {}, "]",
     "<a lang=\"greek\">X]>a</a>", "<a lang=\"greek\">]]&gt;a</a>", {}},
    {"CDATA: < and & as they are, ]]> split", {}, "]]",
     "<a lang=\"greek\"><![CDATA[<&X>]]></a>", "<a lang=\"greek\"><![CDATA[<&]]]]><![CDATA[>]]></a>", {}},
    {"a value in double quotes", {"key"}, "\"'\t\n<&",
     "<e key=\"aX\" n=\"X\"/>", "<e key=\"a&quot;'&#9;&#10;&lt;&amp;\" n=\"X\"/>", {}},
    {"a value in single quotes", {"key"}, "\"'",
     "<e key='X'/>", "<e key='\"&apos;'/>", {}},
    {"references beside a rewrite as written", {"key"}, "Y",
     "<a lang=\"greek\" key=\"&#x3b1;X&amp;\">&#x3b1;X&amp;&lt;</a>",
     "<a lang=\"greek\" key=\"&#x3b1;Y&amp;\">&#x3b1;Y&amp;&lt;</a>", {}},
    {"entities kept, between stretches", {"key"}, "Y",
     "<!DOCTYPE a [<!ENTITY x \"X\">]><a lang=\"greek\" key=\"X&x;X\">X&x;X</a>",
     "<!DOCTYPE a [<!ENTITY x \"X\">]><a lang=\"greek\" key=\"Y&x;Y\">Y&x;Y</a>", {}},
    {"line ends as written", {"key"}, "Y",
     "<a lang=\"greek\" key=\"X\r\nX\">X\r\nX</a>", "<a lang=\"greek\" key=\"Y\r\nY\">Y\r\nY</a>", {}},
    {"a rewrite into nothing", {}, "",
     "<a lang=\"greek\">aXb<b/>X</a>", "<a lang=\"greek\">ab<b/></a>", {}},
    {"US-ASCII: what is not ASCII as references", {}, "\xCE\xB1",
     "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a lang=\"greek\">X<![CDATA[X]]></a>",
     "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a lang=\"greek\">&#x3B1;<![CDATA[]]>&#x3B1;<![CDATA[]]></a>", {}},

    {"nested language changes", {}, nullptr,
     "<a lang=\"greek\">di' <b lang=\"en\">di' <c lang=\"greek\">*a)/ndra e=</c></b> di'</a>",
     "<a lang=\"greek\">di{\\u02BC} <b lang=\"en\">di' <c lang=\"greek\">*)/andra e=</c></b> di{\\u02BC}</a>",
     {"1:64 stray-mark"}},
    {"attributes, named and not", {"key"}, nullptr,
     "<e key=\"*a)/ndra\" n=\"*a)/\">\n<b key='(see)'/></e>",
     "<e key=\"*)/andra\" n=\"*a)/\">\n<b key='{(}see)'/></e>", {}},
    {"references and entities", {}, nullptr,
     "<!DOCTYPE e [<!ENTITY x \"-\">]>\n<e lang=\"greek\">&#40;see) di'&x;lo/gos&amp;a$ e=</e>",
     "<!DOCTYPE e [<!ENTITY x \"-\">]>\n<e lang=\"greek\">{(}see) di{\\u02BC}&x;lo/gos&amp;a$ e=</e>",
     {"2:48 stray-mark"}},
    {"CDATA", {}, nullptr,
     "<e lang=\"greek\"><![CDATA[(see) <di'>]]>(a)</e>",
     "<e lang=\"greek\"><![CDATA[{(}see) <di{\\u02BC}>]]>{(}a)</e>", {}},
    {"each stretch ends a word", {}, nullptr,
     "<e lang=\"greek\">lo/gos<b/>a_</e>", "<e lang=\"greek\">lo/gos<b/>a_</e>", {}},
    {"not well-formed", {}, nullptr,
     "<a lang=\"greek\">di'\n</b>", "doc.xml:2:3: mismatched tag", {}},
};
// clang-format on

// Rewrites each "X" of text into `to`, as fix_xml asks.
static void rewrite_each_x(const char* to, std::string_view text, std::string* fixed,
                           std::vector<tessarix::rewrite>* rewrites) {
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == 'X') {
            rewrites->push_back({i, 1, fixed->size(), strlen(to), "x"});
            *fixed += to;
        } else {
            *fixed += text[i];
        }
    }
}

TEST(xml_fix, rewrites_written_back_in_place) {
    for (const fix_xml_case& c : fix_xml_cases) {
        for (size_t block : block_sizes) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            xml_options options;
            default_greek_langs(&options);
            options.attributes = c.attributes;
            auto fix = [&](std::string_view text, std::string* fixed,
                           std::vector<tessarix::rewrite>* rewrites,
                           const std::function<void(const tessarix::finding_view&)>& left) {
                ASSERT_EQ(text.back(), '\n');  // the stretch's end is a word end
                if (c.to != nullptr) {
                    rewrite_each_x(c.to, text, fixed, rewrites);
                    return;
                }
                tessarix::fix_result r = tessarix::fix(text);
                for (const tessarix::finding& f : r.remaining) {
                    left({f.line, f.column, f.check, f.message, f.text});
                }
                for (tessarix::rewrite w : r.rewrites) {
                    w.out_at += fixed->size();
                    rewrites->push_back(w);
                }
                *fixed += r.text;
            };
            FILE* input = fmemopen(const_cast<char*>(c.in.data()), c.in.size(), "r");
            char* buf = nullptr;
            size_t size = 0;
            FILE* output = open_memstream(&buf, &size);
            std::vector<std::string> left;
            std::string error;
            bool ok = fix_xml(
                input, output, options, "doc.xml", block, fix,
                [&](const tessarix::finding_view& f) {
                    left.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " +
                                   std::string(f.check));
                },
                &error);
            fclose(output);
            fclose(input);
            bool fails = c.want.rfind("doc.xml:", 0) == 0;
            EXPECT_EQ(ok, !fails) << error;
            EXPECT_EQ(fails ? error : std::string(buf, size), c.want);
            EXPECT_EQ(left, c.left);
            free(buf);
        }
    }
}

// End to end: the built program.
const std::string GOOD = "<e key=\"qeo/s\"><b lang=\"greek\">lo/gos</b></e>\n";
// What GOOD becomes when key is named with --attribute: value and text are both converted.
const std::string GOOD_OUT = "<e key=\"θεός\"><b lang=\"greek\">λόγος</b></e>\n";
// What GOOD becomes without --attribute: the text is converted and the value of key stays Beta
// Code.
const std::string GOOD_TEXT = "<e key=\"qeo/s\"><b lang=\"greek\">λόγος</b></e>\n";
const std::string BAD = "<a>\n<b></a>\n";
// Differs from every possible result, so a row can tell a replaced old.xml from one left alone.
const std::string OLD = "old output\n";
// Follows the messages about the command line itself, whose rows expect status 1. Failures to
// open, read, parse or write expect status 2 and do not carry this hint.
const std::string TRY = "Try 'tessarix-xml --help' for more information.\n";

// Used both for the files laid out before a run and for those expected after it.
struct file_check {
    std::string name;   // relative to the working directory
    std::string bytes;  // its whole contents
};

// Every row runs in a fresh directory holding these; afterwards it must hold exactly them,
// with the row's `files` added or rewritten.
static const std::vector<file_check> staged_files = {
    {"in.xml", GOOD}, {"bad.xml", BAD}, {"old.xml", OLD}};

// One command line, run with the staged files in its working directory. Standard output, standard
// error, the exit status and the directory's contents are all checked, so a row that expects a
// failure also states that nothing was written.
struct xml_cli_case {
    const char* name;
    std::vector<std::string> args;
    std::string in;   // standard input
    std::string out;  // standard output
    std::string err;
    int status;
    // Lists only what differs from the staged files. An empty list is a check too: in the row that
    // writes new.xml from bad.xml, it requires that new.xml does not exist afterwards.
    std::vector<file_check> files;
};

// clang-format off
static const xml_cli_case xml_cli_cases[] = {
    {"stdin to stdout",        {},                                 GOOD, GOOD_TEXT, "", 0, {}},
    {"a file, --attribute",    {"--attribute", "key", "in.xml"},   "",   GOOD_OUT,  "", 0, {}},
    {"- is standard input",    {"--attribute=key", "-"},           GOOD, GOOD_OUT,  "", 0, {}},
    {"--lang",                 {"--lang", "en,la", "in.xml"},      "",   GOOD,      "", 0, {}},
    {"-o writes the file",     {"-o", "new.xml", "in.xml"},        "",   "",        "", 0,
     {{"new.xml", GOOD_TEXT}}},
    {"-o replaces a file",     {"--output=old.xml", "in.xml"},     "",   "",        "", 0,
     {{"old.xml", GOOD_TEXT}}},
    {"-o onto the input",      {"-o", "in.xml", "in.xml"},         "",   "",        "", 0,
     {{"in.xml", GOOD_TEXT}}},
    {"-o - is standard output", {"-o", "-", "in.xml"},             "",   GOOD_TEXT, "", 0, {}},
    {"-- ends the options",    {"--", "in.xml"},                   "",   GOOD_TEXT, "", 0, {}},

    {"not well-formed file",   {"bad.xml"},                        "",   "",
     "tessarix-xml: bad.xml:2:6: mismatched tag\n", 2, {}},
    {"not well-formed stdin",  {},                                 BAD,  "",
     "tessarix-xml: -:2:6: mismatched tag\n", 2, {}},
    {"empty input",            {},                                 "",   "",
     "tessarix-xml: -:1:1: no element found\n", 2, {}},
    {"failure leaves -o file", {"-o", "old.xml", "bad.xml"},       "",   "",
     "tessarix-xml: bad.xml:2:6: mismatched tag\n", 2, {}},
    {"failure creates no -o",  {"-o", "new.xml", "bad.xml"},       "",   "",
     "tessarix-xml: bad.xml:2:6: mismatched tag\n", 2, {}},
    {"missing input",          {"-o", "new.xml", "missing.xml"},   "",   "",
     "tessarix-xml: cannot open input file 'missing.xml': No such file or directory\n", 2, {}},
    {"input is a directory",   {"."},                              "",   "",
     "tessarix-xml: error reading '.': Is a directory\n", 2, {}},
    {"output directory missing", {"-o", "nodir/new.xml", "in.xml"}, "",  "",
     "tessarix-xml: cannot create output file 'nodir/new.xml': No such file or directory\n",
     2, {}},
    {"output device full",     {"-o", "/dev/full", "in.xml"},      "",   "",
     "tessarix-xml: error writing '/dev/full': No space left on device\n", 2, {}},

    {"two input files",        {"in.xml", "bad.xml"},              "",   "",
     "tessarix-xml: more than one input file (--output-dir and --in-place take many)\n" + TRY,
     1, {}},

    // Many files: each replaced after its own run, the failures named, the worst status.
    {"--in-place",             {"--in-place", "--attribute=key", "in.xml", "old.xml", "in.xml"},
     "", "", "tessarix-xml: old.xml:1:1: syntax error\n", 2, {{"in.xml", GOOD_OUT}}},
    {"--in-place, a file named twice converted once", {"--in-place", "in.xml", "./in.xml"},
     "", "", "", 0, {{"in.xml", GOOD_TEXT}}},
    {"--in-place, a missing file among others", {"--in-place", "-j", "1", "missing.xml", "in.xml"},
     "", "", "tessarix-xml: cannot read 'missing.xml': No such file or directory\n", 2,
     {{"in.xml", GOOD_TEXT}}},
    {"--in-place, a directory without -r", {"--in-place", "."},
     "", "", "tessarix-xml: cannot read '.': Is a directory\n", 2, {}},
    {"-r and --in-place: the .xml files under a directory", {"-r", "--in-place", "-j1", "."},
     "", "", "tessarix-xml: ./bad.xml:2:6: mismatched tag\n"
     "tessarix-xml: ./old.xml:1:1: syntax error\n", 2, {{"in.xml", GOOD_TEXT}}},
    {"-o and --in-place",      {"-o", "x.xml", "--in-place", "in.xml"}, "", "",
     "tessarix-xml: -o, --output-dir and --in-place exclude each other\n" + TRY, 1, {}},
    {"--output-dir and --in-place", {"--output-dir=o", "--in-place", "in.xml"}, "", "",
     "tessarix-xml: -o, --output-dir and --in-place exclude each other\n" + TRY, 1, {}},
    {"-r alone",               {"-r", "."}, "", "",
     "tessarix-xml: -r takes its files to --output-dir or --in-place\n" + TRY, 1, {}},
    {"--in-place without files", {"--in-place"}, "", "",
     "tessarix-xml: --output-dir and --in-place need files\n" + TRY, 1, {}},
    {"--in-place and standard input", {"--in-place", "in.xml", "-"}, "", "",
     "tessarix-xml: standard input (-) has no name to write under --output-dir or in place\n"
     + TRY, 1, {}},
    {"-j 0",                   {"-j", "0", "--in-place", "in.xml"}, "", "",
     "tessarix-xml: -j takes a number from 1 to 1024\n" + TRY, 1, {}},
    {"-j x",                   {"-jx", "--in-place", "in.xml"}, "", "",
     "tessarix-xml: -j takes a number from 1 to 1024\n" + TRY, 1, {}},
    {"--set-lang without a value", {"--set-lang="}, "", "",
     "tessarix-xml: --set-lang takes a value\n" + TRY, 1, {}},
    {"--set-lang",             {"--set-lang", "grc", "in.xml"}, "",
     "<e key=\"qeo/s\"><b lang=\"grc\">λόγος</b></e>\n", "", 0, {}},
};
// clang-format on

TEST(xml_program, command_lines) {
    for (const xml_cli_case& c : xml_cli_cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        for (const file_check& f : staged_files) {
            write_file(dir + "/" + f.name, f.bytes);
        }
        run_spec job = program_spec(TESSARIX_XML_BIN, "tessarix-xml", c.args, c.in);
        job.cwd = dir;
        run_result r = run_program(job);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        std::vector<file_check> want = staged_files;
        for (const file_check& f : c.files) {
            bool replaced = false;
            for (file_check& w : want) {
                if (w.name == f.name) {
                    w.bytes = f.bytes;
                    replaced = true;
                }
            }
            if (!replaced) {
                want.push_back(f);
            }
        }
        std::vector<std::string> names;
        for (const file_check& w : want) {
            names.push_back(w.name);
            EXPECT_EQ(read_file(dir + "/" + w.name), w.bytes) << w.name;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(list_dir(dir), names);  // no temporary file left behind
        remove_tree(dir);
    }
}

// A TEI-like document drawn from the seed: entries with a Beta Code key, Greek and English
// nested either way, references, an entity of the internal subset, CDATA, LF or CRLF.
static std::string generated_tei(unsigned seed) {
    static const char* const greek[] = {"lo/gos",        "kai\\", "e)/rgon",   "*)/andra", "qeo/s",
                                        "&amp;Latin$ a", "{x}",   "&lt;a&gt;", "&#x3b1;",  "ta'",
                                        "\"a\"",         "e=",    "&dash;",    "a)nh/r s", "d'"};
    static const char* const english[] = {"word", "and", "<i>deed</i>", "&amp; so", "&dash;"};
    static const char* const keys[] = {"lo/gos",  "a)nh/r",   "qeo/s",
                                       "a&amp;b", "x&dash;y", "&#x3b1;s"};
    std::mt19937 rng(seed);
    auto pick = [&](const auto& words) { return std::string(words[rng() % std::size(words)]); };
    std::string nl = rng() % 2 == 0 ? "\n" : "\r\n";
    std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + nl +
                    "<!DOCTYPE TEI.2 [<!ENTITY dash \"-\">]>" + nl + "<TEI.2><text><body>" + nl;
    for (int e = 0, n = 5 + static_cast<int>(rng() % 40); e < n; e++) {
        d += "<entryFree key=\"" + pick(keys) + "\"><orth lang=\"greek\">" + pick(greek) +
             "</orth>, <sense n=\"A\">" + pick(english) + " <foreign lang=\"greek\">" +
             pick(greek) + " " + pick(greek) + nl + "<b lang=\"en\">" + pick(english) + "</b> " +
             pick(greek) + "</foreign></sense>";
        if (rng() % 4 == 0) {
            d += "<quote lang=\"greek\"><![CDATA[lo/gos <b>" + nl + "e)/rgon]]></quote>";
        }
        d += "</entryFree>" + nl;
    }
    return d + "</body></text></TEI.2>" + nl;
}

// Every path under dir, files, folders and links, relative to it and sorted.
static std::vector<std::string> list_tree(const std::string& dir) {
    std::vector<std::string> paths;
    for (const std::string& name : list_dir(dir)) {
        paths.push_back(name);
        struct stat st;
        if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string& below : list_tree(dir + "/" + name)) {
                paths.push_back(name + "/" + below);
            }
        }
    }
    return paths;
}

static run_result run_xml(const std::vector<std::string>& args, const std::string& cwd) {
    run_spec job = program_spec(TESSARIX_XML_BIN, "tessarix-xml", args, "");
    job.cwd = cwd;
    return run_program(job);
}

// A tree converted with -r, -j, --output-dir and then --in-place gives each file what one run
// on it alone gives; the file that is not well-formed is named, written nowhere and left as
// it was, and what -r does not take (another suffix, links) is left alone.
TEST(xml_program, a_tree_converted_equals_its_files_one_by_one) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::vector<std::string> converted;  // the files that convert, relative to dir
    for (const char* sub : {"tree", "tree/a", "tree/a/deep", "tree/b"}) {
        ASSERT_EQ(mkdir((dir + "/" + sub).c_str(), 0755), 0);
    }
    for (unsigned i = 0; i < 24; i++) {
        std::string name = std::string(i % 3 == 0   ? "tree/a/"
                                       : i % 3 == 1 ? "tree/a/deep/"
                                                    : "tree/b/") +
                           "f" + std::to_string(i) + ".xml";
        write_file(dir + "/" + name, generated_tei(i));
        converted.push_back(name);
    }
    write_file(dir + "/tree/bad.xml", BAD);
    write_file(dir + "/tree/notes.txt", "lo/gos\n");
    ASSERT_EQ(symlink("a/f0.xml", (dir + "/tree/link.xml").c_str()), 0);
    std::vector<std::string> want;
    for (const std::string& name : converted) {
        run_result alone = run_xml({"--attribute", "key", name}, dir);
        ASSERT_EQ(alone.status, 0) << name << ": " << alone.err;
        want.push_back(alone.out);
    }

    const std::string bad_message = "tessarix-xml: tree/bad.xml:2:6: mismatched tag\n";
    run_result r =
        run_xml({"--attribute", "key", "-r", "-j", "4", "--output-dir", "out", "tree"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, bad_message);
    std::vector<std::string> outputs = {"tree", "tree/a", "tree/a/deep", "tree/b"};
    for (size_t i = 0; i < converted.size(); i++) {
        EXPECT_EQ(read_file(dir + "/out/" + converted[i]), want[i]) << converted[i];
        outputs.push_back(converted[i]);
    }
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(list_tree(dir + "/out"), outputs);

    r = run_xml({"--in-place", "--attribute=key", "-rj3", "tree"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, bad_message);
    for (size_t i = 0; i < converted.size(); i++) {
        EXPECT_EQ(read_file(dir + "/" + converted[i]), want[i]) << converted[i];
    }
    EXPECT_EQ(read_file(dir + "/tree/bad.xml"), BAD);
    EXPECT_EQ(read_file(dir + "/tree/notes.txt"), "lo/gos\n");
    struct stat st;
    EXPECT_TRUE(lstat((dir + "/tree/link.xml").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    outputs.insert(outputs.end(), {"tree/bad.xml", "tree/link.xml", "tree/notes.txt"});
    std::sort(outputs.begin(), outputs.end());
    std::vector<std::string> in_tree;
    for (const std::string& p : list_tree(dir)) {
        if (p.rfind("tree", 0) == 0) {
            in_tree.push_back(p);
        }
    }
    EXPECT_EQ(in_tree, outputs);  // no temporary left anywhere
    remove_tree(dir);
}

// The line of progress goes to a terminal, and nothing to standard error that is not one.
TEST(xml_program, progress_on_a_terminal_only) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) {
        write_file(dir + "/" + name, GOOD);
    }
    run_result piped = run_xml({"--in-place", "a.xml", "b.xml", "c.xml"}, dir);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        remove_tree(dir);
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    run_spec job = program_spec(TESSARIX_XML_BIN, "tessarix-xml",
                                {"--output-dir", "out", "a.xml", "b.xml", "c.xml"}, "");
    job.cwd = dir;
    job.stderr_fd = slave;
    run_result r = run_program(job);
    EXPECT_EQ(r.status, 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string screen;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
        screen.append(buf, static_cast<size_t>(n));
    }
    close(slave);
    close(master);
    EXPECT_NE(screen.find("tessarix-xml: 3/3 files, "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" MB/s"), std::string::npos) << screen;
    EXPECT_EQ(read_file(dir + "/out/c.xml"), GOOD_TEXT);
    remove_tree(dir);
}

// Out of memory, wherever it strikes (in the parser or in the conversion), a run ends with
// status 2 and a message that names the file, and leaves the output as it was and no
// temporary: a value of 16 MB under limits on the address space that cannot hold it twice.
TEST(xml_program, out_of_memory_ends_with_a_message) {
#ifdef TESSARIX_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a limit";
#endif
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    write_file(dir + "/big.xml", "<e key=\"" + std::string(16 << 20, 'a') + "\"/>\n");
    for (const char* limit_kib : {"24000", "32000"}) {
        SCOPED_TRACE(std::string("ulimit -v ") + limit_kib);
        write_file(dir + "/out.xml", OLD);
        run_spec job =
            program_spec("/bin/sh", "sh",
                         {"-c", std::string("ulimit -v ") + limit_kib + "; exec \"$@\"", "sh",
                          TESSARIX_XML_BIN, "--attribute=key", "-o", "out.xml", "big.xml"},
                         "");
        job.cwd = dir;
        run_result r = run_program(job);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("tessarix-xml: big.xml:", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(": out of memory\n"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir + "/out.xml"), OLD);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"big.xml", "out.xml"}));
    }
    remove_tree(dir);
}
