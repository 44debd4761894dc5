// Program driver: reads the command line, opens the streams and runs the filter.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "filter.h"

constexpr const char* VERSION = TESSARIX_VERSION;  // the project's version, from CMake
constexpr const char* MSG_VERSION = "tessarix Version %s\n";
constexpr const char* MSG_USAGE_HEAD = "\nUnknown command line parameter.\n\n";
constexpr const char* MSG_USAGE_SYNTAX = "Syntax: %s [-b] [-i input_file] [-o output_file]\n\n";
constexpr const char* MSG_USAGE_B = "    -b: begin output with UTF-8 Byte Order Mark\n\n";
constexpr const char* MSG_USAGE_I = "    -i: specify input file name\n\n";
constexpr const char* MSG_USAGE_O = "    -o: specify output file name\n\n";
constexpr const char* MSG_OPEN_INPUT = "tessarix: cannot open input file '%s': %s\n";
constexpr const char* MSG_OPEN_OUTPUT = "tessarix: cannot open output file '%s': %s\n";
constexpr const char* MSG_SAME_FILE = "tessarix: input file '%s' is also the output file\n";
constexpr const char* MSG_SAME_STDIN = "tessarix: standard input is also the output file\n";
constexpr const char* MSG_WRITE_ERROR = "tessarix: error writing output: %s\n";

constexpr int VERSION_PREFIX = 9;  // "--version" followed by anything is a version request

constexpr int ARGS_ACCEPTED = 0;  // outcomes of parse_args
constexpr int ARGS_REJECTED = 1;
constexpr int ARGS_VERSION = 2;

static int bom_out = 0;                    // 1 after "-b": write U+FFFE before the conversion
static FILE* yyin = stdin;                 // the input stream of the run
static FILE* yyout = stdout;               // the output stream of the run
static const char* input_name = nullptr;   // the last "-i" name; null reads standard input
static const char* output_name = nullptr;  // the last "-o" name; null writes standard output

static void print_help(const char* progname) {
    fputs(MSG_USAGE_HEAD, stderr);
    fprintf(stderr, MSG_USAGE_SYNTAX, progname);
    fputs(MSG_USAGE_B, stderr);
    fputs(MSG_USAGE_I, stderr);
    fputs(MSG_USAGE_O, stderr);
}

// Examines every argument, only recording names: nothing is opened until the whole line is
// accepted, so a rejected line or a version request leaves every named file as it was.
// Only the second character of an option counts: "-bx" is "-b", "-input" is "-i".
static int parse_args(int argc, char** argv) {
    int outcome = ARGS_ACCEPTED;
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i++];
        char option = arg[0] == '-' ? arg[1] : 0;  // 0 rejects "", "-" and non-options alike
        if (option == 'i' || option == 'o') {
            if (i == argc) {  // no name follows: nothing to open
                print_help(argv[0]);
                return ARGS_REJECTED;
            }
            const char* name = argv[i++];  // taken as a name whatever it looks like
            if (option == 'i') {
                input_name = name;
            } else {
                output_name = name;
            }
        } else if (option == 'v' || strncmp(arg, "--version", VERSION_PREFIX) == 0) {
            return ARGS_VERSION;  // the rest of the line is not examined
        } else if (option == 'b' || option == '-') {
            bom_out = 1;
        } else {
            print_help(argv[0]);
            outcome = ARGS_REJECTED;
        }
    }
    return outcome;
}

// Whether the input has bytes left to read: the shell has already emptied a file that
// "tessarix < f > f" names twice, and reading nothing from it can harm nothing.
static bool has_unread_bytes(int fd, const struct stat& st) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 || at < st.st_size;
}

// Whether the output, named or standard, is the very regular file that is open as input (by
// any path or link to it): opening it empties it before it is read, and appending to it
// feeds the output back in. Devices, pipes and terminals may be both ends. A named input is
// refused however full it is, since naming one file twice is never meant; standard input
// only while it has bytes left. stdout_st is standard output as it was before the input was
// opened, since a file opened while descriptor 1 is closed takes its number.
static bool output_is_input(const struct stat* stdout_st) {
    struct stat in_st, out_st;
    int in_fd = fileno(yyin);
    if (in_fd < 0 || fstat(in_fd, &in_st) != 0 || !S_ISREG(in_st.st_mode)) {
        return false;
    }
    if (input_name == nullptr && !has_unread_bytes(in_fd, in_st)) {
        return false;
    }
    if (output_name != nullptr) {
        if (stat(output_name, &out_st) != 0) {
            return false;  // not there yet, so not the input
        }
    } else if (stdout_st != nullptr) {
        out_st = *stdout_st;
    } else {
        return false;  // closed: the first write reports it
    }
    return S_ISREG(out_st.st_mode) && in_st.st_dev == out_st.st_dev &&
           in_st.st_ino == out_st.st_ino;
}

// Opens the named streams: the input first, so a missing input creates no output file, and
// the output only once it is known not to be the input, since opening it empties it.
static int open_streams() {
    struct stat stdout_st;
    bool stdout_open = fstat(STDOUT_FILENO, &stdout_st) == 0;
    if (input_name != nullptr && (yyin = fopen(input_name, "r")) == nullptr) {
        fprintf(stderr, MSG_OPEN_INPUT, input_name, strerror(errno));
        return EXIT_FAILED;
    }
    if (output_is_input(stdout_open ? &stdout_st : nullptr)) {
        if (input_name != nullptr) {
            fprintf(stderr, MSG_SAME_FILE, input_name);
        } else {
            fputs(MSG_SAME_STDIN, stderr);
        }
        return EXIT_FAILED;
    }
    if (output_name != nullptr && (yyout = fopen(output_name, "w")) == nullptr) {
        fprintf(stderr, MSG_OPEN_OUTPUT, output_name, strerror(errno));
        return EXIT_FAILED;
    }
    return EXIT_CONVERTED;
}

// Writes are not checked one by one: the filter keeps the reason of the first one that
// failed. The flush and the close catch whatever is still buffered.
static int close_output(int write_error) {
    int reason = write_error;
    if (fflush(yyout) != 0 && reason == 0) {
        reason = errno;
    }
    int failed = reason != 0 || ferror(yyout);
    if (output_name != nullptr && fclose(yyout) != 0 && !failed) {
        failed = 1;
        reason = errno;
    }
    if (!failed) {
        return EXIT_CONVERTED;
    }
    fprintf(stderr, MSG_WRITE_ERROR, strerror(reason != 0 ? reason : EIO));
    return EXIT_FAILED;
}

int main(int argc, char** argv) {
    int outcome = parse_args(argc, argv);
    if (outcome == ARGS_VERSION) {
        printf(MSG_VERSION, VERSION);  // stdout, never an output file: none is open yet
        return EXIT_CONVERTED;
    }
    if (outcome == ARGS_REJECTED) {
        return EXIT_REJECTED;
    }
    if (open_streams() != EXIT_CONVERTED) {
        return EXIT_FAILED;
    }
    if (!isatty(fileno(yyout))) {
        setvbuf(yyout, nullptr, _IONBF, 0);  // whole output blocks: a terminal keeps its lines
    }
    int write_error = 0;
    if (filter_stream(yyin, yyout, bom_out != 0, &write_error) != EXIT_CONVERTED) {
        fflush(yyout);
        return EXIT_FAILED;  // the message is out; a write that failed besides is not reported
    }
    return close_output(write_error);
}
