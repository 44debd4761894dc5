// tessarix-encode: Unicode Greek (UTF-8) to Beta Code that tessarix converts back to it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "output_file.h"
#include "tessarix/tessarix.hpp"

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_TROUBLE = 2;

enum { KEY_UPPER = CLI_KEY, KEY_CHECK };

static const cli_option options[] = {
    {"output", 'o', "OUTPUT", false, "write to OUTPUT, replaced only after a complete run"},
    {"upper", KEY_UPPER, nullptr, false, "the upper-case style: *)/ANDRA for *)/andra"},
    {"check", KEY_CHECK, nullptr, false,
     "encode the slow way and convert each block back to check it"},
    {nullptr, 0, nullptr, false, nullptr},
};

static const cli_program program = {
    .name = "tessarix-encode",
    .options = options,
    .operands = "[FILE]",
    .about =
        "Writes the UTF-8 text of FILE (or standard input) as Beta Code that tessarix\n"
        "converts back to the same text in Unicode normal form C.\n",
    .after = nullptr,
    .usage_status = EXIT_USAGE,
};

constexpr const char* STDIN_NAME = "(standard input)";  // FILE in messages about stdin
constexpr const char* MSG_TWO_INPUTS = "more than one input file";
constexpr const char* MSG_INVALID = "%s: %s: invalid UTF-8 at byte %zu\n";
constexpr size_t BLOCK_SIZE = 1 << 16;  // input read at a time; the encoder cuts its own blocks

static bool upper_style;   // --upper
static bool check_blocks;  // --check

static void fail_errno(const char* name) {
    fprintf(stderr, "%s: %s: %s\n", program.name, name, strerror(errno));
}

// Reads, encodes and writes block by block; false after a message.
static bool encode_file(FILE* in, const char* in_name, FILE* out) {
    tessarix::betacode_options style;
    style.upper = upper_style;
    style.check = check_blocks;
    tessarix::encoder encoder(style);
    std::vector<char> buf(BLOCK_SIZE);
    std::string beta;
    try {
        for (;;) {
            size_t got = fread(buf.data(), 1, buf.size(), in);
            if (ferror(in)) {
                fail_errno(in_name);
                return false;
            }
            beta.clear();
            if (got > 0) {
                encoder.write({buf.data(), got}, beta);
            }
            if (got < buf.size()) {  // fread stops short of the buffer only at the end
                encoder.finish(beta);
            }
            fwrite(beta.data(), 1, beta.size(), out);
            if (got < buf.size()) {
                return true;
            }
        }
    } catch (const tessarix::error& e) {
        fprintf(stderr, MSG_INVALID, program.name, in_name, e.offset());
        return false;
    }
}

int main(int argc, char** argv) {
    const char* output = "-";
    int status = 0;
    for (int c; (c = cli_next(program, argc, argv, &status)) != CLI_END;) {
        switch (c) {
            case 'o':
                output = optarg;
                break;
            case KEY_UPPER:
                upper_style = true;
                break;
            case KEY_CHECK:
                check_blocks = true;
                break;
            default:
                return status;
        }
    }
    if (argc - optind > 1) {
        return cli_usage_error(program, MSG_TWO_INPUTS);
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
    output_files_prepare(1);
    output_file out;
    std::string error;
    if (!output_open(&out, output, fileno(in), &error)) {
        fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        return EXIT_TROUBLE;
    }
    if (!encode_file(in, in_name, out.stream)) {
        output_discard(&out);
        return EXIT_TROUBLE;
    }
    if (!output_commit(&out, &error)) {
        fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        return EXIT_TROUBLE;
    }
    return 0;
}
