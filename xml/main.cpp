// tessarix-xml: converts the Beta Code inside XML documents and copies the rest as it is.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_line.h"
#include "corpus.h"
#include "output_file.h"
#include "xml_convert.h"

enum { KEY_OUTPUT_DIR = CLI_KEY, KEY_IN_PLACE, KEY_LANG, KEY_ATTRIBUTE, KEY_SET_LANG };

static const cli_option options[] = {
    {"output", 'o', "OUTPUT", false, "write OUTPUT (one FILE), replaced only after a complete run"},
    {"output-dir", KEY_OUTPUT_DIR, "DIR", false,
     "write each FILE under DIR at its relative path, folders made\nas needed"},
    {"in-place", KEY_IN_PLACE, nullptr, false, "replace each FILE, after its own complete run"},
    {"recursive", 'r', nullptr, false, "convert the *.xml files under each directory FILE"},
    {"jobs", 'j', "N", false, "convert N files at once (default: the processors)"},
    {"lang", KEY_LANG, "VALUES", false,
     "xml:lang or lang values meaning Greek, separated by commas;\n"
     "VALUE-* stands for every VALUE-... (default: greek,grc,grc-*)"},
    {"attribute", KEY_ATTRIBUTE, "NAME", true,
     "convert the values of attribute NAME on every element\n(repeatable)"},
    {"set-lang", KEY_SET_LANG, "VALUE", false,
     "write VALUE for the language value of each element converted\n"
     "(a VALUE that --lang takes makes a second run convert again)"},
    {nullptr, 0, nullptr, false, nullptr},
};

static const cli_program program = {
    .name = "tessarix-xml",
    .options = options,
    .operands = "[FILE...]",
    .about =
        "Converts the Beta Code inside XML documents to UTF-8 and copies the rest unchanged.\n"
        "Reads FILE, or standard input when FILE is absent or -, to standard output or\n"
        "OUTPUT; with --output-dir or --in-place, any number of FILEs.\n",
    .after =
        "Exit status: 0 converted, 1 a wrong command line, 2 a document that is not\n"
        "well-formed, in another encoding than UTF-8 or US-ASCII or converting to what XML\n"
        "cannot hold, or a file that cannot be read or written (with many FILEs: any one).\n",
    .usage_status = 1,
};

constexpr int MAX_JOBS = 1024;  // threads at most; more would be refused by the system first
constexpr const char* SUFFIX = ".xml";  // of the files -r takes
constexpr const char* MSG_TWO_INPUTS =
    "more than one input file (--output-dir and --in-place take many)";
constexpr const char* MSG_TWO_MODES = "-o, --output-dir and --in-place exclude each other";
constexpr const char* MSG_RECURSIVE = "-r takes its files to --output-dir or --in-place";
constexpr const char* MSG_NO_FILES = "--output-dir and --in-place need files";
constexpr const char* MSG_STDIN =
    "standard input (-) has no name to write under --output-dir or in place";
constexpr const char* MSG_JOBS = "-j takes a number from 1 to 1024";
constexpr const char* MSG_EMPTY_LANG = "--set-lang takes a value";
constexpr const char* MSG_NO_INPUT = "cannot open input file '";  // then the name and the reason
constexpr const char* MSG_NO_OUTPUT = "cannot create output file '";

static bool recursive;               // -r
static int jobs;                     // -j, or 0 for the processors
static const char* output = "-";     // -o
static const char* output_dir;       // --output-dir
static bool in_place;                // --in-place
static xml_options convert_options;  // --lang, --attribute, --set-lang

// Converts the document in_name ("-": standard input) into output, replaced only after a
// complete run; with make_dirs, the folders above output are made first. The status, and a
// message when it is not 0.
static int convert_file(const char* in_name, const std::string& out_name, bool make_dirs,
                        std::string* message) {
    bool from_stdin = strcmp(in_name, "-") == 0;
    FILE* in = from_stdin ? stdin : fopen(in_name, "rb");
    if (in == nullptr) {
        *message = MSG_NO_INPUT + std::string(in_name) + "': " + strerror(errno);
        return 2;
    }
    output_file out;
    bool ok = !make_dirs || corpus_make_parents(out_name);
    if (!ok) {
        *message = MSG_NO_OUTPUT + out_name + "': " + strerror(errno);
    }
    ok = ok && output_open(&out, out_name.c_str(), fileno(in), message);
    if (ok) {
        setvbuf(out.stream, nullptr, _IOFBF, XML_BLOCK_SIZE);  // whole blocks to the output
        ok = convert_xml(in, out.stream, convert_options, in_name, XML_BLOCK_SIZE, message);
        if (ok) {
            ok = output_commit(&out, message);
        } else {
            output_discard(&out);
        }
    }
    if (!from_stdin) {
        fclose(in);
    }
    return ok ? 0 : 2;
}

static int fail(const std::string& message) {
    fprintf(stderr, "%s: %s\n", program.name, message.c_str());
    return 2;
}

// --output-dir or --in-place: every FILE, jobs at a time.
static int convert_corpus(int n, char** names) {
    corpus c;
    for (int i = 0; i < n; i++) {
        if (strcmp(names[i], "-") == 0) {
            return cli_usage_error(program, MSG_STDIN);
        }
        corpus_add(&c, names[i], recursive, SUFFIX);
    }
    if (output_dir != nullptr) {
        corpus_outputs_under(&c, output_dir);
    }
    for (const std::string& e : c.errors) {
        fail(e);
    }
    int threads = jobs > 0 ? jobs : corpus_processors();
    output_files_prepare(threads);
    int status =
        corpus_run(program.name, c.files, threads, [](const corpus_file& f, std::string* message) {
            return convert_file(f.path.c_str(), f.output, output_dir != nullptr, message);
        });
    return c.errors.empty() ? status : 2;
}

int main(int argc, char** argv) {
    default_greek_langs(&convert_options);
    bool langs_given = false;
    int status = 0;
    for (int c; (c = cli_next(program, argc, argv, &status)) != CLI_END;) {
        char* end = nullptr;
        switch (c) {
            case 'o':
                output = optarg;
                break;
            case KEY_OUTPUT_DIR:
                output_dir = optarg;
                break;
            case KEY_IN_PLACE:
                in_place = true;
                break;
            case 'r':
                recursive = true;
                break;
            case 'j':
                jobs = static_cast<int>(strtol(optarg, &end, 10));
                if (*optarg == '\0' || *end != '\0' || jobs < 1 || jobs > MAX_JOBS) {
                    return cli_usage_error(program, MSG_JOBS);
                }
                break;
            case KEY_LANG:
                take_lang_option(&convert_options, &langs_given, optarg);
                break;
            case KEY_ATTRIBUTE:
                convert_options.attributes.emplace_back(optarg);
                break;
            case KEY_SET_LANG:
                if (*optarg == '\0') {
                    return cli_usage_error(program, MSG_EMPTY_LANG);
                }
                convert_options.set_lang = optarg;
                break;
            default:
                return status;
        }
    }
    bool many = output_dir != nullptr || in_place;
    if ((output_dir != nullptr) + in_place + (strcmp(output, "-") != 0) > 1) {
        return cli_usage_error(program, MSG_TWO_MODES);
    }
    if (many) {
        return optind == argc ? cli_usage_error(program, MSG_NO_FILES)
                              : convert_corpus(argc - optind, argv + optind);
    }
    if (recursive) {
        return cli_usage_error(program, MSG_RECURSIVE);
    }
    if (argc - optind > 1) {
        return cli_usage_error(program, MSG_TWO_INPUTS);
    }
    output_files_prepare(1);
    std::string message;
    status = convert_file(optind < argc ? argv[optind] : "-", output, false, &message);
    return status == 0 ? 0 : fail(message);
}
