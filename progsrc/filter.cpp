// The filter of the program: the input read as the program reads it, converted by the
// library's converter, and written in whole blocks.
#include "filter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "tessarix/tessarix.hpp"

constexpr size_t READ_SIZE = 8192;   // most bytes asked of one read
constexpr size_t OUT_BLOCK = 65536;  // bytes handed to a file or a pipe at once
constexpr const char* MARKER = "\xEF\xBF\xBE";  // U+FFFE; not the byte order mark U+FEFF
constexpr const char* MSG_READ_FAILED = "input in flex scanner failed";
constexpr const char* MSG_OVERFLOW = "fatal error - scanner input buffer overflow";
constexpr const char* MSG_BUFFER_NOMEM = "out of dynamic memory in yy_create_buffer()";
constexpr const char* MSG_ILLEGAL_CODEPT =
    "print_utf8() called with illegal Unicode code point U+%06X\n";

// The output of one run: what is converted and not yet written, and where it goes.
struct filter_output {
    FILE* out;
    bool terminal;      // each line as soon as it is converted
    std::string text;   // converted, not yet written
    int error;          // errno of the first failed write; 0 while none failed
};

// The reason of a failed write is kept here, where it happens: errno would be changed by
// whatever library call comes between the failure and the driver's report.
static void write_out(filter_output& o, const char* p, size_t n) {
    errno = 0;
    if (fwrite(p, 1, n, o.out) != n && o.error == 0) {
        o.error = errno != 0 ? errno : EIO;
    }
}

// Writes what is converted: all of it, or with whole only the whole blocks of it.
static void hand_on(filter_output& o, bool whole) {
    size_t n = whole ? o.text.size() - o.text.size() % OUT_BLOCK : o.text.size();
    if (n > 0) {
        write_out(o, o.text.data(), n);
        o.text.erase(0, n);
    }
}

// A terminal is read up to and including a line feed, so that each line is converted as
// soon as it is typed. Returns the bytes read, or -1 when the read failed.
static long read_interactive(FILE* in, char* dst, size_t max) {
    size_t n = 0;
    int c = 0;
    while (n < max) {
        errno = 0;
        c = getc_unlocked(in);
        if (c == EOF) {
            if (ferror(in) && errno == EINTR) {
                clearerr(in);
                continue;
            }
            break;
        }
        dst[n++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    return c == EOF && ferror(in) ? -1 : static_cast<long>(n);
}

static long read_block(FILE* in, char* dst, size_t max) {
    for (;;) {
        errno = 0;
        size_t n = fread(dst, 1, max, in);
        if (n > 0 || !ferror(in)) {
            if (n > 0 && ferror(in) && errno == EINTR) {
                clearerr(in);  // a signal cut the read short; the next one starts afresh
            }
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            return -1;
        }
        clearerr(in);
    }
}

// What was converted stays written: on a terminal the lines before the message, as they
// appeared; elsewhere the rest of the output after it, as a stream flushed at exit puts it.
static int fail(filter_output& o, const char* msg) {
    if (o.terminal) {
        hand_on(o, false);
    }
    fprintf(stderr, "%s\n", msg);
    hand_on(o, false);
    return EXIT_FAILED;
}

static int convert(FILE* in, filter_output& o, tessarix::converter& conv) {
    const bool interactive = isatty(fileno(in)) > 0;
    const bool each_line = interactive || o.terminal;
    char buf[READ_SIZE];
    try {
        for (;;) {
            if (each_line) {
                hand_on(o, false);  // what was converted so far appears before waiting for more
                fflush(o.out);
            }
            long got = interactive ? read_interactive(in, buf, sizeof buf)
                                   : read_block(in, buf, sizeof buf);
            if (got < 0) {
                return fail(o, MSG_READ_FAILED);
            }
            if (got == 0) {
                conv.finish(o.text);
                hand_on(o, false);
                return EXIT_CONVERTED;
            }
            conv.write({buf, static_cast<size_t>(got)}, o.text);
            hand_on(o, true);
        }
    } catch (const tessarix::error&) {
        return fail(o, MSG_OVERFLOW);
    } catch (const std::bad_alloc&) {
        return fail(o, MSG_OVERFLOW);  // the buffer for a long token could not grow
    }
}

int filter_stream(FILE* in, FILE* out, bool marker, int* write_error) {
    filter_output o = {out, isatty(fileno(out)) > 0, {}, 0};
    if (marker) {
        o.text = MARKER;
    }
    tessarix::unicode_options options;
    options.word_end = false;  // the program's input ends where it ends
    options.on_illegal_code_point = [&o](uint32_t cp) {
        if (o.terminal) {
            hand_on(o, false);  // the lines before it appear first, as typed
            fflush(o.out);
        }
        fprintf(stderr, MSG_ILLEGAL_CODEPT, cp);
    };
    int status;
    try {
        tessarix::converter conv(std::move(options));
        status = convert(in, o, conv);
    } catch (const std::bad_alloc&) {
        status = fail(o, MSG_BUFFER_NOMEM);
    }
    *write_error = o.error;
    return status;
}
