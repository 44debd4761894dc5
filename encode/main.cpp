// tessarix-encode: Unicode Greek (UTF-8) to Beta Code that tessarix converts back to it.
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder.h"

constexpr const char* PROGRAM = "tessarix-encode";
constexpr const char* STDIN_NAME = "(standard input)";  // FILE in messages about stdin
constexpr const char* STDOUT_NAME = "(standard output)";
constexpr const char* USAGE = "Usage: tessarix-encode [-o OUTPUT] [--upper] [FILE]\n";
constexpr const char* HELP =
    "Writes the UTF-8 text of FILE (or standard input) as Beta Code that tessarix\n"
    "converts back to the same text in Unicode normal form C.\n"
    "\n"
    "  -o, --output OUTPUT  write to OUTPUT, replaced only after a complete run\n"
    "      --upper          the upper-case style: *)/ANDRA for *)/andra\n"
    "      --check          encode the slow way and convert each block back to check it\n"
    "  -h, --help           print this help and exit\n"
    "      --version        print the version and exit\n";
constexpr const char* MSG_INVALID = "%s: %s: invalid UTF-8 at byte %zu\n";
constexpr size_t BLOCK_SIZE = 1 << 16;  // input read per block; a block ends where encode_cut says
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_TROUBLE = 2;

static bool upper_style;         // --upper
static bool check_blocks;        // --check
static const char* output_path;  // -o, or null for standard output
static std::string temp_path;    // the temporary file beside the target, while it exists
static std::string target_path;  // the file the temporary replaces: output_path, or what it links to
static char temp_for_signal[PATH_MAX + 16];  // its name, for the handler; empty when none
static const int STOP_SIGNALS[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

// A run stopped by a signal creates nothing either.
static void remove_temp_and_stop(int sig) {
    if (temp_for_signal[0] != '\0') {
        unlink(temp_for_signal);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

static void fail_errno(const char* name) {
    fprintf(stderr, "%s: %s: %s\n", PROGRAM, name, strerror(errno));
}

// The file beside output_path that the run writes, renamed onto it at the end. A device or
// a pipe is written in place: renaming onto it would put a regular file where it was (as
// root, /dev/null itself). Through a symbolic link the file it names is replaced, not the
// link, and a replaced file keeps its permissions.
static FILE* open_output() {
    if (output_path == nullptr) {
        return stdout;
    }
    struct stat st;
    bool exists = stat(output_path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        FILE* f = fopen(output_path, "w");
        if (f == nullptr) {
            fail_errno(output_path);
        }
        return f;
    }
    if (exists) {
        char* real = realpath(output_path, nullptr);
        if (real == nullptr) {
            fail_errno(output_path);
            return nullptr;
        }
        target_path = real;
        free(real);
    } else {
        target_path = output_path;
    }
    std::string dir = ".";
    std::string base = target_path;
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : base.substr(0, slash);
        base = base.substr(slash + 1);
    }
    temp_path = dir + "/." + base + ".XXXXXX";
    if (temp_path.size() >= sizeof temp_for_signal) {
        errno = ENAMETOOLONG;
        temp_path.clear();
        fail_errno(output_path);
        return nullptr;
    }
    for (int sig : STOP_SIGNALS) {
        signal(sig, remove_temp_and_stop);
    }
    int fd = mkstemp(temp_path.data());
    if (fd < 0) {
        temp_path.clear();
        fail_errno(output_path);
        return nullptr;
    }
    memcpy(temp_for_signal, temp_path.c_str(), temp_path.size() + 1);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~mask);  // not mkstemp's 0600
    FILE* f = fdopen(fd, "w");
    if (f == nullptr) {
        fail_errno(output_path);
        close(fd);
    }
    return f;
}

static void discard_output() {
    temp_for_signal[0] = '\0';
    if (!temp_path.empty()) {
        unlink(temp_path.c_str());
        temp_path.clear();
    }
}

// Reads, encodes and writes block by block; false after a message.
static bool encode_file(FILE* in, const char* in_name, FILE* out) {
    encode_stream st;
    encode_stream_start(&st, upper_style);
    st.check = check_blocks;
    std::vector<char> buf(BLOCK_SIZE);
    size_t have = 0;      // bytes in buf
    size_t consumed = 0;  // input bytes before buf[0]
    std::string beta;
    for (;;) {
        if (have == buf.size()) {
            buf.resize(2 * buf.size());  // a block with no place where it may end
        }
        size_t got = fread(buf.data() + have, 1, buf.size() - have, in);
        have += got;
        bool eof = feof(in) != 0;  // fread stops short of the buffer only at the end or an error
        if (ferror(in)) {
            fail_errno(in_name);
            return false;
        }
        size_t cut = eof ? have : encode_cut(buf.data(), have);
        if (cut == 0 && !eof) {
            continue;
        }
        beta.clear();
        size_t bad_at = 0;
        if (!encode_stream_block(&st, buf.data(), cut, eof, &beta, &bad_at)) {
            fprintf(stderr, MSG_INVALID, PROGRAM, in_name, consumed + bad_at);
            return false;
        }
        fwrite(beta.data(), 1, beta.size(), out);
        memmove(buf.data(), buf.data() + cut, have - cut);
        have -= cut;
        consumed += cut;
        if (eof) {
            return true;
        }
    }
}

static int finish_output(FILE* out, bool ok) {
    const char* name = output_path != nullptr ? output_path : STDOUT_NAME;
    if (ok && (fflush(out) != 0 || ferror(out))) {
        fail_errno(name);
        ok = false;
    }
    if (out != stdout && fclose(out) != 0 && ok) {
        fail_errno(name);
        ok = false;
    }
    if (ok && !temp_path.empty() && rename(temp_path.c_str(), target_path.c_str()) != 0) {
        fail_errno(output_path);
        ok = false;
    }
    if (ok) {
        temp_path.clear();  // renamed: nothing to remove
    }
    discard_output();
    return ok ? 0 : EXIT_TROUBLE;
}

int main(int argc, char** argv) {
    enum { OPT_UPPER = 256, OPT_CHECK, OPT_VERSION };
    static const option long_options[] = {
        {"output", required_argument, nullptr, 'o'},    {"upper", no_argument, nullptr, OPT_UPPER},
        {"check", no_argument, nullptr, OPT_CHECK},     {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, OPT_VERSION}, {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "o:h", long_options, nullptr)) != -1) {
        switch (c) {
            case 'o':
                output_path = optarg;
                break;
            case OPT_UPPER:
                upper_style = true;
                break;
            case OPT_CHECK:
                check_blocks = true;
                break;
            case 'h':
                printf("%s%s", USAGE, HELP);
                return 0;
            case OPT_VERSION:
                printf("%s %s\n", PROGRAM, TESSARIX_VERSION);
                return 0;
            default:
                fputs(USAGE, stderr);
                return EXIT_USAGE;
        }
    }
    if (argc - optind > 1) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    const char* in_name = STDIN_NAME;
    FILE* in = stdin;
    if (optind < argc && strcmp(argv[optind], "-") != 0) {
        in_name = argv[optind];
        in = fopen(in_name, "rb");
        if (in == nullptr) {
            fail_errno(in_name);
            return EXIT_TROUBLE;
        }
    }
    FILE* out = open_output();
    if (out == nullptr) {
        return EXIT_TROUBLE;
    }
    bool ok = encode_file(in, in_name, out);
    if (in != stdin) {
        fclose(in);
    }
    return finish_output(out, ok);
}
