// The filter of the program: the input read as the program reads it, straight into the
// library's converter, and the output written in whole blocks as the converter hands them on.
#include "filter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "tessarix/tessarix.hpp"

constexpr const char* MARKER = "\xEF\xBF\xBE";  // U+FFFE; not the byte order mark U+FEFF
constexpr const char* MSG_READ_FAILED = "input in flex scanner failed";
constexpr const char* MSG_OVERFLOW = "fatal error - scanner input buffer overflow";
constexpr const char* MSG_BUFFER_NOMEM = "out of dynamic memory in yy_create_buffer()";
constexpr const char* MSG_ILLEGAL_CODEPT =
    "print_utf8() called with illegal Unicode code point U+%06X\n";

// The output of one run.
struct filter_output {
    FILE* out;
    bool terminal;  // each line as soon as it is converted
    int error;      // errno of the first failed write; 0 while none failed
};

// The reason of a failed write is kept here, where it happens: errno would be changed by
// whatever library call comes between the failure and the driver's report.
static void write_out(filter_output& o, std::string_view bytes) {
    errno = 0;
    if (fwrite(bytes.data(), 1, bytes.size(), o.out) != bytes.size() && o.error == 0) {
        o.error = errno != 0 ? errno : EIO;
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
static int fail(filter_output& o, tessarix::converter& conv, const tessarix::output_function& out,
                const char* msg) {
    if (o.terminal) {
        conv.flush(out);
    }
    fprintf(stderr, "%s\n", msg);
    conv.flush(out);
    return EXIT_FAILED;
}

static int convert(FILE* in, filter_output& o, tessarix::converter& conv) {
    const bool interactive = isatty(fileno(in)) > 0;
    const bool each_line = interactive || o.terminal;
    const tessarix::output_function out = [&o](std::string_view bytes) { write_out(o, bytes); };
    const std::function<long(char*, size_t)> read = [in, interactive](char* p, size_t room) {
        return interactive ? read_interactive(in, p, room) : read_block(in, p, room);
    };
    try {
        for (;;) {
            if (each_line) {
                conv.flush(out);  // what was converted so far appears before waiting for more
                fflush(o.out);
            }
            long got = conv.read_from(read, out);
            if (got < 0) {
                return fail(o, conv, out, MSG_READ_FAILED);
            }
            if (got == 0) {
                conv.finish(out);
                return EXIT_CONVERTED;
            }
        }
    } catch (const tessarix::error&) {
        return fail(o, conv, out, MSG_OVERFLOW);
    } catch (const std::bad_alloc&) {
        return fail(o, conv, out, MSG_OVERFLOW);  // the buffer for a long token could not grow
    }
}

int filter_stream(FILE* in, FILE* out, bool marker, int* write_error) {
    filter_output o = {out, isatty(fileno(out)) > 0, 0};
    if (marker) {
        write_out(o, MARKER);
    }
    tessarix::unicode_options options;
    options.word_end = false;  // the program's input ends where it ends
    options.on_illegal_code_point = [&o](uint32_t cp) {
        if (o.terminal) {
            fflush(o.out);  // the lines before it appear first, as typed
        }
        fprintf(stderr, MSG_ILLEGAL_CODEPT, cp);
    };
    int status;
    try {
        tessarix::converter conv(std::move(options));
        status = convert(in, o, conv);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "%s\n", MSG_BUFFER_NOMEM);
        status = EXIT_FAILED;
    }
    *write_error = o.error;
    return status;
}
