// The companions' command lines, read by getopt_long from each program's table of options.
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

constexpr int KEY_HELP = 'h';
constexpr int KEY_VERSION = CLI_KEY + 1000;  // above every program's own keys
constexpr size_t HELP_GAP = 2;               // spaces between the longest option and its help
constexpr const char* MSG_TRY = "Try '%s --help' for more information.\n";

static const cli_option common_options[] = {
    {"help", KEY_HELP, nullptr, false, "print this help and stop"},
    {"version", KEY_VERSION, nullptr, false, "print the version and stop"},
    {nullptr, 0, nullptr, false, nullptr},
};

static bool has_short_form(const cli_option& o) { return o.key < CLI_KEY; }

// "[-o OUTPUT]", "[--lang VALUES]...", "[--upper]".
static std::string usage_form(const cli_option& o) {
    std::string s = has_short_form(o) ? std::string("[-") + static_cast<char>(o.key)
                                      : std::string("[--") + o.name;
    if (o.arg != nullptr) {
        s += ' ';
        s += o.arg;
    }
    s += ']';
    if (o.repeatable) {
        s += "...";
    }
    return s;
}

// "  -o, --output=OUTPUT" or "      --lang=VALUES".
static std::string help_form(const cli_option& o) {
    std::string s = has_short_form(o) ? std::string("  -") + static_cast<char>(o.key) + ", --"
                                      : std::string("      --");
    s += o.name;
    if (o.arg != nullptr) {
        s += '=';
        s += o.arg;
    }
    return s;
}

// The first line of the help: every option of the program, then its operands.
static void print_usage(const cli_program& program) {
    std::string line = std::string("Usage: ") + program.name;
    for (const cli_option* table : {program.options, common_options}) {
        for (const cli_option* o = table; o->name != nullptr; ++o) {
            line += ' ';
            line += usage_form(*o);
        }
    }
    line += ' ';
    line += program.operands;
    puts(line.c_str());
}

// An option's lines of help, its text starting in column indent.
static void print_option_help(const cli_option& o, size_t indent) {
    std::string head = help_form(o);
    head.append(indent - head.size(), ' ');
    std::string text = o.help;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += indent + 1) {
        text.insert(at + 1, indent, ' ');  // a further line, under the first
    }
    printf("%s%s\n", head.c_str(), text.c_str());
}

static void print_help(const cli_program& program) {
    print_usage(program);
    fputs(program.about, stdout);
    putchar('\n');
    size_t indent = 0;
    for (const cli_option* table : {program.options, common_options}) {
        for (const cli_option* o = table; o->name != nullptr; ++o) {
            indent = std::max(indent, help_form(*o).size() + HELP_GAP);
        }
    }
    for (const cli_option* table : {program.options, common_options}) {
        for (const cli_option* o = table; o->name != nullptr; ++o) {
            print_option_help(*o, indent);
        }
    }
    if (program.after != nullptr) {
        putchar('\n');
        fputs(program.after, stdout);
    }
}

// getopt_long's short options and long options, made from the tables.
struct getopt_tables {
    std::string short_options;
    std::vector<option> long_options;
};

static getopt_tables make_getopt_tables(const cli_program& program) {
    getopt_tables t;
    for (const cli_option* table : {program.options, common_options}) {
        for (const cli_option* o = table; o->name != nullptr; ++o) {
            int has_arg = o->arg != nullptr ? required_argument : no_argument;
            t.long_options.push_back({o->name, has_arg, nullptr, o->key});
            if (has_short_form(*o)) {
                t.short_options += static_cast<char>(o->key);
                t.short_options += o->arg != nullptr ? ":" : "";
            }
        }
    }
    t.long_options.push_back({nullptr, 0, nullptr, 0});
    return t;
}

int cli_next(const cli_program& program, int argc, char** argv, int* status) {
    static const getopt_tables tables = make_getopt_tables(program);  // one program a process
    // getopt_long names argv[0] in its messages: the program's name, however it was started.
    argv[0] = const_cast<char*>(program.name);
    int key =
        getopt_long(argc, argv, tables.short_options.c_str(), tables.long_options.data(), nullptr);
    switch (key) {
        case -1:
            return CLI_END;
        case KEY_HELP:
            print_help(program);
            *status = 0;
            return CLI_EXIT;
        case KEY_VERSION:
            printf("%s %s\n", program.name, TESSARIX_VERSION);
            *status = 0;
            return CLI_EXIT;
        case '?':  // getopt_long has named the option
            fprintf(stderr, MSG_TRY, program.name);
            *status = program.usage_status;
            return CLI_EXIT;
    }
    return key;
}

int cli_usage_error(const cli_program& program, const char* message) {
    fprintf(stderr, "%s: %s\n", program.name, message);
    fprintf(stderr, MSG_TRY, program.name);
    return program.usage_status;
}
