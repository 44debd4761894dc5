// Tests of tessarix::to_unicode: a text in memory converts as the program converts it.
#include <gtest/gtest.h>

#include <string>

#include "tessarix/tessarix.hpp"

static std::string convert(std::string_view in, bool word_end) {
    tessarix::unicode_options options;
    options.word_end = word_end;
    return tessarix::to_unicode(in, options);
}

struct text_case {
    const char* name;
    std::string in;
    bool word_end;
    std::string want;
};

const text_case text_cases[] = {
    {"final sigma at the end of a word", "lo/gos", true, "λόγος"},
    {"medial sigma at the end of input", "lo/gos", false, "λόγοσ"},
    {"empty text", "", true, ""},
    {"empty text, no word end", "", false, ""},
    {"a line end already there", "lo/gos\n", true, "λόγος\n"},
    {"Latin mode to the end", "&is", true, "is"},
    {"unclosed span", "{ab", true, "{αβ"},
    {"open quotation", "\"a", true, "«α"},
    {"a NUL of the data", std::string("a\0b", 3), true, std::string("α\0β", 5)},
    {"trailing context at the end", "S", true, "ς"},
};

TEST(to_unicode, writes_what_the_program_writes) {
    for (const text_case& c : text_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.in, c.word_end), c.want);
    }
}

TEST(to_unicode, each_call_starts_afresh) {
    convert("&\"a", true);  // Latin mode, quotation open
    // Greek mode again, and the quotation opens rather than closes
    EXPECT_EQ(convert("a\"", true), "α«");
}
