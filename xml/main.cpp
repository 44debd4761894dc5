// tessarix-xml: converts the Beta Code inside an XML document and copies the rest as it is.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"
#include "output_file.h"
#include "xml_convert.h"

enum { KEY_LANG = CLI_KEY, KEY_ATTRIBUTE };

static const cli_option options[] = {
    {"output", 'o', "OUTPUT", false, "write OUTPUT, replaced only after a complete run"},
    {"lang", KEY_LANG, "VALUES", false,
     "xml:lang or lang values meaning Greek, separated by commas;\n"
     "VALUE-* stands for every VALUE-... (default: greek,grc,grc-*)"},
    {"attribute", KEY_ATTRIBUTE, "NAME", true,
     "convert the values of attribute NAME on every element\n(repeatable)"},
    {nullptr, 0, nullptr, false, nullptr},
};

static const cli_program program = {
    .name = "tessarix-xml",
    .options = options,
    .operands = "[FILE]",
    .about =
        "Converts the Beta Code inside an XML document to UTF-8 and copies the rest unchanged.\n"
        "Reads FILE, or standard input when FILE is absent or -.\n",
    .after =
        "Exit status: 0 converted, 1 a wrong command line, 2 a document that is not well-formed,\n"
        "an encoding other than UTF-8 or US-ASCII, a file that cannot be read or written.\n",
    .usage_status = 1,
};

constexpr const char* MSG_TWO_INPUTS = "more than one input file";
constexpr const char* MSG_NO_INPUT = "cannot open input file '";  // then the name and the reason

static int fail(const std::string& message) {
    fprintf(stderr, "%s: %s\n", program.name, message.c_str());
    return 2;
}

// Converts in to the output named (or standard output for "-"), replaced only after a
// complete run.
static int convert_file(FILE* in, const char* in_name, const char* output,
                        const xml_options& opts) {
    output_file out;
    std::string error;
    if (!output_open(&out, output, fileno(in), &error)) {
        return fail(error);
    }
    static char out_buffer[1 << 16];  // whole blocks to the output
    setvbuf(out.stream, out_buffer, _IOFBF, sizeof out_buffer);
    if (!convert_xml(in, out.stream, opts, in_name, XML_BLOCK_SIZE, &error)) {
        output_discard(&out);
        return fail(error);
    }
    return output_commit(&out, &error) ? 0 : fail(error);
}

int main(int argc, char** argv) {
    const char* output = "-";
    xml_options opts;
    default_greek_langs(&opts);
    bool langs_given = false;
    int status = 0;
    for (int c; (c = cli_next(program, argc, argv, &status)) != CLI_END;) {
        switch (c) {
            case 'o':
                output = optarg;
                break;
            case KEY_LANG:
                if (!langs_given) {
                    opts.greek_langs.clear();  // the first --lang replaces the default
                    langs_given = true;
                }
                add_greek_langs(&opts, optarg);
                break;
            case KEY_ATTRIBUTE:
                opts.attributes.emplace_back(optarg);
                break;
            default:
                return status;
        }
    }
    if (argc - optind > 1) {
        return cli_usage_error(program, MSG_TWO_INPUTS);
    }
    const char* in_name = optind < argc ? argv[optind] : "-";
    FILE* in = strcmp(in_name, "-") == 0 ? stdin : fopen(in_name, "rb");
    if (in == nullptr) {
        return fail(MSG_NO_INPUT + std::string(in_name) + "': " + strerror(errno));
    }
    output_files_prepare(1);
    return convert_file(in, in_name, output, opts);
}
