// Unit tests for the output writers: the UTF-8 encoder, bin_digits and passthrough text.
#include "output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support.h"


// Compares what the writers put on yyout and in their diagnostics with tables of expected bytes,
// and print_utf8 also with a second, slower encoder over the whole code point range. The writers
// run inside capture(), which returns both streams; both are compared, so an unexpected diagnostic
// fails a row just as a wrong byte does. This helper builds the one diagnostic that the tables
// expect, from the digits a row names. bin_digits writes nothing and is checked by its return
// value.
static std::string diagnostic(const char* value) {
    return std::string("print_utf8() called with illegal Unicode code point U+") + value + "\n";
}

// Slow reference: lay the code point's bits, as a string of 0s and 1s, into the x positions
// of the pattern for its length, then read the pattern back eight bits at a time.
static std::string reference_utf8(codept cp) {
    // The limits are the first values that need one byte more. U+03B1 lies below 0x800 and takes
    // the two-byte pattern: its 11 bits 01110110001 fill the x places to give 11001110 10110001,
    // which is CE B1.
    const char* pattern = cp < 0x80      ? "0xxxxxxx"
                          : cp < 0x800   ? "110xxxxx10xxxxxx"
                          : cp < 0x10000 ? "1110xxxx10xxxxxx10xxxxxx"
                                         : "11110xxx10xxxxxx10xxxxxx10xxxxxx";
    std::string bits(pattern);
    // The x places are counted first so that the leftmost one can take the highest bit.
    int xs = 0;
    for (char c : bits) {
        xs += c == 'x';
    }
    for (char& c : bits) {
        if (c == 'x') {
            // Lowered before it is used as the shift: with 11 places the shifts run from 10 down
            // to 0.
            --xs;
            c = (cp >> xs) & 1 ? '1' : '0';
        }
    }
    std::string bytes;
    for (size_t i = 0; i < bits.size(); i += 8) {
        // Eight characters read in base 2 give 0 to 255, one byte of the result.
        bytes += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    }
    return bytes;
}

struct utf8_case {
    const char* name;
    codept cp;
    std::string_view bytes;  // expected on yyout
    const char* err_value;   // digits named by the diagnostic, or null for none
};

// Both sides of each change of length, then values that a stricter encoder might refuse:
// surrogates and noncharacters are written like any others, and only values above 10FFFF give no
// bytes and a diagnostic.
const utf8_case utf8_cases[] = {
    {"U+0000 is one byte, not C0 80", 0x0000, {"\0", 1}, nullptr},
    {"last 1-byte", 0x007F, "\x7F", nullptr},
    {"first 2-byte", 0x0080, "\xC2\x80", nullptr},
    {"last 2-byte", 0x07FF, "\xDF\xBF", nullptr},
    {"first 3-byte", 0x0800, "\xE0\xA0\x80", nullptr},
    {"last 3-byte", 0xFFFF, "\xEF\xBF\xBF", nullptr},
    {"first 4-byte", 0x10000, "\xF0\x90\x80\x80", nullptr},
    {"last code point", 0x10FFFF, "\xF4\x8F\xBF\xBF", nullptr},
    {"latin A", 0x0041, "A", nullptr},
    {"alpha", 0x03B1, "\xCE\xB1", nullptr},
    {"alpha with psili", 0x1F00, "\xE1\xBC\x80", nullptr},
    {"left single quote", 0x2018, "\xE2\x80\x98", nullptr},
    {"first surrogate", 0xD800, "\xED\xA0\x80", nullptr},
    {"last surrogate", 0xDFFF, "\xED\xBF\xBF", nullptr},
    {"noncharacter FFFE", 0xFFFE, "\xEF\xBF\xBE", nullptr},
    {"one past the end", 0x110000, "", "110000"},
    {"six-digit escape maximum", 0xFFFFFF, "", "FFFFFF"},
    {"seven digits", 0x1000000, "", "1000000"},
    {"all bits set", 0xFFFFFFFF, "", "FFFFFFFF"},
};

TEST(PrintUtf8, NamedCodePoints) {
    for (const utf8_case& row : utf8_cases) {
        SCOPED_TRACE(row.name);
        captured c = capture([&](yy_writer& w) { print_utf8(w.out, row.cp); });
        EXPECT_EQ(c.out, row.bytes);
        EXPECT_EQ(c.err, row.err_value != nullptr ? diagnostic(row.err_value) : "");
    }
}

// Every valid code point, written back to back, against the reference one by one.
TEST(PrintUtf8, EveryCodePointMatchesReference) {
    captured c = capture([](yy_writer& w) {
        for (codept cp = 0; cp <= MAX_CODEPT; ++cp) {
            print_utf8(w.out, cp);
        }
    });
    EXPECT_EQ(c.err, "");
    size_t pos = 0;
    for (codept cp = 0; cp <= MAX_CODEPT; ++cp) {
        std::string want = reference_utf8(cp);
        ASSERT_EQ(c.out.compare(pos, want.size(), want), 0) << "at U+" << std::hex << cp;
        pos += want.size();
    }
    EXPECT_EQ(pos, c.out.size());
}

struct bits_case {
    const char* name;
    uint32_t value;
    int bits;
};

// Zero has no digits at all. 7, 11 and 16 are the numbers of bits that fit in one, two and three
// bytes of UTF-8, so the rows step across each of those limits.
const bits_case bits_cases[] = {
    {"zero", 0, 0},
    {"one", 1, 1},
    {"last 1-byte", 0x7F, 7},
    {"first 2-byte", 0x80, 8},
    {"last 2-byte", 0x7FF, 11},
    {"first 3-byte", 0x800, 12},
    {"last 3-byte", 0xFFFF, 16},
    {"first 4-byte", 0x10000, 17},
    {"last code point", 0x10FFFF, 21},
    {"bit 31 alone", 0x80000000, 32},
    {"all bits", 0xFFFFFFFF, 32},
};

TEST(BinDigits, Boundaries) {
    for (const bits_case& row : bits_cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bin_digits(row.value), row.bits);
    }
}

TEST(BinDigits, EveryPowerOfTwoAndTheValuesAround) {
    for (int k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        // Unsigned, so that the shift by 31 stays within the type. For k = 3 the three values are
        // 7, 8 and 15, with 3, 4 and 4 digits; for k = 0 the first one is zero.
        uint32_t p = uint32_t{1} << k;
        EXPECT_EQ(bin_digits(p - 1), k);
        EXPECT_EQ(bin_digits(p), k + 1);
        EXPECT_EQ(bin_digits(p | (p - 1)), k + 1);
    }
}

// Used for both print_ascii and print_unicode: the first gets text with the escapes in it, the
// second only the digits of one escape.
struct text_case {
    const char* name;
    std::string_view text;   // passthrough text; a NUL inside ends it
    std::string_view bytes;  // expected on yyout
    const char* err_value;   // digits named by the diagnostic, or null for none
};

const text_case ascii_cases[] = {
    {"plain text", "abc", "abc", nullptr},
    {"empty", "", "", nullptr},
    {"lower-case digits", "\\u03b1", "\xCE\xB1", nullptr},
    {"upper-case digits", "\\u03B1", "\xCE\xB1", nullptr},
    {"mixed-case digits", "\\uaBcD", "\xEA\xAF\x8D", nullptr},
    {"two digits", "\\u41", "A", nullptr},
    {"escape inside text", "caf\\u00e9!", "caf\xC3\xA9!", nullptr},
    {"letter after four digits", "\\u1F00x", "\xE1\xBC\x80x", nullptr},
    {"seventh digit is text", "\\u0000411", "A1", nullptr},
    {"largest code point", "\\u10FFFF", "\xF4\x8F\xBF\xBF", nullptr},
    {"past the end is consumed", "\\u110000z", "z", "110000"},
    {"past the end, seventh digit", "\\u1234567", "7", "123456"},
    {"upper-case U is no escape", "\\U0041", "\\U0041", nullptr},
    {"other backslash", "a\\b", "a\\b", nullptr},
    {"backslash last", "a\\", "a\\", nullptr},
    {"two backslashes", "\\\\", "\\\\", nullptr},
    {"second backslash escapes", "\\\\u0041", "\\A", nullptr},
    {"third backslash escapes", "\\\\\\u0041", "\\\\A", nullptr},
    {"no digits is U+0000", "\\ug", {"\0g", 2}, nullptr},
    {"u last", "x\\u", {"x\0", 2}, nullptr},
    {"empty escape then escape", "\\u\\u41", {"\0A", 2}, nullptr},
    {"UTF-8 passes through", "\xCE\xB1\x80\xFF\n\t", "\xCE\xB1\x80\xFF\n\t", nullptr},
    {"NUL ends the text", {"a\0b", 3}, "a", nullptr},
};

TEST(PrintAscii, EscapeTable) {
    for (const text_case& row : ascii_cases) {
        SCOPED_TRACE(row.name);
        std::string text(row.text);  // print_ascii may write into its argument
        captured c = capture([&](yy_writer& w) { print_ascii(w.out, text.data()); });
        EXPECT_EQ(c.out, row.bytes);
        EXPECT_EQ(c.err, row.err_value != nullptr ? diagnostic(row.err_value) : "");
    }
}

// Digits alone, without the backslash and u. The diagnostic prints the value in upper case however
// it was typed: ffffff is reported as FFFFFF.
const text_case unicode_cases[] = {
    {"no digits", "", {"\0", 1}, nullptr},
    {"one digit", "7", "\x07", nullptr},
    {"mixed case", "aBcD", "\xEA\xAF\x8D", nullptr},
    {"six digits", "10FFFF", "\xF4\x8F\xBF\xBF", nullptr},
    {"leading zeros", "000041", "A", nullptr},
    {"past the end", "110000", "", "110000"},
    {"largest six digits", "ffffff", "", "FFFFFF"},
};

TEST(PrintUnicode, DigitsToCodePoint) {
    for (const text_case& row : unicode_cases) {
        SCOPED_TRACE(row.name);
        std::string digits(row.text);
        captured c = capture([&](yy_writer& w) { print_unicode(w.out, digits.c_str()); });
        EXPECT_EQ(c.out, row.bytes);
        EXPECT_EQ(c.err, row.err_value != nullptr ? diagnostic(row.err_value) : "");
    }
}
