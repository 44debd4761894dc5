// Conversion of one block in memory: the block is the scanner's input stream, a string its
// output stream, and the run starts from the start-of-run state.
#include "block.h"

#include <cassert>
#include <cstdio>  // fopencookie, a GNU extension
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "output.h"
#include "scanner.h"

constexpr const char* MSG_NO_STREAM = "tessarix: cannot make a stream in memory";

struct block_reader {
    const char* p;   // next byte to hand out
    size_t left;     // bytes of the block not yet handed out
    bool word_end;   // a line feed still to hand out after the block
};

static ssize_t read_block_bytes(void* cookie, char* buf, size_t n) {
    block_reader* r = static_cast<block_reader*>(cookie);
    size_t take = r->left < n ? r->left : n;
    memcpy(buf, r->p, take);
    r->p += take;
    r->left -= take;
    if (take < n && r->left == 0 && r->word_end) {
        buf[take++] = '\n';  // a byte no rule joins to a token before it
        r->word_end = false;
    }
    return static_cast<ssize_t>(take);
}

static ssize_t append_to_string(void* cookie, const char* p, size_t n) {
    static_cast<std::string*>(cookie)->append(p, n);
    return static_cast<ssize_t>(n);
}

void convert_block(const char* in, size_t n, bool word_end, std::string* out) {
    size_t start = out->size();
    block_reader reader = {in, n, word_end};
    FILE* input = fopencookie(&reader, "r", {read_block_bytes, nullptr, nullptr, nullptr});
    FILE* output = fopencookie(out, "w", {nullptr, append_to_string, nullptr, nullptr});
    if (input == nullptr || output == nullptr) {
        fputs(MSG_NO_STREAM, stderr);
        fputc('\n', stderr);
        exit(2);
    }
    out_flush();  // what the block holds belongs to the stream before
    FILE* saved_out = yyout;
    reset_conversion_state();
    yyout = output;
    yyrestart(input);
    yylex();
    fclose(output);
    fclose(input);
    yyout = saved_out;
    if (word_end) {
        // The line feed is a token of its own in every mode and writes itself.
        assert(out->size() > start && out->back() == '\n');
        out->pop_back();
    }
    (void)start;
}
