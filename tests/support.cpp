// Shared test support: capturing what the core writes, repeated text, the first difference.
#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "convert.h"
#include "output.h"
#include "scanner.h"

static std::string read_all(FILE* f) {
    std::string s;
    rewind(f);
    // getc returns an int, so a captured byte 0xFF stays distinct from EOF; held in a plain char
    // it could end the text early.
    for (int c; (c = getc(f)) != EOF;) {
        s += static_cast<char>(c);
    }
    return s;
}

captured capture(const std::function<void()>& call) {
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    // Text already buffered for stderr must leave through the old descriptor before dup2 points 2
    // at the file.
    fflush(stderr);
    int saved_err = dup(2);
    dup2(fileno(err), 2);
    yyout = out;
    call();
    // The output block has to be emptied while yyout still names the temporary file, and stdio's
    // own buffer after it.
    out_flush();
    fflush(out);
    fflush(stderr);
    dup2(saved_err, 2);
    close(saved_err);
    yyout = nullptr;
    captured c{read_all(out), read_all(err)};
    fclose(out);
    fclose(err);
    return c;
}

std::string convert_here(const std::string& input) {
    reset_conversion_state();
    std::string copy = input + '\0';  // fmemopen wants a buffer even for empty input
    FILE* in = fmemopen(copy.data(), input.size(), "r");
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    yyout = out;
    yyrestart(in);
    yylex();
    // Closing the memory stream makes bytes and size final, so this comes before they are read.
    // The buffer outlives the stream and is freed below.
    fclose(out);
    fclose(in);
    yyout = nullptr;
    std::string written(bytes, size);
    free(bytes);
    return written;
}

std::string repeat(const std::string& s, size_t times) {
    std::string r;
    r.reserve(s.size() * times);
    for (size_t i = 0; i < times; i++) {
        r += s;
    }
    return r;
}

size_t first_difference(std::string_view a, std::string_view b) {
    if (a == b) {
        return std::string_view::npos;
    }
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        at++;
    }
    return at;
}
