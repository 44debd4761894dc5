// Tests of convert_block: a block in memory converts as the program converts it.
#include <gtest/gtest.h>

#include <string>

#include "block.h"

struct block_case {
    const char* name;
    std::string in;
    bool word_end;
    std::string want;
};

const block_case block_cases[] = {
    {"final sigma at the end of a word", "lo/gos", true, "λόγος"},
    {"medial sigma at the end of input", "lo/gos", false, "λόγοσ"},
    {"empty block", "", true, ""},
    {"empty block, no word end", "", false, ""},
    {"a line end already there", "lo/gos\n", true, "λόγος\n"},
    {"Latin mode to the end", "&is", true, "is"},
    {"unclosed span", "{ab", true, "{αβ"},
    {"open quotation", "\"a", true, "«α"},
    {"a NUL of the data", std::string("a\0b", 3), true, std::string("α\0β", 5)},
    {"trailing context at the end", "S", true, "ς"},
};

TEST(convert_block, writes_what_the_program_writes) {
    for (const block_case& c : block_cases) {
        SCOPED_TRACE(c.name);
        std::string out = "kept:";
        convert_block(c.in.data(), c.in.size(), c.word_end, &out);
        EXPECT_EQ(out, "kept:" + c.want);
    }
}

TEST(convert_block, each_block_starts_afresh) {
    std::string out;
    convert_block("&\"a", 3, true, &out);  // Latin mode, quotation open
    out.clear();
    convert_block("a\"", 2, true, &out);
    EXPECT_EQ(out, "α«");  // Greek mode again, and the quotation opens rather than closes
}
