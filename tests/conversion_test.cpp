// End-to-end conversion: Beta Code through the built tessarix, compared byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "support.h"

// UTF-8 of a list of code points; ASCII characters may be given as themselves ('a', '\n').
// Kept apart from the program's own encoder so that the two check each other.
static std::string cps(std::initializer_list<uint32_t> list) {
    // Works through the list in order and appends one to four bytes per value, chosen by the size
    // of the code point. An empty list gives an empty string, and the value 0 gives one NUL byte,
    // so a row can tell "writes a NUL" from "writes nothing".
    std::string s;
    for (uint32_t c : list) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits. For 0x3B1, 0x3B1 >> 6 is 0x0E, giving 0xCE, and the low
            // six bits are 0x31, giving 0xB1.
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits. 0x1F84 gives 0xE1, 0xBE, 0x84. Surrogates and
            // noncharacters such as 0xFFFE are encoded like other values and not rejected.
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            // The mask removes the bits already written by the lead byte. For 0x10000 the shift
            // leaves 0x10, so this byte is 0x90 and the whole sequence is F0 90 80 80.
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// A string literal with every byte kept, NUL bytes inside it included.
template <size_t N>
static std::string bytes(const char (&s)[N]) {
    // N counts the literal's own terminating NUL, hence N - 1: "s\0a" has N = 4 and gives 3 bytes.
    // Building the string from the pointer alone would stop at the first NUL and give 1 byte.
    return std::string(s, N - 1);
}

// Bytes as a readable list for failure messages: printable ASCII as itself, other UTF-8
// sequences as U+XXXX, bytes that begin no sequence as <XX>.
static std::string describe(const std::string& s) {
    std::string d;
    // The longest text is a four-byte sequence shown in hexadecimal: 21 bits make at most six
    // digits, so "U+", the digits and the NUL need 9 bytes.
    char buf[16];
    // The header has no increment, because each pass moves i by the length of the sequence it has
    // just shown.
    for (size_t i = 0; i < s.size();) {
        unsigned b = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length: 110 is 6, 1110 is 14, 11110 is 30.
        // Continuation bytes 0x80 to 0xBF and bytes from 0xF8 up match none of them and get 0.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Keeps the payload bits of the lead byte. For length 0 the last mask applies too, but
        // that value is not used, since the byte is then printed as it stands.
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < len; k++) {
            // The bounds test comes first so that a sequence cut off by the end of the string is
            // not read past it. That happens in ordinary use, as expect_same_bytes passes in
            // pieces cut at a fixed byte count.
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                len = 0;  // broken sequence: show the lead byte alone
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (len == 0) {
            snprintf(buf, sizeof buf, "<%02X>", b);
            // One byte is consumed here. With len left at 0, i would stay where it is and the loop
            // would not end.
            len = 1;
        } else if (cp > 0x20 && cp < 0x7F) {
            // Only 0x21 to 0x7E are shown as themselves. A space goes to the other branch and
            // appears as U+0020, because a space already separates the entries of the list.
            snprintf(buf, sizeof buf, "%c", static_cast<char>(cp));
        } else {
            snprintf(buf, sizeof buf, "U+%04X", cp);
        }
        d += d.empty() ? "" : " ";
        d += buf;
        i += len;
    }
    return d;
}

// Fails with the first differing byte and the code points around it; large outputs stay short.
static void expect_same_bytes(const std::string& got, const std::string& want) {
    // A result of npos means that the strings are equal. Otherwise it is the byte offset around
    // which the message is built.
    size_t at = first_difference(got, want);
    if (at == std::string::npos) {
        return;
    }
    // The window starts 24 bytes before the difference and spans 64. A difference at byte 100
    // shows bytes 76 to 139. The test keeps the unsigned subtraction from wrapping near the start.
    // The window may open inside a UTF-8 sequence, and its first bytes then appear as <XX>.
    size_t from = at < 24 ? 0 : at - 24;
    // This records a failure without leaving the test, so callers go on to check standard error,
    // the status and the rows that follow.
    ADD_FAILURE() << "output differs at byte " << at << " (got " << got.size() << " bytes, want "
                  << want.size() << ")\n got: " << describe(got.substr(from, 64))
                  << "\nwant: " << describe(want.substr(from, 64));
}

// One conversion: the input bytes, what standard output must hold, what standard error must
// hold. Every row of these tables ends with status 0.
struct conversion_case {
    // Shown by SCOPED_TRACE when a check on the row fails, so it should tell the row apart from
    // the others in its table.
    const char* name;      // what the row shows
    std::string input;     // Beta Code bytes on standard input
    std::string expected;  // bytes on standard output
    // A row that gives three values leaves this empty and so also checks that nothing was written
    // to standard error. Only rows expecting a diagnostic need the fourth value.
    std::string err = "";  // bytes on standard error
};

// Gives every row a run of its own, so a mode or an open quotation left by one row does not reach
// the next. That is why a row beginning in Greek needs no code, even after a row that ends in
// Hebrew mode. The checks do not stop the loop, so one run of the test reports all failing rows.
template <size_t N>
static void expect_conversions(const conversion_case (&rows)[N]) {
    for (const conversion_case& row : rows) {
        SCOPED_TRACE(row.name);
        run_result r = run_tessarix({}, row.input);
        expect_same_bytes(r.out, row.expected);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, 0);
    }
}

// Converts `input` from standard input and again from a file named with -i: the read sizes
// differ between a pipe and a file, the result must not.
static void expect_converted_both_ways(const std::string& input, const std::string& expected) {
    {
        // The braces around this half end the trace label with it. Without them a failure in the
        // file half would carry both labels.
        SCOPED_TRACE("standard input");
        run_result r = run_tessarix({}, input);
        expect_same_bytes(r.out, expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    SCOPED_TRACE("input file");
    std::string dir = make_temp_dir();
    std::string path = dir + "/in.beta";
    write_file(path, input);
    // Standard input is empty in this run, so output that matches can only have come from the
    // named file.
    run_result r = run_tessarix({"-i", path}, "");
    expect_same_bytes(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // None of the checks above returns early, so the directory is removed after a mismatch as
    // well.
    remove_tree(dir);
}


// The spaces matter: several neighbours would otherwise join into one token, as "\\+" does to give
// 0x1FED. The expected lists in the Greek, Coptic and Hebrew tests follow this order mark by mark,
// so a change here has to be made in those lists too.
const char* const PUNCTUATION = "! . , : ; - _ # ) ( / = \\ + | ? < >";  // each on its own

// The letter after a code shows which mode it selected: a becomes alpha in Greek, stays a in Latin
// and gives 0x5E2 in Hebrew. Coptic rows use A, because small a has no entry there. Many $ rows
// begin with & so that the change back to Greek is visible; without it they would pass even if the
// code did nothing.
TEST(Conversion, ModeCodesAndDigits) {
    // The rows show how many digits belong to a code, since a digit too many is copied. In
    // "&$123a" the code is $12, so 3 is written and then alpha. In "&301a" the code is &30, so the
    // output is 1a, whereas "&300a" is taken whole and selects Hebrew.
    const conversion_case rows[] = {
        {"digits pass through", "0123456789", "0123456789"},
        {"& alone selects Latin and writes nothing", "&a", "a"},
        {"$ alone selects Greek and writes nothing", "&a$a", cps({'a', 0x3B1})},
        {"$0 ends after its digit", "&$0a", cps({0x3B1})},
        {"$1 takes one more digit", "&$123a", cps({'3', 0x3B1})},
        {"$4 takes one more digit", "&$49a", cps({0x3B1})},
        {"$52 is Greek and a digit", "&$52a", cps({'2', 0x3B1})},
        {"$51 is Greek", "&$51a", cps({0x3B1})},
        {"$50 is Coptic", "$50A", cps({0x2C81})},
        {"$53 is Hebrew", "$53a", cps({0x5E2})},
        {"$530 is Hebrew and a digit", "$530a", cps({'0', 0x5E2})},
        {"$70 is one code", "&$70a", cps({0x3B1})},
        {"$7 takes only 0", "&$71a", cps({'1', 0x3B1})},
        {"$6 ends after its digit", "&$66a", cps({'6', 0x3B1})},
        {"$9 ends after its digit", "&$90a", cps({'0', 0x3B1})},
        {"&0 ends after its digit", "&00a", "0a"},
        {"&5 ends after its digit", "&55a", "5a"},
        {"&1 takes one more digit", "&12a", "a"},
        {"&1 alone before a letter", "&1a", "a"},
        {"&2 takes one more digit", "&29a", "a"},
        {"&4 takes one more digit", "&40a", "a"},
        {"&100 is Coptic", "&100A", cps({0x2C81})},
        {"&1000 is Coptic and a digit", "&1000A", cps({'0', 0x2C81})},
        {"&101 is Latin and a digit", "&101a", "1a"},
        {"&30 is Latin", "&30a", "a"},
        {"&300 is Hebrew", "&300a", cps({0x5E2})},
        {"&301 is Latin and a digit", "&301a", "1a"},
        {"&3000 is Hebrew and a digit", "&3000a", cps({'0', 0x5E2})},
        {"code right after a letter", "e&a", cps({0x3B5, 'a'})},
        {"switch to the mode in force", "$$a", cps({0x3B1})},
        {"mode lasts across lines", "&a\nb\n", "a\nb\n"},
        {"digit after a letter", "a5", cps({0x3B1, '5'})},
        {"k1 drops its digit", "k1", cps({0x3BA})},
        {"k3 keeps its digit", "k3", cps({0x3BA, '3'})},
        {"K is not a final-form letter", "K1", cps({0x3BA, '1'})},
        {"t is not a final-form letter", "t2", cps({0x3C4, '2'})},
        {"final-form letters drop their digit", "T2m1n2p1", cps({0x3C4, 0x3BC, 0x3BD, 0x3C0})},
        {"digits in Latin mode", "& 42", " 42"},
        {"digits in Coptic mode", "$50 42", " 42"},
        {"digits in Hebrew mode", "$53 42", " 42"},
    };
    expect_conversions(rows);
}

TEST(Conversion, GreekLettersAndPunctuation) {
    // Greek alphabetical order, matching the typed string letter for letter: q is theta, c is xi,
    // x is chi, y is psi, w is omega. The values jump from 0x3C1 to 0x3C3 because an s followed by
    // a letter is the medial sigma; 0x3C2 is reached through j here.
    const std::string alphabet =
        cps({0x3B1, 0x3B2, 0x3B3, 0x3B4, 0x3B5, 0x3B6, 0x3B7, 0x3B8, 0x3B9, 0x3BA, 0x3BB, 0x3BC,
             0x3BD, 0x3BE, 0x3BF, 0x3C0, 0x3C1, 0x3C3, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9});
    // Each capital lies 0x20 below its small letter: 0x3B1 and 0x391. The list skips 0x3A2 for the
    // same reason as the small one skips 0x3C2; the row for "*j" covers that value.
    const std::string capitals =
        cps({0x391, 0x392, 0x393, 0x394, 0x395, 0x396, 0x397, 0x398, 0x399, 0x39A, 0x39B, 0x39C,
             0x39D, 0x39E, 0x39F, 0x3A0, 0x3A1, 0x3A3, 0x3A4, 0x3A5, 0x3A6, 0x3A7, 0x3A8, 0x3A9});
    const conversion_case rows[] = {
        {"small letters", "abgdezhqiklmncoprstufxyw", alphabet},
        {"upper-case letters are small letters", "ABGDEZHQIKLMNCOPRSTUFXYW", alphabet},
        {"asterisk capitals",
         "*a*b*g*d*e*z*h*q*i*k*l*m*n*c*o*p*r*s*t*u*f*x*y*w", capitals},
        {"asterisk capitals typed upper-case",
         "*A*B*G*D*E*Z*H*Q*I*K*L*M*N*C*O*P*R*S*T*U*F*X*Y*W", capitals},
        {"j is final sigma, v digamma", "jvV", cps({0x3C2, 0x3DD, 0x3DD})},
        {"capital j", "*j", cps({0x3A2})},
        {"asterisk alone is copied", "* a", cps({'*', ' ', 0x3B1})},
        {"asterisk at the end", "a*", cps({0x3B1, '*'})},
        {"punctuation and lone marks", PUNCTUATION,
         cps({'!', ' ', '.', ' ', ',', ' ', 0xB7, ' ', ';', ' ', 0x2010, ' ', 0x2014, ' ',
              0x374, ' ', 0x313, ' ', 0x314, ' ', 0x301, ' ', 0x342, ' ', 0x300, ' ', 0x308,
              ' ', 0x345, ' ', 0x323, ' ', 0x2039, ' ', 0x203A})},
        {"mark after a letter that cannot carry it", "b)", cps({0x3B2, 0x313})},
        {"apostrophe after e", "e'", cps({0x3B5, 0x2BC})},
        {"apostrophe after o", "o'", cps({0x3BF, 0x2BC})},
        {"unnamed bytes are copied", " %@[]^~}\t\r\n\x7F", " %@[]^~}\t\r\n\x7F"},
    };
    expect_conversions(rows);
}

// Latin mode copies asterisks, backslashes and the digits of final-form letters, which the other
// modes consume or convert. The two exceptions here are the apostrophe and the backquote, which
// still become 0x2BC and 0x2BB.
TEST(Conversion, LatinLettersAndPunctuation) {
    const conversion_case rows[] = {
        {"letters as typed", "&abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ",
         "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"capitals as typed", "&*a*S*w", "*a*S*w"},
        {"grave forms as typed", "&a\\ *\\a b\\ *\\b", "a\\ *\\a b\\ *\\b"},
        {"final-form letters keep their digit", "&T2 k1 n2", "T2 k1 n2"},
        {"punctuation as typed", std::string("&") + PUNCTUATION, PUNCTUATION},
        {"apostrophe and grave", "&e'`", cps({'e', 0x2BC, 0x2BB})},
    };
    expect_conversions(rows);
}

// Case selects different letters in this mode and does not make capitals: K gives 0x2C95, k gives
// 0x3E7. The asterisk makes the capital, which in these rows is the code point just below the
// small one, as with A at 0x2C81 and *A at 0x2C80. The marks differ from the Greek list in two
// places: = writes 0x301, and ? stays as typed.
TEST(Conversion, CopticLettersAndPunctuation) {
    const conversion_case rows[] = {
        {"upper-case letters give small letters", "$50ABCDEFGHIKLMNOPQRSTUVWXZ",
         cps({0x2C81, 0x2C83, 0x2C9D, 0x2C87, 0x2C89, 0x2CAB, 0x2C85, 0x2C8F, 0x2C93, 0x2C95,
              0x2C97, 0x2C99, 0x2C9B, 0x2C9F, 0x2CA1, 0x2C91, 0x2CA3, 0x2CA5, 0x2CA7, 0x2CA9,
              0x2C8B, 0x2CB1, 0x2CAD, 0x2C8D})},
        {"lower-case letters with an entry", "$50fghjkst",
         cps({0x3E5, 0x3ED, 0x3E9, 0x3EB, 0x3E7, 0x3E3, 0x3EF})},
        {"asterisk capitals", "$50*A*S*f*s*t", cps({0x2C80, 0x2CA4, 0x3E4, 0x3E2, 0x3EE})},
        {"grave forms add a combining grave", "$50A\\*\\A", cps({0x2C81, 0x300, 0x2C80, 0x300})},
        {"letters without an entry", "$50a*a", cps({0x01, 0x00})},
        {"final-form letters drop their digit", "$50T2k1", cps({0x2CA7, 0x3E7})},
        {"punctuation and lone marks", std::string("$50") + PUNCTUATION,
         cps({'!', ' ', '.', ' ', ',', ' ', 0xB7, ' ', ';', ' ', 0x2010, ' ', 0x2014, ' ',
              0x374, ' ', 0x313, ' ', 0x314, ' ', 0x301, ' ', 0x301, ' ', 0x300, ' ', 0x308,
              ' ', 0x345, ' ', '?', ' ', 0x2039, ' ', 0x203A})},
    };
    expect_conversions(rows);
}

// A final form lies one below the ordinary letter: T2 gives 0x5E5 and T1 gives 0x5E6. Two rows
// look alike but differ: a letter without an entry writes one NUL byte, while an asterisk capital
// writes nothing at all. Of the punctuation, only the underscore changes.
TEST(Conversion, HebrewLettersAndPunctuation) {
    const conversion_case rows[] = {
        {"letters", "$53AHQSTabdghklmnpqrstvyz",
         cps({0x5D0, 0x5D7, 0x5D8, 0x5E1, 0x5E6, 0x5E2, 0x5D1, 0x5D3, 0x5D2, 0x5D4, 0x5DB,
              0x5DC, 0x5DE, 0x5E0, 0x5E4, 0x5E7, 0x5E8, 0x5E9, 0x5EA, 0x5D5, 0x5D9, 0x5D6})},
        {"final forms with 2", "$53T2k2m2n2p2", cps({0x5E5, 0x5DA, 0x5DD, 0x5DF, 0x5E3})},
        {"ordinary forms with 1", "$53T1k1m1n1p1", cps({0x5E6, 0x5DB, 0x5DE, 0x5E0, 0x5E4})},
        {"backslash after a letter is dropped", "$53k\\a\\", cps({0x5DB, 0x5E2})},
        {"K is not a final-form letter", "$53K2", cps({0x00, '2'})},
        {"letter without an entry", "$53e", cps({0x00})},
        {"capitals vanish", "$53*a*\\a*T", ""},
        {"punctuation and lone marks", std::string("$53") + PUNCTUATION,
         std::string("! . , : ; - ") + cps({0x2014}) + " # ) ( / = \\ + | ? < >"},
    };
    expect_conversions(rows);
}

// The backslash follows a small letter but stands between the asterisk and the letter of a
// capital. "*\\A" is therefore one character, while "*A\\" is a capital alpha followed by a
// separate grave. Consonants keep the typed ASCII letter and backslash, even in Greek mode.
TEST(Conversion, CapitalsAndGraveForms) {
    const std::string small_grave =
        cps({0x1F70, 0x1F72, 0x1F74, 0x1F76, 0x1F78, 0x1F7A, 0x1F7C});
    const std::string capital_grave =
        cps({0x1FBA, 0x1FC8, 0x1FCA, 0x1FDA, 0x1FF8, 0x1FEA, 0x1FFA});
    const conversion_case rows[] = {
        {"small grave forms", "a\\e\\h\\i\\o\\u\\w\\", small_grave},
        {"small grave forms typed upper-case", "A\\E\\H\\I\\O\\U\\W\\", small_grave},
        {"capital grave forms", "*\\a*\\e*\\h*\\i*\\o*\\u*\\w", capital_grave},
        {"capital grave forms typed upper-case", "*\\A*\\E*\\H*\\I*\\O*\\U*\\W", capital_grave},
        {"grave on a consonant is written as typed", "b\\ r\\", "b\\ r\\"},
        {"capital grave on a consonant is written as typed", "*\\b", "*\\b"},
        {"grave after a capital stands alone", "*A\\", cps({0x391, 0x300})},
        {"S then a backslash is final sigma and a grave", "S\\", cps({0x3C2, 0x300})},
        {"capital then a small letter", "*aa", cps({0x391, 0x3B1})},
    };
    expect_conversions(rows);
}

// A final sigma needs a following byte that is neither a letter nor a digit, so s at the end of
// input stays medial. The byte looked at is not consumed: in "s a" the space is still copied, and
// in "s*a" the asterisk still makes a capital. The digits 1, 2 and 3 choose the form and vanish,
// while other digits are copied.
TEST(Conversion, FinalSigma) {
    // In "ss." the first s is followed by a letter and gives 0x3C3, and the second by a full stop
    // and gives 0x3C2. Outside Greek the same lookahead shows as a change of letter case: Hebrew s
    // before a space is 0x5E9, but before an apostrophe it gives 0x5E1, the value of S. Latin S
    // before a full stop becomes s.
    const conversion_case rows[] = {
        {"end of input", "s", cps({0x3C3})},
        {"S at the end of input", "S", cps({0x3C3})},
        {"before a line feed", "s\n", cps({0x3C2, '\n'})},
        {"before a space", "s a", cps({0x3C2, ' ', 0x3B1})},
        {"S before a space", "S a", cps({0x3C2, ' ', 0x3B1})},
        {"before a NUL", bytes("s\0a"), cps({0x3C2, 0x00, 0x3B1})},
        {"before an apostrophe", "s'", cps({0x3C2, 0x2BC})},
        {"S before an apostrophe", "S'", cps({0x3C2, 0x2BC})},
        {"ss.", "ss.", cps({0x3C3, 0x3C2, '.'})},
        {"before an asterisk", "s*a", cps({0x3C2, 0x391})},
        {"before a backslash", "s\\", cps({0x3C2, 0x300})},
        {"s1 is medial", "s1", cps({0x3C3})},
        {"s2 is final", "s2", cps({0x3C2})},
        {"s3 is lunate", "s3", cps({0x3F2})},
        {"s4 is a letter and a digit", "s4", cps({0x3C3, '4'})},
        {"s0 is a letter and a digit", "s0", cps({0x3C3, '0'})},
        {"before a letter", "sa", cps({0x3C3, 0x3B1})},
        {"before punctuation", "s,s.s:s;s-", cps({0x3C2, ',', 0x3C2, '.', 0x3C2, 0xB7, 0x3C2, ';',
                                                  0x3C2, 0x2010})},
        {"before marks", "s)s(s/s=s+s|",
         cps({0x3C2, 0x313, 0x3C2, 0x314, 0x3C2, 0x301, 0x3C2, 0x342, 0x3C2, 0x308, 0x3C2, 0x345})},
        {"before a double quote", "s\"", cps({0x3C2, 0xAB})},
        {"before a span", "s{x}", cps({0x3C2, 'x'})},
        {"before a mode code", "s&s", cps({0x3C2, 's'})},
        {"before tab and carriage return", "s\ts\r\n", cps({0x3C2, '\t', 0x3C2, '\r', '\n'})},
        {"before UTF-8 bytes", "s\xCE\xB1", cps({0x3C2, 0x3B1})},
        {"before unnamed bytes", "s%s~", cps({0x3C2, '%', 0x3C2, '~'})},
        {"capital S before a space", "*s a", cps({0x3A3, ' ', 0x3B1})},
        {"*s2 is a capital and a digit", "*s2", cps({0x3A3, '2'})},
        {"*S1 is a capital and a digit", "*S1", cps({0x3A3, '1'})},
        {"*s3 is capital lunate", "*s3", cps({0x3F9})},
        {"Hebrew S before a space", "$53S ", cps({0x5E1, ' '})},
        {"Hebrew s before a space", "$53s ", cps({0x5E9, ' '})},
        {"Hebrew s before an apostrophe", "$53s'", cps({0x5E1, 0x2018})},
        {"Hebrew s at the end", "$53s", cps({0x5E9})},
        {"Hebrew S at the end", "$53S", cps({0x5E1})},
        {"Coptic s before a space", "$50s ", cps({0x3E3, ' '})},
        {"Coptic S before a space", "$50S ", cps({0x2CA5, ' '})},
        {"Coptic s before an apostrophe", "$50s'", cps({0x2CA5, 0x2BC})},
        {"Coptic s at the end", "$50s", cps({0x3E3})},
        {"Latin S before a full stop", "&S.", "s."},
        {"Latin S before an apostrophe", "&S'", cps({'s', 0x2BC})},
        {"Latin S at the end", "&S", "S"},
        {"Latin s before a space", "&s ", "s "},
    };
    expect_conversions(rows);
}

// One row of a precomposed-letter table: the marks as typed, and the code point of each
// column, 0 where no rule accepts the combination.
struct mark_row {
    // The order is part of the token. "+/" and "/+" are both accepted and have a row each, while
    // "/)" is no token and has none.
    const char* marks;  // breathing, accent, diaeresis, breve or macron, as typed
    // Tables with three columns leave the other five values zero. The string of column letters
    // decides how many are read, so it must have no more than eight letters and must follow the
    // order of the values.
    uint32_t cp[8];     // one per column letter
};

// Small letters: the letter, then the marks.
const char* const SMALL_LETTERS = "aehiouwr";  // the columns of small_marks
// Row ")/" under a is the token "a)/", which writes 0x1F04. The plain grave and the plain
// diaeresis are left out because what they write depends on the mode, while these cells must hold
// for Greek, Coptic and Hebrew alike. They have tests of their own.
const mark_row small_marks[] = {  // a row per mark sequence
    {")", {0x1F00, 0x1F10, 0x1F20, 0x1F30, 0x1F40, 0x1F50, 0x1F60, 0x1FE4}},
    {"(", {0x1F01, 0x1F11, 0x1F21, 0x1F31, 0x1F41, 0x1F51, 0x1F61, 0x1FE5}},
    {")\\", {0x1F02, 0x1F12, 0x1F22, 0x1F32, 0x1F42, 0x1F52, 0x1F62, 0}},
    {"(\\", {0x1F03, 0x1F13, 0x1F23, 0x1F33, 0x1F43, 0x1F53, 0x1F63, 0}},
    {")/", {0x1F04, 0x1F14, 0x1F24, 0x1F34, 0x1F44, 0x1F54, 0x1F64, 0}},
    {"(/", {0x1F05, 0x1F15, 0x1F25, 0x1F35, 0x1F45, 0x1F55, 0x1F65, 0}},
    {")=", {0x1F06, 0, 0x1F26, 0x1F36, 0, 0x1F56, 0x1F66, 0}},
    {"(=", {0x1F07, 0, 0x1F27, 0x1F37, 0, 0x1F57, 0x1F67, 0}},
    {"/", {0x03AC, 0x03AD, 0x03AE, 0x03AF, 0x03CC, 0x03CD, 0x03CE, 0}},
    {"=", {0x1FB6, 0, 0x1FC6, 0x1FD6, 0, 0x1FE6, 0x1FF6, 0}},
    {"'", {0x1FB0, 0, 0, 0x1FD0, 0, 0x1FE0, 0, 0}},
    {"&", {0x1FB1, 0, 0, 0x1FD1, 0, 0x1FE1, 0, 0}},
    {"+/", {0, 0, 0, 0x0390, 0, 0x03B0, 0, 0}},
    {"/+", {0, 0, 0, 0x0390, 0, 0x03B0, 0, 0}},
    {"+\\", {0, 0, 0, 0x1FD2, 0, 0x1FE2, 0, 0}},
    {"\\+", {0, 0, 0, 0x1FD2, 0, 0x1FE2, 0, 0}},
    {"+=", {0, 0, 0, 0x1FD7, 0, 0x1FE7, 0, 0}},
    {"=+", {0, 0, 0, 0x1FD7, 0, 0x1FE7, 0, 0}},
};

// Small letters with iota subscript: the letter, the marks, then the vertical bar.
const char* const SUBSCRIPT_LETTERS = "ahw";  // the only letters that take the iota subscript
// Row ")/" under a is "a)/|" and gives 0x1F84. The empty mark string stands for a letter followed
// directly by the bar, so "a|" gives 0x1FB3.
const mark_row small_subscript[] = {  // a row per mark sequence before the bar
    {"", {0x1FB3, 0x1FC3, 0x1FF3}},     {")", {0x1F80, 0x1F90, 0x1FA0}},
    {"(", {0x1F81, 0x1F91, 0x1FA1}},    {")\\", {0x1F82, 0x1F92, 0x1FA2}},
    {"(\\", {0x1F83, 0x1F93, 0x1FA3}},  {")/", {0x1F84, 0x1F94, 0x1FA4}},
    {"(/", {0x1F85, 0x1F95, 0x1FA5}},   {")=", {0x1F86, 0x1F96, 0x1FA6}},
    {"(=", {0x1F87, 0x1F97, 0x1FA7}},   {"\\", {0x1FB2, 0x1FC2, 0x1FF2}},
    {"/", {0x1FB4, 0x1FC4, 0x1FF4}},    {"=", {0x1FB7, 0x1FC7, 0x1FF7}},
};

// Capitals: the asterisk, the marks, then the letter.
const char* const CAPITAL_LETTERS = "AEHIOUWR";  // the columns of capital_marks
// Row ")/" under A is "*)/A", giving 0x1F0C. U has no smooth breathing forms, hence the zeros in
// its column; UndefinedCombinationsFallApart checks that "*)U" breaks up into separate tokens.
const mark_row capital_marks[] = {  // a row per mark sequence after the asterisk
    {")", {0x1F08, 0x1F18, 0x1F28, 0x1F38, 0x1F48, 0, 0x1F68, 0}},
    {"(", {0x1F09, 0x1F19, 0x1F29, 0x1F39, 0x1F49, 0x1F59, 0x1F69, 0x1FEC}},
    {")\\", {0x1F0A, 0x1F1A, 0x1F2A, 0x1F3A, 0x1F4A, 0, 0x1F6A, 0}},
    {"(\\", {0x1F0B, 0x1F1B, 0x1F2B, 0x1F3B, 0x1F4B, 0x1F5B, 0x1F6B, 0}},
    {")/", {0x1F0C, 0x1F1C, 0x1F2C, 0x1F3C, 0x1F4C, 0, 0x1F6C, 0}},
    {"(/", {0x1F0D, 0x1F1D, 0x1F2D, 0x1F3D, 0x1F4D, 0x1F5D, 0x1F6D, 0}},
    {")=", {0x1F0E, 0, 0x1F2E, 0x1F3E, 0, 0, 0x1F6E, 0}},
    {"(=", {0x1F0F, 0, 0x1F2F, 0x1F3F, 0, 0x1F5F, 0x1F6F, 0}},
    {"/", {0x0386, 0x0388, 0x0389, 0x038A, 0x038C, 0x038E, 0x038F, 0}},
    {"+", {0, 0, 0, 0x03AA, 0, 0x03AB, 0, 0}},
    {"'", {0x1FB8, 0, 0, 0x1FD8, 0, 0x1FE8, 0, 0}},
    {"&", {0x1FB9, 0, 0, 0x1FD9, 0, 0x1FE9, 0, 0}},
};

// Capitals with iota subscript: the asterisk, the marks, the letter, the bar.
const mark_row capital_subscript[] = {  // columns SUBSCRIPT_LETTERS, either case
    {"", {0x1FBC, 0x1FCC, 0x1FFC}},     {")", {0x1F88, 0x1F98, 0x1FA8}},
    {"(", {0x1F89, 0x1F99, 0x1FA9}},    {")\\", {0x1F8A, 0x1F9A, 0x1FAA}},
    {"(\\", {0x1F8B, 0x1F9B, 0x1FAB}},  {")/", {0x1F8C, 0x1F9C, 0x1FAC}},
    {"(/", {0x1F8D, 0x1F9D, 0x1FAD}},   {")=", {0x1F8E, 0x1F9E, 0x1FAE}},
    {"(=", {0x1F8F, 0x1F9F, 0x1FAF}},
};

// A precomposed-letter token: a mark pair, a sigma form, or one cell of the tables above.
struct token_case {
    std::string text;  // the token as typed
    // Sigma forms are listed here in both cases because, unlike the table cells, these entries do
    // not pass through add_cells, which adds the second case.
    uint32_t cp;       // what it writes outside Latin mode
};

// The spacing mark pairs and the sigma forms, taken as they stand.
const token_case pairs_and_sigmas[] = {  // both orders of the diaeresis pairs, both cases of s
    {")\\", 0x1FCD}, {")/", 0x1FCE}, {")=", 0x1FCF}, {"(\\", 0x1FDD}, {"(/", 0x1FDE},
    {"(=", 0x1FDF},  {"+\\", 0x1FED}, {"\\+", 0x1FED}, {"+/", 0x1FEE}, {"/+", 0x1FEE},
    {"+=", 0x1FC1},  {"=+", 0x1FC1}, {"S1", 0x03C3}, {"s1", 0x03C3}, {"S2", 0x03C2},
    {"s2", 0x03C2},  {"S3", 0x03F2}, {"s3", 0x03F2}, {"*S3", 0x03F9}, {"*s3", 0x03F9},
};

// Expects an ASCII letter. Whatever is not a small letter is treated as a capital, so a mark would
// turn into something else: ')' would become 'I'.
static char other_case(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A')
                                  : static_cast<char>(c - 'A' + 'a');
}

// Every cell of a table, with its letter typed in both cases.
template <size_t N>
static void add_cells(std::vector<token_case>& out, const mark_row (&rows)[N],
                      const char* letters, bool capital, const char* after) {
    for (const mark_row& row : rows) {
        // Stops at the NUL that ends the letters, so for "ahw" three of the eight values are
        // looked at.
        for (int i = 0; letters[i] != 0; i++) {
            // Zero marks a combination that is no single token. Expecting one character for it
            // would be wrong, since its parts are converted separately.
            if (row.cp[i] == 0) {
                continue;
            }
            // Two tokens come from each filled cell, both expecting the same code point, because
            // the case of the typed letter makes no difference to these tokens. This is the factor
            // 2 in the count that PrecomposedFormsInEveryMode asserts.
            for (char letter : {letters[i], other_case(letters[i])}) {
                // A capital is asterisk, marks, letter, and a small letter is letter, marks. The
                // text in `after` ends both, so with "|" the results are "*)/A|" and "a)/|".
                std::string text = capital ? std::string("*") + row.marks + letter
                                           : std::string(1, letter) + row.marks;
                out.push_back({text + after, row.cp[i]});
            }
        }
    }
}

// The order of the list is free, but it must stay the same during a test, since the caller matches
// outputs to tokens by position.
static std::vector<token_case> precomposed_tokens() {
    std::vector<token_case> tokens;
    add_cells(tokens, small_marks, SMALL_LETTERS, false, "");
    add_cells(tokens, small_subscript, SUBSCRIPT_LETTERS, false, "|");
    add_cells(tokens, capital_marks, CAPITAL_LETTERS, true, "");
    add_cells(tokens, capital_subscript, SUBSCRIPT_LETTERS, true, "|");
    for (const token_case& t : pairs_and_sigmas) {
        tokens.push_back(t);
    }
    return tokens;
}

// Keeps empty pieces, so n spaces give n + 1 pieces: " a b" splits into "", "a" and "b". Dropping
// them would shift later tokens against their expected values and hide a token that wrote nothing.
static std::vector<std::string> split_spaces(const std::string& s) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at = s.find(' '); at != std::string::npos; at = s.find(' ', from)) {
        pieces.push_back(s.substr(from, at - from));
        from = at + 1;
    }
    // Adds what follows the last space. When the string ends in a space, from equals its size and
    // substr gives an empty piece.
    pieces.push_back(s.substr(from));
    return pieces;
}

// Every precomposed-letter token, space-separated in one input per mode: Greek, Coptic and
// Hebrew modes write the precomposed character, Latin mode the token as typed.
TEST(Conversion, PrecomposedFormsInEveryMode) {
    struct mode_case {
        const char* name;  // the mode
        // Empty for Greek, the mode in which a run begins. The code itself writes nothing, so the
        // output starts with the first space.
        const char* code;  // the code that selects it
        bool latin;        // the token is written as typed
    };
    const mode_case modes[] = {
        {"Greek", "", false},
        {"Coptic", "$50", false},
        {"Hebrew", "$53", false},
        {"Latin", "&", true},
    };
    const std::vector<token_case> tokens = precomposed_tokens();
    // every cell in both cases, then the mark pairs and sigma forms
    ASSERT_EQ(tokens.size(), 2u * (84 + 36 + 64 + 27) + 20);
    for (const mode_case& mode : modes) {
        SCOPED_TRACE(mode.name);
        std::string input = mode.code;
        std::vector<std::string> want;
        for (const token_case& t : tokens) {
            // The space separates the tokens so that marks of one cannot join the next, and it is
            // copied in every mode, so the output can be split at the same places. Being put in
            // front, it also keeps the first token apart from the mode code.
            input += " " + t.text;
            if (!mode.latin) {
                want.push_back(cps({t.cp}));
            } else if (t.text == "*(\\u") {  // rule 143: a backslash and u make an empty escape
                // Three bytes are expected: the asterisk, the parenthesis and a NUL. Only the
                // small u does this; the same token typed with U is left as it is.
                want.push_back(bytes("*(\0"));
            } else {
                want.push_back(t.text);
            }
        }
        run_result r = run_tessarix({}, input);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> got = split_spaces(r.out);
        // One more piece than tokens, for the empty text before the first space. This has to stop
        // the test, because the loop below reads got[i + 1] for each token and would run past the
        // end of a shorter list.
        ASSERT_EQ(got.size(), want.size() + 1) << describe(r.out.substr(0, 200));
        EXPECT_EQ(got[0], "");
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE(tokens[i].text);
            expect_same_bytes(got[i + 1], want[i]);
        }
    }
}

// The longest token wins, even where a shorter one has a meaning of its own. In "a&a" the &
// belongs to the macron, so the second a is still Greek. In "b=+" nothing joins b, which leaves
// "=+" to be read as a pair giving 0x1FC1. The acute gives the tonos code points, 0x3AC for "a/".
TEST(Conversion, SingleTokensFromTheTables) {
    const conversion_case rows[] = {
        {"a)/ then iota subscript", "a)/|", cps({0x1F84})},
        {"A)/ is the same token as a)/", "A)/", cps({0x1F04})},
        {"capital with iota subscript either case", "*)/A|*)/a|", cps({0x1F8C, 0x1F8C})},
        {"*A then iota subscript", "*A|", cps({0x1FBC})},
        {"diaeresis and acute in either order", "i+/i/+", cps({0x390, 0x390})},
        {"acute gives tonos", "a/*/W", cps({0x3AC, 0x38F})},
        {"rho with rough breathing", "r(*(r", cps({0x1FE5, 0x1FEC})},
        {"breve, not an apostrophe", "a'", cps({0x1FB0})},
        {"macron does not switch to Latin", "a&a", cps({0x1FB1, 0x3B1})},
        {"capital macron does not switch to Latin", "*&Aa", cps({0x1FB9, 0x3B1})},
        {"capital I with diaeresis, both rules", "*+I*+i", cps({0x3AA, 0x3AA})},
        {"Coptic mode writes the Greek character", "$50a)s2", cps({0x1F00, 0x3C2})},
        {"Hebrew mode writes the Greek character", "$53a)s2", cps({0x1F00, 0x3C2})},
        {"pairs after a letter that cannot carry them", "b=+", cps({0x3B2, 0x1FC1})},
    };
    expect_conversions(rows);
}

// The scanner takes the longest token it can and starts again on what is left. "a=)" gives 0x1FB6
// for "a=" and then a lone breathing. An asterisk whose capital fails is copied by itself, and the
// letter, now without it, comes out small: "*+/I" gives the asterisk, the pair 0x1FEE and small
// iota.
TEST(Conversion, UndefinedCombinationsFallApart) {
    const conversion_case rows[] = {
        {"*)U", "*)U", cps({'*', 0x313, 0x3C5})},
        {"b)/", "b)/", cps({0x3B2, 0x1FCE})},
        {"a=)", "a=)", cps({0x1FB6, 0x313})},
        {"*A)", "*A)", cps({0x391, 0x313})},
        {"a|)", "a|)", cps({0x1FB3, 0x313})},
        {"*+/I", "*+/I", cps({'*', 0x1FEE, 0x3B9})},
        {"*)B", "*)B", cps({'*', 0x313, 0x3B2})},
        {"**a", "**a", cps({'*', 0x391})},
        {"e)=", "e)=", cps({0x1F10, 0x342})},
        {"i/(", "i/(", cps({0x3AF, 0x314})},
        {"*/I|", "*/I|", cps({0x38A, 0x345})},
        {"e=", "e=", cps({0x3B5, 0x342})},
        {"o=", "o=", cps({0x3BF, 0x342})},
        {"*)r", "*)r", cps({'*', 0x313, 0x3C1})},
        {"r)/", "r)/", cps({0x1FE4, 0x301})},
        {"a/)", "a/)", cps({0x3AC, 0x313})},
        {"a|/", "a|/", cps({0x1FB3, 0x301})},
        {"e|", "e|", cps({0x3B5, 0x345})},
        {"u)=|", "u)=|", cps({0x1F56, 0x345})},
        {"a)/|)", "a)/|)", cps({0x1F84, 0x313})},
        {"i+/)", "i+/)", cps({0x390, 0x313})},
        {"*)/U", "*)/U", cps({'*', 0x1FCE, 0x3C5})},
        {"*=A", "*=A", cps({'*', 0x342, 0x3B1})},
        {"*+A", "*+A", cps({'*', 0x308, 0x3B1})},
        {"*'E", "*'E", cps({'*', 0x2BC, 0x3B5})},
        {"*|A", "*|A", cps({'*', 0x345, 0x3B1})},
        {"*A)/|", "*A)/|", cps({0x391, 0x1FCE, 0x345})},
        {"/) is no pair", "/)", cps({0x301, 0x313})},
        {")/=", ")/=", cps({0x1FCE, 0x342})},
    };
    expect_conversions(rows);
}

TEST(Conversion, LatinPassthrough) {
    // The literal "*(\0" "41" is split on purpose: written together, \041 would be a single octal
    // escape for '!'.
    const conversion_case rows[] = {
        {"precomposed token as typed", "&a)/", "a)/"},
        {"with iota subscript", "&a)/|", "a)/|"},
        {"capital as typed", "&*(/U", "*(/U"},
        {"capital with iota subscript", "&*)/A|", "*)/A|"},
        {"sigma forms as typed", "&s1 s2 s3 *s3", "s1 s2 s3 *s3"},
        {"spacing mark pairs as typed", "&)/ (= +\\", ")/ (= +\\"},
        {"*(\\u is an escape without digits", "&*(\\u", bytes("*(\0")},
        {"digits after *(\\u are tokens of their own", "&*(\\u41", bytes("*(\0" "41")},
        {"*(\\U is unchanged", "&*(\\U", "*(\\U"},
        {"*\\u is a grave capital, unchanged", "&*\\u", "*\\u"},
        {"u\\ is unchanged", "&u\\", "u\\"},
        {"*)\\u falls apart unchanged", "&*)\\u", "*)\\u"},
        {"escape outside a span is unchanged", "&\\u03b1", "\\u03b1"},
        {"macron token does not switch", "&a&b", "a&b"},
        {"breve token", "&a'", "a'"},
        {"diaeresis tokens", "&i+/ u=+", "i+/ u=+"},
        {"back to Greek", "&a)/$a)/", cps({'a', ')', '/', 0x1F04})},
    };
    expect_conversions(rows);
}

TEST(Conversion, VerbatimSpans) {
    const conversion_case rows[] = {
        {"empty span", "{}", ""},
        {"letters are not Greek", "{abc}", "abc"},
        {"marks and quotes as typed", "{a)/ *s \"'}", "a)/ *s \"'"},
        {"multi-line span", "{a\nb\n}", "a\nb\n"},
        {"NUL ends the passthrough", bytes("{a\0b}a"), cps({'a', 0x3B1})},
        {"unclosed brace is copied", "{a", cps({'{', 0x3B1})},
        {"unclosed brace, the rest converted", "{a)/ s", cps({'{', 0x1F04, ' ', 0x3C3})},
        {"brace before a second brace", "{a{b}", cps({'{', 0x3B1, 'b'})},
        {"two opening braces", "{{a}", "{a"},
        {"mode code inside", "{$50}a", cps({'$', '5', '0', 0x3B1})},
        {"Latin code inside", "{&}a", cps({'&', 0x3B1})},
        {"mode code on a line of its own inside", "{\n$50\n}A",
         cps({'\n', '$', '5', '0', '\n', 0x3B1})},
        {"closing brace alone is copied", "a}", cps({0x3B1, '}'})},
        {"two spans", "{a}{b}", "ab"},
        {"UTF-8 inside", "{\xCE\xB1}", "\xCE\xB1"},
        {"span in Latin mode", "&{a)/\\u03b1}", cps({'a', ')', '/', 0x3B1})},
        {"span in Coptic mode", "$50{A\\u03b1}A", cps({'A', 0x3B1, 0x2C81})},
        {"span in Hebrew mode", "$53{a\\u03b1}a", cps({'a', 0x3B1, 0x5E2})},
        {"unclosed in Latin mode", "&{a", "{a"},
        {"unclosed in Coptic mode", "$50{A", cps({'{', 0x2C81})},
        {"unclosed in Hebrew mode", "$53{a", cps({'{', 0x5E2})},
        {"escape", "{\\u03b1}", cps({0x3B1})},
        {"escape with upper-case digits", "{\\u03B1}", cps({0x3B1})},
        {"two escapes", "{\\u03b1\\u03b2}", cps({0x3B1, 0x3B2})},
        {"short escape", "{\\u41}", "A"},
        {"escape inside text", "{caf\\u00e9!}", cps({'c', 'a', 'f', 0xE9, '!'})},
        {"escape then a letter", "{\\u1F00x}", cps({0x1F00, 'x'})},
        {"seventh digit is text", "{\\u0000411}", "A1"},
        {"each length boundary",
         "{\\u7F\\u80\\u7FF\\u800\\uFFFF\\u10000\\u10FFFF}",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"surrogates and noncharacters are written", "{\\uD800\\uDFFF\\uFFFE}",
         "\xED\xA0\x80\xED\xBF\xBF\xEF\xBF\xBE"},
        {"past U+10FFFF", "{\\u110000z}", "z", ILLEGAL + "110000\n"},
        {"six digits, then a digit", "{\\u1234567}", "7", ILLEGAL + "123456\n"},
        {"largest six digits", "{\\uFFFFFF}a", cps({0x3B1}), ILLEGAL + "FFFFFF\n"},
        {"conversion goes on after the diagnostic", "{\\u110000\\u41}a", cps({'A', 0x3B1}),
         ILLEGAL + "110000\n"},
        {"capital U makes no escape", "{\\U0041}", "\\U0041"},
        {"backslash before another letter", "{a\\b}", "a\\b"},
        {"backslash last", "{a\\}", "a\\"},
        {"two backslashes", "{\\\\}", "\\\\"},
        {"two backslashes, then u0041", "{\\\\u0041}", "\\A"},
        {"escape without digits", "{\\ug}", cps({0x00, 'g'})},
        {"u last", "{x\\u}", cps({'x', 0x00})},
        {"escape outside a span is Beta Code", "\\u03b1",
         cps({0x300, 0x3C5, '0', '3', 0x3B2, '1'})},
    };
    expect_conversions(rows);
}

// There is one open-or-closed flag for Latin and another shared by Greek and Coptic; Hebrew has a
// fixed mark and touches neither. In "\"&\"$\"" the Greek quotation opens, the Latin one opens on
// its own flag, and back in Greek the third mark closes the first.
TEST(Conversion, QuotationMarksAcrossModes) {
    // The last two rows are 24000 and 18004 bytes long, more than one read, so a flag reset
    // between reads would show. The final row has 6002 marks in all: 3000 pairs, one more opening
    // mark, and the added one that closes it.
    const conversion_case rows[] = {
        {"Greek alternates", "\"a\"\"", cps({0xAB, 0x3B1, 0xBB, 0xAB})},
        {"Latin alternates", "&\"a\"\"", cps({0x201C, 'a', 0x201D, 0x201C})},
        {"Hebrew is always low-9", "$53\"\"\"", cps({0x201E, 0x201E, 0x201E})},
        {"Coptic uses the Greek marks", "$50\"\"", cps({0xAB, 0xBB})},
        {"apostrophe and grave in Greek", "'`", cps({0x2BC, 0x2BB})},
        {"apostrophe and grave in Coptic", "$50'`", cps({0x2BC, 0x2BB})},
        {"apostrophe and grave in Hebrew", "$53'`", cps({0x2018, 0x201A})},
        {"Greek quotation closed in Coptic", "\"$50\"", cps({0xAB, 0xBB})},
        {"Latin has its own flag", "\"&\"$\"", cps({0xAB, 0x201C, 0xBB})},
        {"Latin quotation inside a Greek one", "\"&\"\"$\"", cps({0xAB, 0x201C, 0x201D, 0xBB})},
        {"Latin flag kept across Greek", "&\"$\"\"&\"", cps({0x201C, 0xAB, 0xBB, 0x201D})},
        {"Hebrew between Greek marks", "\"$53\"\"$\"", cps({0xAB, 0x201E, 0x201E, 0xBB})},
        {"switch to the mode in force", "\"$\"", cps({0xAB, 0xBB})},
        {"open across a line end", "\"a\nb\"", cps({0xAB, 0x3B1, '\n', 0x3B2, 0xBB})},
        {"odd count stays open", "\"a", cps({0xAB, 0x3B1})},
        {"span leaves the flag alone", "\"{\"}\"", cps({0xAB, '"', 0xBB})},
        {"final sigma before a quote", "\"s\"s\"", cps({0xAB, 0x3C2, 0xBB, 0x3C2, 0xAB})},
        {"the flag carried over many reads", repeat("\"a\" ", 6000),
         repeat(cps({0xAB, 0x3B1, 0xBB, ' '}), 6000)},
        {"an odd count over many reads", repeat("\"a ", 6001) + "\"",
         repeat(cps({0xAB, 0x3B1, ' ', 0xBB, 0x3B1, ' '}), 3000) + cps({0xAB, 0x3B1, ' ', 0xBB})},
    };
    expect_conversions(rows);
}

// A plain diaeresis after i or u is a token whose output depends on the mode: Coptic and Hebrew
// write it as typed inside braces. Adding an accent makes a different token, which gives the Greek
// character there too. After an asterisk the order differs: "*I+" is a capital and a lone mark,
// while the capital with diaeresis is typed "*+I".
TEST(Conversion, DiaeresisTokensInEveryMode) {
    const conversion_case rows[] = {
        {"Greek", "I+ i+ U+ u+", cps({0x3CA, ' ', 0x3CA, ' ', 0x3CB, ' ', 0x3CB})},
        {"Latin", "&I+ i+ U+ u+", "I+ i+ U+ u+"},
        {"Coptic", "$50I+ i+ U+ u+", "{I+} {i+} {U+} {u+}"},
        {"Hebrew", "$53I+ i+ U+ u+", "{I+} {i+} {U+} {u+}"},
        {"with an accent in Coptic mode", "$50I+/ u=+", cps({0x390, ' ', 0x1FE7})},
        {"with an accent in Hebrew mode", "$53U+\\", cps({0x1FE2})},
        {"followed by a breathing", "i+)", cps({0x3CA, 0x313})},
        {"after an asterisk", "*I+", cps({0x399, 0x308})},
    };
    expect_conversions(rows);
}

// "lo/gos" ends in a medial sigma because no byte follows it. The token "*)/A|" needs no byte
// after it and is recognized right at the end of input.
TEST(ConversionEngine, ShortInputs) {
    const conversion_case rows[] = {
        {"empty input", "", ""},
        {"no final line feed", "lo/gos", cps({0x3BB, 0x3CC, 0x3B3, 0x3BF, 0x3C3})},
        {"token at the very end", "lo/gos *)/A|",
         cps({0x3BB, 0x3CC, 0x3B3, 0x3BF, 0x3C2, ' ', 0x1F8C})},
        {"NUL bytes are copied", bytes("\0a\0\0"), cps({0x00, 0x3B1, 0x00, 0x00})},
        {"high bytes are copied", "\x80\xFF\xCE\xB1 \xE1\xBC\x84", "\x80\xFF\xCE\xB1 \xE1\xBC\x84"},
    };
    expect_conversions(rows);
}

// Tokens that begin a few bytes before byte 8192, where the first read ends, give what they
// give inside a short input.
TEST(ConversionEngine, TokensAcrossTheFirstRead) {
    // Each tail ends in a full stop, so the token before it is followed by a byte and the output
    // shows that conversion went on correctly after it.
    const conversion_case tails[] = {
        {"span", "{a)/\\u03b1\n$50}.", cps({'a', ')', '/', 0x3B1, '\n', '$', '5', '0', '.'})},
        {"capital with iota subscript", "*)/A|.", cps({0x1F8C, '.'})},
        {"final sigma", "s\n.", cps({0x3C2, '\n', '.'})},
        {"mode code", "&1000A.", cps({'0', 0x2C81, '.'})},
        {"diaeresis and acute", "I+/.", cps({0x390, '.'})},
        {"unclosed brace", "{a)/.", cps({'{', 0x1F04, '.'})},
    };
    for (const conversion_case& tail : tails) {
        SCOPED_TRACE(tail.name);
        // The offsets move the read boundary through the tail one byte at a time. At 8185 the
        // first seven bytes of the tail lie before it, at 8192 the tail starts exactly on it, and
        // at 8195 the tail lies wholly behind it.
        for (size_t offset = 8185; offset <= 8195; offset++) {
            SCOPED_TRACE(offset);
            // b takes no mark, so the filler never joins the tail's first token
            expect_converted_both_ways(std::string(offset, 'b') + tail.input,
                                       repeat(cps({0x3B2}), offset) + tail.expected);
        }
    }
}

// A span longer than the initial buffer reaches its action whole.
TEST(ConversionEngine, LongSpans) {
    // The unit holds marks, a capital, quotes, a line feed and two mode codes, so any part of the
    // span that was converted by mistake would show in the output.
    const std::string unit = "a)/ *s\n\"'$50&";  // 13 bytes of Beta Code that must stay as typed
    for (size_t length : {40000u, 100000u}) {
        SCOPED_TRACE(length);
        // The division rounds down: 40000 / 13 is 3076 units, or 39988 bytes. The resize below
        // fills the last 12 with x to reach the exact length.
        std::string body = repeat(unit, length / unit.size());
        body.resize(length, 'x');
        std::string input = std::string("a{\\u0003b1") + body + "\\u03b2}a";
        // The first two alphas come from the letter before the span and from the escape that opens
        // it. The one at the end shows that Greek conversion resumes after the closing brace.
        std::string expected = cps({0x3B1, 0x3B1}) + body + cps({0x3B2, 0x3B1});
        expect_converted_both_ways(input, expected);
    }
}

// An opening brace without a closing one holds the whole rest of the input in one token
// before the scanner gives it up and converts the rest.
TEST(ConversionEngine, UnclosedBraceInALargeInput) {
    // Two bytes a pair make 4 MiB of input, and 6 MiB of output since each alpha takes two bytes.
    // The text has no closing brace, so the opening one must come out as itself and the rest as
    // Greek.
    const std::string pairs = repeat("a ", 2 * 1024 * 1024);
    const std::string converted = repeat(cps({0x3B1, ' '}), 2 * 1024 * 1024);
    {
        SCOPED_TRACE("no closing brace");
        expect_converted_both_ways(std::string("a{") + pairs, cps({0x3B1, '{'}) + converted);
    }
    SCOPED_TRACE("a second brace far on");
    const std::string some = repeat("a ", 100000);
    const std::string alphas = repeat(cps({0x3B1, ' '}), 100000);
    // The first brace is given up 200000 bytes later, on meeting the second one. The text between
    // them is converted, {b} is still a span and writes b, and the s at the end of input is
    // medial.
    expect_converted_both_ways(std::string("{") + some + "{b}s",
                               std::string("{") + alphas + "b" + cps({0x3C3}));
}

// Bytes that no rule names, several megabytes of them, are copied byte for byte.
TEST(ConversionEngine, LargePlainInputIsCopied) {
    std::vector<char> plain = {' ', '%', '@', '[', ']', '^', '~', '\n'};
    // An int counter is needed: an unsigned char would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int b = 0x80; b <= 0xFF; b++) {
        plain.push_back(static_cast<char>(b));
    }
    // Copied after the high bytes were added, so the second set contains the whole first set as
    // well.
    std::vector<char> with_controls = plain;
    for (int b = 0x00; b < 0x20; b++) {
        with_controls.push_back(static_cast<char>(b));
    }
    with_controls.push_back('\x7F');
    // A closing brace is copied only while no span is open. Neither set contains an opening brace,
    // and adding one would make the expected output differ from the input.
    with_controls.push_back('}');
    // Both sets draw from this one generator, so changing the size of the first set also changes
    // the bytes of the second.
    std::mt19937 random(20240229);  // fixed seed: the same bytes every run
    struct byte_set {
        const char* name;               // what the bytes are
        const std::vector<char>* from;  // the bytes to draw from
        size_t size;                    // bytes of input
    };
    const byte_set sets[] = {
        {"unnamed bytes", &plain, 3 * 1024 * 1024},
        {"with NUL and control bytes", &with_controls, 1024 * 1024},
    };
    for (const byte_set& set : sets) {
        SCOPED_TRACE(set.name);
        // Both bounds are inclusive, hence the - 1; without it the index could fall one past the
        // last byte of the set.
        std::uniform_int_distribution<size_t> pick(0, set.from->size() - 1);
        std::string input(set.size, ' ');
        for (char& c : input) {
            c = (*set.from)[pick(random)];
        }
        // Input and expected output are the same string, which holds only as long as the sets
        // contain no byte that conversion changes.
        expect_converted_both_ways(input, input);
    }
}

// A real text typed by hand, with its UTF-8 written out by hand, letter by letter.
TEST(ConversionFixture, Verse) {
    const std::string beta = read_file(TESSARIX_FIXTURES "/verse.beta");
    const std::string utf8 = read_file(TESSARIX_FIXTURES "/verse.utf8");
    // These must stop the test: with both fixtures empty, an empty output would match and the test
    // would pass without converting anything.
    ASSERT_FALSE(beta.empty());
    ASSERT_FALSE(utf8.empty());
    {
        SCOPED_TRACE("-i");
        // TESSARIX_FIXTURES is a string literal, joined to the file name by the compiler. The
        // fixture is read in place here, and the second half sends the same bytes through standard
        // input.
        run_result r = run_tessarix({"-i", TESSARIX_FIXTURES "/verse.beta"}, "");
        expect_same_bytes(r.out, utf8);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    SCOPED_TRACE("standard input");
    run_result r = run_tessarix({}, beta);
    expect_same_bytes(r.out, utf8);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}
