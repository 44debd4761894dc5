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

// Making and closing two streams would cost more than converting a short block, so the two
// are made on the first call and kept; each call points them at its own block and string.
static block_reader reader;       // the block of the current call
static std::string* block_text;   // the current call's output string
static FILE* block_in;            // reads reader
static FILE* block_out;           // appends to *block_text

static ssize_t read_block_bytes(void*, char* buf, size_t n) {
    size_t take = reader.left < n ? reader.left : n;
    memcpy(buf, reader.p, take);
    reader.p += take;
    reader.left -= take;
    if (take < n && reader.left == 0 && reader.word_end) {
        buf[take++] = '\n';  // a byte no rule joins to a token before it
        reader.word_end = false;
    }
    return static_cast<ssize_t>(take);
}

static ssize_t append_to_string(void*, const char* p, size_t n) {
    block_text->append(p, n);
    return static_cast<ssize_t>(n);
}

static void open_block_streams() {
    block_in = fopencookie(nullptr, "r", {read_block_bytes, nullptr, nullptr, nullptr});
    block_out = fopencookie(nullptr, "w", {nullptr, append_to_string, nullptr, nullptr});
    if (block_in == nullptr || block_out == nullptr) {
        fputs(MSG_NO_STREAM, stderr);
        fputc('\n', stderr);
        exit(2);
    }
    setvbuf(block_out, nullptr, _IONBF, 0);  // the scanner's output block is buffer enough
}

void convert_block(const char* in, size_t n, bool word_end, std::string* out) {
    if (block_in == nullptr) {
        open_block_streams();
    }
    [[maybe_unused]] size_t start = out->size();  // read by the assert only
    reader = {in, n, word_end};
    block_text = out;
    clearerr(block_in);  // the last call read to the end
    out_flush();  // what the block holds belongs to the stream before
    FILE* saved_out = yyout;
    reset_conversion_state();
    yyout = block_out;
    yyrestart(block_in);
    yylex();
    fflush(block_out);
    yyout = saved_out;
    if (word_end) {
        // The line feed is a token of its own in every mode and writes itself.
        assert(out->size() > start && out->back() == '\n');
        out->pop_back();
    }
}
