// tessarix-xml: converts the Beta Code inside an XML document and copies the rest as it is.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xml_convert.h"

// Command-line front end: main turns the arguments into xml_options, an input stream and an
// optional output name, then hands them to run_to_stdout or run_to_file. Both call convert_xml for
// the conversion and only deal with where its bytes go and how errors surface. A wrong command
// line ends with status 1 in main, while failures to open, convert or write go through fail, which
// gives 2.
constexpr const char* USAGE =
    "Usage: tessarix-xml [-o OUTPUT] [--lang VALUES] [--attribute NAME]... [FILE]\n";
constexpr const char* HELP =
    "Converts the Beta Code inside an XML document to UTF-8 and copies the rest unchanged.\n"
    "Reads FILE, or standard input when FILE is absent or -.\n"
    "\n"
    "  -o, --output=OUTPUT   write OUTPUT, replaced only after a complete run\n"
    "      --lang=VALUES     xml:lang or lang values meaning Greek, separated by commas;\n"
    "                        VALUE-* stands for every VALUE-... (default: greek,grc,grc-*)\n"
    "      --attribute=NAME  convert the values of attribute NAME on every element\n"
    "                        (repeatable)\n"
    "      --help            print this help and stop\n"
    "      --version         print the version and stop\n"
    "\n"
    "Exit status: 0 converted, 1 a wrong command line, 2 a document that is not well-formed,\n"
    "an encoding other than UTF-8 or US-ASCII, a file that cannot be read or written.\n";
constexpr const char* TRY_HELP = "Try 'tessarix-xml --help' for more information.\n";
constexpr const char* MSG_TWO_INPUTS = "tessarix-xml: more than one input file\n";
constexpr const char* MSG_NO_INPUT = "cannot open input file";  // then the name and the reason
constexpr const char* MSG_NO_OUTPUT = "cannot create output file";
constexpr const char* MSG_WRITE = "error writing";
constexpr const char* MSG_RENAME = "cannot replace";
constexpr const char* MSG_WRITE_STDOUT = "error writing output: ";  // then the reason

// The last field is what getopt_long returns, so each letter must match a case in main. Only o is
// also in the short option string: -l or -a on the command line is refused.
static const option long_options[] = {
    {"output", required_argument, nullptr, 'o'},    {"lang", required_argument, nullptr, 'l'},
    {"attribute", required_argument, nullptr, 'a'}, {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},         {nullptr, 0, nullptr, 0},
};

static int fail(const std::string& message) {
    fprintf(stderr, "tessarix-xml: %s\n", message.c_str());
    return 2;
}

// Reads errno, so call it straight after the failing call, before cleanup can overwrite the
// reason.
static std::string quoted_error(const char* what, const std::string& name) {
    return std::string(what) + " '" + name + "': " + strerror(errno);
}

// The temporary file beside output: the directory of output, a dot, its name, a suffix.
static std::string temp_pattern(const std::string& output) {
    // "out/a.xml" gives "out/.a.xml.XXXXXX". Staying in the same directory keeps the later rename
    // within one file system, which rename requires.
    size_t slash = output.rfind('/');
    std::string dir = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    return dir + "." + base + ".XXXXXX";
}

// The mode the output file gets: an existing file's own, else what creating it would give.
static mode_t output_mode(const struct stat* st, bool exists) {
    if (exists) {
        // Keeps the permission, set-id and sticky bits and drops the file type.
        return st->st_mode & 07777;
    }
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 a new
    // file gets 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

static int run_to_stdout(FILE* in, const char* in_name, const xml_options& options) {
    std::string error;
    if (!convert_xml(in, stdout, options, in_name, XML_BLOCK_SIZE, &error)) {
        // Pushes out what was converted before the error, so it precedes the message.
        fflush(stdout);
        return fail(error);
    }
    if (fflush(stdout) != 0 || ferror(stdout) || fclose(stdout) != 0) {
        return fail(std::string(MSG_WRITE_STDOUT) + strerror(errno));
    }
    return 0;
}

// A file is replaced only after a complete run, through a symbolic link the file it names;
// a device or a pipe is written in place.
static int run_to_file(FILE* in, const char* in_name, const char* output,
                       const xml_options& options) {
    struct stat st;
    // st is filled only when this succeeds, so exists must guard every use of it.
    bool exists = stat(output, &st) == 0;
    bool direct = exists && !S_ISREG(st.st_mode);
    std::string target = output;
    if (exists && !direct) {
        char* real = realpath(output, nullptr);
        // If the path cannot be resolved, the name as given is used; free accepts the null.
        target = real != nullptr ? real : output;
        free(real);
    }
    std::string temp = direct ? target : temp_pattern(target);
    // mkstemp writes the chosen name over the X's in temp, so the later rename and unlink find the
    // real file.
    int fd = direct ? -1 : mkstemp(temp.data());
    FILE* out = direct ? fopen(output, "wb") : fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // mkstemp creates the file for its owner alone, hence the explicit mode.
    if (out == nullptr || (!direct && fchmod(fd, output_mode(&st, exists)) != 0)) {
        // Built before unlink, which could change errno.
        std::string message = quoted_error(MSG_NO_OUTPUT, output);
        if (fd >= 0) {
            unlink(temp.c_str());
        }
        return fail(message);
    }
    std::string error;
    bool ok = convert_xml(in, out, options, in_name, XML_BLOCK_SIZE, &error);
    if (ok && (fflush(out) != 0 || ferror(out))) {
        error = quoted_error(MSG_WRITE, output);
        ok = false;
    }
    // Closes even after a failure, but keeps the first error. Buffered data may fail only here, so
    // this comes before the rename.
    if (fclose(out) != 0 && ok) {
        error = quoted_error(MSG_WRITE, output);
        ok = false;
    }
    if (ok && !direct && rename(temp.c_str(), target.c_str()) != 0) {
        error = quoted_error(MSG_RENAME, output);
        ok = false;
    }
    // Any failure removes the temporary file and leaves the old output untouched.
    if (!ok && !direct) {
        unlink(temp.c_str());
    }
    return ok ? 0 : fail(error);
}

int main(int argc, char** argv) {
    const char* output = nullptr;
    xml_options options;
    default_greek_langs(&options);
    bool langs_given = false;
    for (int c; (c = getopt_long(argc, argv, "o:", long_options, nullptr)) != -1;) {
        switch (c) {
            case 'o':
                output = optarg;
                break;
            case 'l':
                // Later --lang options add to the first. An empty first value leaves the list
                // empty, so no language counts as Greek.
                if (!langs_given) {
                    options.greek_langs.clear();  // the first --lang replaces the default
                    langs_given = true;
                }
                add_greek_langs(&options, optarg);
                break;
            case 'a':
                options.attributes.emplace_back(optarg);
                break;
            case 'h':
                fputs(USAGE, stdout);
                fputs(HELP, stdout);
                return 0;
            case 'V':
                printf("tessarix-xml %s\n", TESSARIX_VERSION);
                return 0;
            // getopt_long has already printed what was wrong.
            default:
                fputs(TRY_HELP, stderr);
                return 1;
        }
    }
    if (argc - optind > 1) {
        fputs(MSG_TWO_INPUTS, stderr);
        fputs(TRY_HELP, stderr);
        return 1;
    }
    if (output != nullptr && strcmp(output, "-") == 0) {
        output = nullptr;  // -o - is the standard output, as FILE - is the standard input
    }
    const char* in_name = optind < argc ? argv[optind] : "-";
    bool from_stdin = strcmp(in_name, "-") == 0;
    FILE* in = from_stdin ? stdin : fopen(in_name, "rb");
    if (in == nullptr) {
        return fail(quoted_error(MSG_NO_INPUT, in_name));
    }
    // Static because stdout is still flushed at exit, after main's locals are gone. setvbuf must
    // come before the first write to stdout.
    static char out_buffer[1 << 16];  // whole blocks to the output
    setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    return output == nullptr ? run_to_stdout(in, in_name, options)
                             : run_to_file(in, in_name, output, options);
}
