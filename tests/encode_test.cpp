// Tests of tessarix-encode: exact Beta Code for chosen texts, the program as a user runs it,
// and random text that must convert back to its NFC form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "encoder.h"
#include "nfc.h"
#include "run_program.h"
#include "tessarix/tessarix.hpp"


// Goes through utf8proc and not through the project's own writer, so the test texts do not depend
// on code under test. The buffer holds the longest form, four bytes; U+03B1 fills two of them, CE
// B1, and n is 2.
static std::string utf8(codept cp) {
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    return std::string(reinterpret_cast<char*>(buf), n);
}

static std::string back(const std::string& beta) {
    tessarix::unicode_options options;
    options.word_end = false;
    return tessarix::to_unicode(beta, options);
}

// Encodes the whole text as a single block through a stream of its own. A text that is not valid
// UTF-8 fails the expectation but does not end the test, since this function has to return a
// string.
static std::string encode_one_way(const std::string& text, bool upper, bool check,
                                  size_t* fallbacks) {
    encode_stream st;
    encode_stream_start(&st, upper);
    // encode_stream_start has no argument for this, so it is set after the start and before the
    // first block.
    st.check = check;
    std::string out;
    size_t bad_at = 0;
    EXPECT_TRUE(encode_stream_block(&st, text.data(), text.size(), true, &out, &bad_at));
    *fallbacks = st.fallbacks;
    return out;
}

// The Beta Code, which the checked way (normalised first, the general path only, converted
// back) must write too, and the number of stretches that needed its span fallback.
static std::string encode(const std::string& text, bool upper, size_t* fallbacks) {
    // Takes the count of the fast way, which is not reported; the caller gets the count of the
    // checked way, while the text returned is that of the fast way.
    size_t none = 0;
    std::string fast = encode_one_way(text, upper, false, &none);
    std::string checked = encode_one_way(text, upper, true, fallbacks);
    EXPECT_EQ(fast, checked) << "the fast and the checked way differ on \"" << text << "\"";
    return fast;
}

// Some rows show a separator at work. ς1 becomes s21, where the 2 picks the final form, and σ1
// becomes s11, because s1 alone already means a medial sigma and would swallow the digit; σ4 needs
// no such help and stays s4. An apostrophe after alpha would read as a breve, since a' is how ᾰ is
// written, so ταʼ becomes ta{}' with an empty span between the two.
struct encode_case {
    const char* name;
    // A std::string and not a char pointer, so that a row can hold a NUL: std::string("α\0\tβ", 6)
    // counts two bytes for each Greek letter and one each for the NUL and the tab.
    std::string text;   // UTF-8
    std::string beta;   // what tessarix-encode writes
    std::string upper;  // with --upper; empty when the same
};

// grep tag: encode-cases
const encode_case encode_cases[] = {
    {"capital with breathing and accent", "Ἄνδρα", "*)/andra", "*)/ANDRA"},
    {"small with breathing and accent", "ἄνδρα", "a)/ndra", "A)/NDRA"},
    {"capital with iota subscript", "ᾬ", "*)/w|", "*)/W|"},
    {"iota subscript", "πόντῳ", "po/ntw|", "PO/NTW|"},
    {"diaeresis with accent", "ΐ ΰ ῗ", "i+/ u+/ i+=", "I+/ U+/ I+="},
    {"final sigma before a space and at the end", "λόγος σοφός", "lo/gos sofo/s2",
     "LO/GOS SOFO/S2"},
    {"final sigma before punctuation", "λόγος, λόγος. λόγος·",
     "lo/gos, lo/gos. lo/gos:", "LO/GOS, LO/GOS. LO/GOS:"},
    {"final sigma before a digit", "ς1 ς4", "s21 s24", "S21 S24"},
    {"medial sigma before a digit", "σ1 σ4 σ", "s11 s4 s", "S11 S4 S"},
    {"medial sigma before a letter and alone", "σα σ σ.", "sa s1 s1.", "SA S1 S1."},
    {"NFD input", "a\xCC\x81", "{\xC3\xA1}", ""},
    {"NFD Greek", "\xCE\xB1\xCC\x93\xCC\x81", "a)/", "A)/"},
    {"oxia input", "\xE1\xBD\xB1", "a/", "A/"},
    {"lines to normalise among lines in NFC",
     "λόγος\nα\xCC\x81ς σ\n\xE1\xBD\xB1 λόγος σ1\nἀλλʼ\xCC\x94",
     "lo/gos\na/s s1\na/ lo/gos s11\na)ll'(", "LO/GOS\nA/S S1\nA/ LO/GOS S11\nA)LL'("},
    {"Latin words", "Hello, world", "{Hello, world}", ""},
    {"Latin between Greek", "καὶ et cetera καὶ", "kai\\ {et cetera} kai\\",
     "KAI\\ {et cetera} KAI\\"},
    {"brace and escape in text", "a}b\\uc{", "{a\\u00007db\\u5cuc\\u7b}", ""},
    {"closing brace alone", "}", "}", ""},
    {"quotation marks", "«λόγος» «α»", "\"lo/gos\" \"a\"", "\"LO/GOS\" \"A\""},
    {"closing mark without an opening one", "»", "{\xC2\xBB}", ""},
    {"elision after alpha", "ἀλλʼ ταʼ", "a)ll' ta{}'", "A)LL' TA{}'"},
    {"breve and macron", "ᾰᾱ", "a'a&", "A'A&"},
    {"Greek punctuation", "α· β; γ‐δ — ε", "a: b; g-d _ e", "A: B; G-D _ E"},
    {"lone combining mark", "β\xCC\x81", "b/", "B/"},
    {"two lone marks that would pair", "x\xCC\x93\xCD\x82", "{x}){}=", ""},
    {"digits", "ἔτος 1453", "e)/tos 1453", "E)/TOS 1453"},
    {"Coptic", "ⲁⲛⲟⲕ ⲡⲉ", "$50ANOK PE", ""},
    {"Coptic then Greek", "ⲁ α", "$50A $a", "$50A $A"},
    {"Hebrew with final forms", "שלום", "$53slvm2", ""},
    {"Hebrew then Greek", "שלום λόγος", "$53slvm2 $lo/gos2", "$53slvm2 $LO/GOS2"},
    {"mode code before a digit", "ⲁ α1", "$50A $a1", "$50A $A1"},
    {"quotation open across a switch to Coptic", "«α ⲁ»", "\"a $50A\"", "\"A $50A\""},
    {"Hebrew quotation marks", "„שלום„", "$53\"slvm2\"", ""},
    {"closing a Greek quotation after Hebrew", "«α ש»", "\"a $53s$\"", "\"A $53s$\""},
    {"digits after a Hebrew final form and in Coptic", "ם1 ⲁ1", "$53m21 $50A1", ""},
    {"other scripts and emoji", "Мир 😀", "{Мир 😀}", ""},
    {"Hangul vowel U+11A7 after an LV syllable, which NFC keeps", "\uCD24\u11A7x",
     "{\uCD24\u11A7x}", ""},
    {"NUL and control bytes", std::string("α\0\tβ", 6), std::string("a\0\tb", 4),
     std::string("A\0\tB", 4)},
    {"empty", "", "", ""},
};

TEST(encode_block, writes_the_expected_beta_code) {
    for (const encode_case& c : encode_cases) {
        SCOPED_TRACE(c.name);
        for (bool upper : {false, true}) {
            size_t fallbacks = 0;
            std::string beta = encode(c.text, upper, &fallbacks);
            // An empty upper column means that the style makes no difference, as for Latin words,
            // which stand in a span and keep their case.
            EXPECT_EQ(beta, upper && !c.upper.empty() ? c.upper : c.beta) << "upper " << upper;
            // Checked beside the exact text, so a wrong expectation in the table cannot pass
            // unless it also converts back. NFC is the measure because the rows with decomposed or
            // oxia input come back composed.
            EXPECT_EQ(back(beta), nfc(c.text));
            // A fallback would still convert back, so the round trip alone would not show that the
            // general path had failed to write a stretch by its own rules.
            EXPECT_EQ(fallbacks, 0u);
        }
    }
}

// A text and the number of leading bytes that encode_cut should allow in a block. Zero means that
// there is no fit place, and the caller has to take more text before it cuts.
struct cut_case {
    const char* name;
    std::string text;
    size_t cut;
};

const cut_case cut_cases[] = {
    {"after the last line feed", "ab\ncd\nef", 6},
    {"a line feed last", "ab\n", 3},
    {"before the last ASCII byte", "αβ γ", 4},
    {"not inside a character", "α\xCC\x81", 0},
    {"no ASCII byte: before the last stable character", "α\u00A0βγ", 6},
    {"not before a mark", "αβ\xCC\x81", 2},
    {"not before a form that normalisation changes", "αβ\xE1\xBD\xB1", 2},
    {"not before a Hangul vowel", "\xEA\xB0\x80\xE1\x85\xA1\xE1\x85\xA1", 0},
    {"not before a truncated character", "αβ\xCE", 2},
    {"not before bytes that are not UTF-8", "αβ\xFF\xFF", 2},
    {"nothing to cut after the first character", "α\xCC\x81\xCD\x82", 0},
    {"empty", "", 0},
};

TEST(encode_cut, ends_a_block_where_nothing_joins_across) {
    for (const cut_case& c : cut_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_cut(c.text.data(), c.text.size()), c.cut);
    }
}

struct invalid_case {
    const char* name;
    std::string text;
    // The offset in bytes of the start of the bad sequence, not of the byte that reveals it.
    size_t bad_at;
};

// In the truncated row alpha fills bytes 0 and 1, so the lone lead byte is at 2. C0 AF would be a
// two-byte slash, ED A0 80 the surrogate U+D800, and F4 90 80 80 the value 0x110000, one past the
// last code point.
const invalid_case invalid_cases[] = {
    {"lone continuation byte", "ab\x80", 2},
    {"truncated sequence at the end", "\xCE\xB1\xCE", 2},
    {"overlong", "a\xC0\xAF", 1},
    {"surrogate", "\xED\xA0\x80", 0},
    {"above U+10FFFF", "\xCE\xB1\xF4\x90\x80\x80", 2},
};

TEST(encode_block, stops_at_invalid_utf8) {
    for (const invalid_case& c : invalid_cases) {
        SCOPED_TRACE(c.name);
        // Text already in the output shows that a failed call neither clears it nor appends to it,
        // not even for the valid characters before the bad byte.
        std::string out = "kept";
        // Larger than any offset in the table, so a failure that never sets bad_at is noticed,
        // also in the row that expects 0.
        size_t bad_at = 99;
        EXPECT_FALSE(encode_block(c.text.data(), c.text.size(), false, &out, &bad_at));
        EXPECT_EQ(bad_at, c.bad_at);
        EXPECT_EQ(out, "kept");
    }
}

// Pools of code points for the random texts.
static std::vector<codept> greek_pool() {
    std::vector<codept> pool;
    for (codept cp = 0x0370; cp <= 0x03FF; ++cp) {
        pool.push_back(cp);
    }
    for (codept cp = 0x1F00; cp <= 0x1FFF; ++cp) {
        pool.push_back(cp);
    }
    std::vector<codept> assigned;
    for (codept cp : pool) {
        // Drops code points that utf8proc lists as unassigned, such as U+03A2, the gap between
        // capital rho and capital sigma.
        if (utf8proc_category(static_cast<utf8proc_int32_t>(cp)) != UTF8PROC_CATEGORY_CN) {
            assigned.push_back(cp);
        }
    }
    return assigned;
}

static std::vector<codept> other_pool() {
    std::vector<codept> pool;
    for (codept cp = 0x0300; cp <= 0x036F; ++cp) {
        pool.push_back(cp);  // combining marks
    }
    for (codept cp = 0; cp < 0x80; ++cp) {
        pool.push_back(cp);  // ASCII, NUL and controls too
    }
    for (codept cp : {0x00B7, 0x02BC, 0x02BB, 0x2010, 0x2014, 0x00AB, 0x00BB, 0x2039, 0x203A,
                      0x201C, 0x201D, 0x201E, 0x2018, 0x2019, 0x0387, 0x037E, 0x0374, 0x00E1,
                      0x0416, 0x4E2D, 0x1F600, 0x05B8, 0x05C1, 0x2C81, 0x03E3,
                      // what normalisation changes or joins beyond Greek: Hangul jamo and a
                      // syllable, vowel signs that compose though of class 0, singletons
                      0x1100, 0x1161, 0x11A7, 0x11A8, 0xAC00, 0x0B47, 0x0B3E, 0x0CC6, 0x0CD5,
                      0x0340, 0x0343, 0x0344, 0x2126, 0x212B, 0x1FEE, 0x1FBE, 0x0387}) {
        pool.push_back(cp);
    }
    for (codept cp = 0x2C80; cp <= 0x2CB1; ++cp) {
        pool.push_back(cp);  // Coptic
    }
    for (codept cp = 0x05D0; cp <= 0x05EA; ++cp) {
        pool.push_back(cp);  // Hebrew
    }
    return pool;
}

// Characters whose Beta Code depends on what follows: sigma, letters that take a breve or a
// macron, marks that pair, digits after mode codes and sigma forms, quotation marks.
static std::vector<codept> joining_pool() {
    // The ASCII values include characters with a meaning of their own in Beta Code, among them
    // braces, dollar, star, and the backslash and u of an escape. Here they are plain text and
    // must come back as themselves.
    return {0x03C3, 0x03C2, 0x03B1, 0x03B9, 0x03C5, 0x0391, 0x02BC, 0x0027, 0x0026,
            0x0031, 0x0032, 0x0033, 0x0030, 0x0024, 0x0313, 0x0314, 0x0301, 0x0300,
            0x0342, 0x0308, 0x0345, 0x00AB, 0x00BB, 0x201E, 0x2C81, 0x05DB, 0x05DA,
            0x0020, 0x000A, 0x007B, 0x007D, 0x005C, 0x0075, 0x002A, 0x0041, 0x0073};
}

static std::string random_text(std::mt19937& rng, int max_len) {
    // Static, so the pools are built once and not for each of the thousands of texts.
    static const std::vector<codept> pools[] = {greek_pool(), other_pool(), joining_pool()};
    std::string text;
    // Gives 0 to max_len - 1 code points, so the empty text is included and max_len must be above
    // zero. The bytes can be up to four times as many.
    int len = static_cast<int>(rng() % max_len);
    for (int i = 0; i < len; ++i) {
        // The pool is chosen before the character, so the short joining pool gets about a third of
        // all draws in spite of its size. The raw engine output is used because the standard fixes
        // the sequence of mt19937, so a seed gives the same texts everywhere.
        const std::vector<codept>& pool = pools[rng() % 3];
        text += utf8(pool[rng() % pool.size()]);
    }
    return text;
}

TEST(encode_block, random_text_converts_back_to_its_nfc_form) {
    // A fixed seed, so a failing text appears again at the same step of the next run.
    std::mt19937 rng(15);
    constexpr int N_TEXTS = 20000;
    for (int t = 0; t < N_TEXTS; ++t) {
        std::string text = random_text(rng, 24);
        bool upper = t % 2 == 1;
        size_t fallbacks = 0;
        std::string beta = encode(text, upper, &fallbacks);
        std::string want = nfc(text);
        // ASSERT ends the test at the first bad text; with thousands of texts, one fault could
        // otherwise fill the log. The message carries both strings, enough to turn the text into a
        // row of encode_cases.
        ASSERT_EQ(back(beta), want) << "text \"" << text << "\" beta \"" << beta << "\"";
        ASSERT_EQ(fallbacks, 0u) << "text \"" << text << "\" beta \"" << beta << "\"";
    }
}

// Blocks cut where encode_cut says join up as one text, the same in the fast and the
// checked way.
TEST(encode_stream, blocks_join_up) {
    std::mt19937 rng(1453);
    for (int t = 0; t < 1000; ++t) {
        std::string text = random_text(rng, 200);
        std::vector<size_t> cuts;
        // Plans the blocks in advance so that both ways get the same ones. Each round offers 1 to
        // 40 bytes, which may end inside a character, and lets encode_cut shorten them. The piece
        // that reaches the end of the text is taken whole.
        for (size_t done = 0; done < text.size();) {
            size_t want = 1 + rng() % 40;
            size_t avail = std::min(want, text.size() - done);
            size_t cut =
                done + avail == text.size() ? avail : encode_cut(text.data() + done, avail);
            // No fit place in the bytes offered, for instance the first 3 bytes of "αβγ", which
            // end within the beta. All the rest is then taken as one block, so every cut is above
            // zero and the loop ends.
            if (cut == 0) {
                cut = text.size() - done;
            }
            cuts.push_back(cut);
            done += cut;
        }
        std::string ways[2];
        for (bool check : {false, true}) {
            encode_stream st;
            encode_stream_start(&st, false);
            st.check = check;
            // The bool serves as index: 0 holds the output of the fast way, 1 that of the checked
            // way. All blocks append to the same string.
            std::string& beta = ways[check];
            size_t done = 0;
            for (size_t cut : cuts) {
                size_t bad_at = 0;
                // Only the block that ends the text may be marked last, because the code for a
                // final sigma or an alpha, for example, depends on what comes next.
                bool last = done + cut == text.size();
                ASSERT_TRUE(
                    encode_stream_block(&st, text.data() + done, cut, last, &beta, &bad_at));
                done += cut;
            }
            // An empty text has no cuts, so the loop above does not run, and the stream still has
            // to see a last block.
            if (text.empty()) {
                size_t bad_at = 0;
                ASSERT_TRUE(encode_stream_block(&st, "", 0, true, &beta, &bad_at));
            }
            ASSERT_EQ(back(beta), nfc(text))
                << "text \"" << text << "\" beta \"" << beta << "\" check " << check;
            ASSERT_EQ(st.fallbacks, 0u) << "text \"" << text << "\" beta \"" << beta << "\"";
        }
        ASSERT_EQ(ways[0], ways[1]) << "text \"" << text << "\"";
    }
}

// Long runs of what the fast path takes (Greek letters, spaces, punctuation), broken now
// and then by what it leaves to the general path or to normalisation (NFD marks, oxia
// forms, sigma before digits, Latin, quotation marks, invalid bytes): the fast way writes
// what the checked way writes, and it converts back.
TEST(encode_block, long_greek_text_the_same_both_ways) {
    static const std::vector<std::string> common = {"α", "ε", "ο",  "ν", "τ", "σ", "ς", "ἐ", "ὶ",
                                                    "ῦ", "ῷ", "ᾳ",  "ἄ", "Ἰ", "Κ", " ", " ", ",",
                                                    ".", "·", "\n", "ά", "ῆ", "ϊ", "ΰ", "ᾗ", "Ὦ"};
    // None of the pieces in either list begins with a continuation byte, so a lone CE is never
    // completed by its neighbour: a text with CE or FF in it is always invalid. The other pieces
    // keep it valid.
    static const std::vector<std::string> rare = {"\xCC\x81",
                                                  "\xCC\x93",
                                                  "\xCD\x85",
                                                  "\xCD\x82",
                                                  "\xE1\xBD\xB1",
                                                  "\xE1\xBE\xBB",
                                                  "1",
                                                  "2",
                                                  "«",
                                                  "»",
                                                  "’",
                                                  "Latin",
                                                  "}",
                                                  "ⲁ",
                                                  "ש",
                                                  "\xE2\x80\x90",
                                                  "\xCE\xB1\xCC\x94",
                                                  "\xEA\xB0\x80\xE1\x86\xA8",
                                                  "😀",
                                                  "\xFF",
                                                  "\xCE"};
    std::mt19937 rng(325);
    for (int t = 0; t < 2000; ++t) {
        std::string text;
        int len = static_cast<int>(rng() % 300);
        for (int i = 0; i < len; ++i) {
            // About one piece in 30 is a rare one. With up to 299 pieces a text has some five on
            // average, which leaves long runs between them for the fast path and makes it stop and
            // resume within one text.
            text += rng() % 30 == 0 ? rare[rng() % rare.size()] : common[rng() % common.size()];
        }
        bool upper = t % 2 == 1;
        std::string ways[2];
        bool valid[2];
        for (bool check : {false, true}) {
            encode_stream st;
            encode_stream_start(&st, upper);
            st.check = check;
            size_t bad_at = 0;
            // Not asserted, since some texts are invalid on purpose. The result is kept so that
            // the two ways can be compared.
            valid[check] =
                encode_stream_block(&st, text.data(), text.size(), true, &ways[check], &bad_at);
            ASSERT_EQ(st.fallbacks, 0u) << "text \"" << text << "\"";
        }
        ASSERT_EQ(valid[0], valid[1]) << "text \"" << text << "\"";
        // Compared for invalid texts too, so both ways must leave the same output when they stop
        // at a bad byte.
        ASSERT_EQ(ways[0], ways[1]) << "text \"" << text << "\"";
        // Invalid text has no NFC form; nfc would return its marker and the comparison would mean
        // nothing.
        if (valid[0]) {
            ASSERT_EQ(back(ways[0]), nfc(text))
                << "text \"" << text << "\" beta \"" << ways[0] << "\"";
        }
    }
}

// Each Greek character and ASCII byte before one character of every first byte that a
// piece can have: the pieces' masks are all the construction rests on, and a mask asks only
// the byte after its piece.
TEST(encode_block, every_character_before_every_first_byte_converts_back) {
    std::vector<std::string> chars;
    for (codept cp : greek_pool()) {
        chars.push_back(utf8(cp));
    }
    for (char c = ' '; c < 0x7F; ++c) {
        chars.push_back(std::string(1, c));
    }
    for (bool upper : {false, true}) {
        // one character for each first byte its Beta Code can begin with
        std::vector<std::string> after;
        // Indexed by the first byte of the Beta Code, and built anew for each style, because
        // --upper changes which bytes a character can begin with. Keeping one character per byte
        // makes the pairs below chars times after, not chars squared.
        bool seen[256] = {};
        for (const std::string& c : chars) {
            size_t none = 0;
            std::string beta = encode_one_way(c, upper, false, &none);
            // A character with empty Beta Code would count under byte 0, which avoids reading the
            // first byte of an empty string.
            unsigned char first = beta.empty() ? 0 : static_cast<unsigned char>(beta[0]);
            if (!seen[first]) {
                seen[first] = true;
                after.push_back(c);
            }
        }
        // Guards the test itself: if the characters fell into a handful of groups, the loops below
        // would pass while trying hardly any pairs.
        ASSERT_GT(after.size(), 40u);
        for (const std::string& c : chars) {
            for (const std::string& next : after) {
                std::string text = c + next;
                size_t none = 0;
                std::string beta = encode_one_way(text, upper, false, &none);
                ASSERT_EQ(back(beta), nfc(text))
                    << "text \"" << text << "\" beta \"" << beta << "\" upper " << upper;
            }
        }
    }
}

// The program as a user runs it.
static run_result run_encode(const std::vector<std::string>& args, std::string_view input,
                             const std::string& cwd = "") {
    // The text goes to standard input, and output, messages and exit status come back in the
    // result. Only the test with relative paths passes a working directory.
    run_spec job = program_spec(TESSARIX_ENCODE_BIN, "tessarix-encode", args, input);
    job.cwd = cwd;
    return run_program(job);
}

// One run of the program. In these rows the status is 0 for success, 1 for a wrong command line
// and 2 for input or output that failed. The rows with "ab\xFF" expect no output at all, not even
// the valid "ab" before the bad byte.
struct cli_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

// grep tag: encode-cli-cases
const cli_case cli_cases[] = {
    {"standard input", {}, "λόγος\n", "lo/gos\n", "", 0},
    {"dash for standard input", {"-"}, "λόγος\n", "lo/gos\n", "", 0},
    {"upper-case style", {"--upper"}, "Ἄνδρα\n", "*)/ANDRA\n", "", 0},
    {"checked", {"--check", "--upper"}, "Ἄνδρα «x»\n", "*)/ANDRA \"{x}\"\n", "", 0},
    {"checked, invalid UTF-8",
     {"--check"},
     "ab\xFF",
     "",
     "tessarix-encode: (standard input): invalid UTF-8 at byte 2\n",
     2},
    {"Hangul vowel U+11A7 after an LV syllable", {}, "\uCD24\u11A7x\n", "{\uCD24\u11A7x}\n", "", 0},
    {"invalid UTF-8 on standard input",
     {},
     "ab\xFF",
     "",
     "tessarix-encode: (standard input): invalid UTF-8 at byte 2\n",
     2},
    {"missing file",
     {"/nonexistent/in.txt"},
     "",
     "",
     "tessarix-encode: /nonexistent/in.txt: No such file or directory\n",
     2},
    {"unwritable output",
     {"-o", "/nonexistent/out.beta"},
     "α",
     "",
     "tessarix-encode: cannot create output file '/nonexistent/out.beta': No such file or "
     "directory\n",
     2},
    {"two files",
     {"a", "b"},
     "",
     "",
     "tessarix-encode: more than one input file\n"
     "Try 'tessarix-encode --help' for more information.\n",
     1},
    {"-o - is standard output", {"-o", "-"}, "λόγος\n", "lo/gos\n", "", 0},
};

TEST(encode_program, runs_as_a_filter) {
    for (const cli_case& c : cli_cases) {
        SCOPED_TRACE(c.name);
        run_result r = run_encode(c.args, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(encode_program, help_names_the_options) {
    run_result r = run_encode({"--help"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: tessarix-encode [-o OUTPUT] [--upper] [--check] [-h] [--version] "
                          "[FILE]\n",
                          0),
              0u);
    EXPECT_NE(r.out.find("--upper"), std::string::npos);
    EXPECT_NE(r.out.find("--check"), std::string::npos);
}

// Text of many blocks: lines, then one long line with no line feed, Coptic and Hebrew in it.
static std::string long_text() {
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        // Every line switches from Greek to Coptic, to Hebrew and back, so the mode has to be
        // carried over from one block to the next.
        text += "Ἐν ἀρχῇ ἦν ὁ λόγος, καὶ ὁ λόγος ἦν πρὸς τὸν θεόν. ⲁⲛⲟⲕ שלום «λόγος»\n";
    }
    for (int i = 0; i < 4000; ++i) {
        // With no line feeds in this part, the only ASCII bytes are the spaces and the a of every
        // seventh round, so blocks have to be cut by the rule for ASCII bytes.
        text += "σοφός ";
        text += i % 7 == 0 ? "a\xCC\x81" : "ᾠδῇ";  // a mark at a block edge must stay with it
    }
    return text;
}

TEST(encode_program, many_blocks_convert_back) {
    std::string text = long_text();
    run_result enc = run_encode({}, text);
    ASSERT_EQ(enc.status, 0) << enc.err;
    run_result dec = run_tessarix({}, enc.out);
    // A plain bool, because EXPECT_EQ would print both texts, hundreds of kilobytes, on a
    // mismatch.
    EXPECT_TRUE(dec.out == nfc(text)) << "the output does not convert back";
    run_result checked = run_encode({"--check"}, text);
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_TRUE(checked.out == enc.out) << "--check writes other Beta Code";
}

// Text of many blocks with no ASCII byte and no line feed: Greek words between no-break
// spaces, NFD marks and oxia forms, Coptic and Hebrew, quotations open across the cuts.
static std::string text_without_ascii() {
    const std::string words[] = {
        "λόγος", "ἄνθρωπος", "θεοῦ", "α\xCC\x81\xCC\x93", "\xE1\xBD\xB1", "ⲁⲛⲟⲕ", "שלום",
        "«",     "»",        "ᾠδῇ"};
    std::mt19937 rng(1204);
    std::string text;
    while (text.size() < 300000) {
        text += words[rng() % std::size(words)];
        text += "\u00A0";
    }
    return text;
}

// The program, to_betacode and an encoder fed in pieces cut their input in the same places,
// so they write the same bytes, and those convert back.
TEST(encode_program, text_without_ascii_cut_the_same_everywhere) {
    const std::string text = text_without_ascii();
    run_result enc = run_encode({}, text);
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_TRUE(enc.out == tessarix::to_betacode(text)) << "to_betacode writes other Beta Code";
    tessarix::encoder e;
    std::string fed;
    std::mt19937 rng(5);
    for (size_t at = 0; at < text.size();) {
        size_t k = std::min(text.size() - at, size_t{1} + rng() % 50000);
        e.write(std::string_view(text).substr(at, k), fed);
        at += k;
    }
    e.finish(fed);
    EXPECT_TRUE(fed == enc.out) << "the encoder in pieces writes other Beta Code";
    EXPECT_TRUE(run_tessarix({}, enc.out).out == nfc(text)) << "the output does not convert back";
    run_result checked = run_encode({"--check"}, text);
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_TRUE(checked.out == enc.out) << "--check writes other Beta Code";
}

TEST(encode_program, output_file_replaced_only_after_a_complete_run) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string out = dir + "/out.beta";
    write_file(out, "old");
    write_file(dir + "/good.txt", "λόγος\n");
    // The bad byte comes last, so the program has worked through many blocks before it finds the
    // error, and a program that wrote straight to the output file would already have spoiled it.
    std::string bad = long_text() + "\xC0";
    write_file(dir + "/bad.txt", bad);

    run_result r = run_encode({"-o", out, dir + "/bad.txt"}, "");
    EXPECT_EQ(r.status, 2);
    // Offsets count from 0, so the last byte is size - 1. The number is right only if it is
    // counted from the start of the file and not from the start of the block.
    EXPECT_EQ(r.err, "tessarix-encode: " + dir + "/bad.txt: invalid UTF-8 at byte " +
                         std::to_string(bad.size() - 1) + "\n");
    EXPECT_EQ(read_file(out), "old");
    // The listing shows that the failed run left no temporary file beside the output.
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"bad.txt", "good.txt", "out.beta"}));

    // Uses relative names and the long form of the option, with the directory of the files as
    // working directory.
    r = run_encode({"--output", "out.beta", "good.txt"}, "", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), "lo/gos\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"bad.txt", "good.txt", "out.beta"}));
    struct stat sb;
    ASSERT_EQ(stat(out.c_str(), &sb), 0);
    // One read bit for group or others is enough: 0600 & 0044 is 0, while 0644 & 0044 is 0044.
    EXPECT_NE(sb.st_mode & 0044, 0u) << "mkstemp's 0600 kept";

    // On Linux a directory can be opened for reading and only the read fails, so this error comes
    // later than that of a missing file.
    r = run_encode({"-o", out, dir}, "");  // a directory cannot be read
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tessarix-encode: " + dir + ": Is a directory\n");
    EXPECT_EQ(read_file(out), "lo/gos\n");
    remove_tree(dir);
}

TEST(encode_program, reports_a_failed_write) {
    run_spec job = program_spec(TESSARIX_ENCODE_BIN, "tessarix-encode", {}, "λόγος\n");
    job.stdout_to = STDOUT_FILE;
    job.stdout_path = "/dev/full";
    run_result r = run_program(job);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tessarix-encode: error writing output: No space left on device\n");
}

// Every Greek character, alone and before what could join it or change it.
TEST(encode_block, every_greek_character_converts_back) {
    // The followers are chosen for what they could do to the character before them: a digit after
    // sigma picks its form, an apostrophe after alpha reads as a breve, the three marks compose
    // with vowels, CF 83 is a small sigma, and C2 BB closes a quotation that was never opened.
    const std::vector<std::string> after = {
        "", " ", "a", "1", "'", "\xCC\x81", "\xCC\x93", "\xCD\x85", "\xCF\x83", "\xC2\xBB"};
    for (codept cp : greek_pool()) {
        for (const std::string& next : after) {
            for (bool upper : {false, true}) {
                std::string text = utf8(cp) + next;
                size_t fallbacks = 0;
                std::string beta = encode(text, upper, &fallbacks);
                ASSERT_EQ(back(beta), nfc(text))
                    << "text \"" << text << "\" beta \"" << beta << "\"";
                ASSERT_EQ(fallbacks, 0u) << "text \"" << text << "\" beta \"" << beta << "\"";
            }
        }
    }
}

// What tessarix writes for random Beta Code (lone marks in any order, every mode, spans,
// quotation marks) is text like any other: encoded, it converts back to its NFC form.
TEST(encode_block, what_tessarix_writes_converts_back) {
    // Holds letters of both cases, accents, digits, the dollar and ampersand codes, quotation
    // marks, braces, and the backslash and u of an escape, so random strings form valid codes as
    // well as broken ones.
    constexpr std::string_view BETA_BYTES =
        "aehiouwrsSbgdzqklmnpcftxyvAEHIOUWRBGDZKLMNPCFTXYV)(/\\=+|'&*$0123579 ,.:;-_\"`#?<>{}\n";
    std::mt19937 rng(2010);
    for (int t = 0; t < 20000; ++t) {
        std::string beta_in;
        int len = static_cast<int>(rng() % 30);
        for (int i = 0; i < len; ++i) {
            beta_in += BETA_BYTES[rng() % BETA_BYTES.size()];
        }
        // Only texts are compared, not beta with beta_in, since one text can be typed in several
        // ways: a and A are both alpha in Greek. Encoding it also checks that convert_block wrote
        // valid UTF-8, because encode expects success.
        std::string text = back(beta_in);
        size_t fallbacks = 0;
        std::string beta = encode(text, t % 2 == 1, &fallbacks);
        ASSERT_EQ(back(beta), nfc(text)) << "from \"" << beta_in << "\" beta \"" << beta << "\"";
        ASSERT_EQ(fallbacks, 0u) << "from \"" << beta_in << "\" beta \"" << beta << "\"";
    }
}
