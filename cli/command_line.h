// The companions' command lines: each program's options in one table, from which getopt_long's
// arguments, the usage line and the help are made, with the same -h, --help, --version and
// messages in every program.
#ifndef TESSARIX_COMMAND_LINE_H
#define TESSARIX_COMMAND_LINE_H

#include <getopt.h>  // optarg and optind, as cli_next leaves them

// One option. Its key is what cli_next returns for it: a letter for an option that also has
// that short form (-o), else a number from CLI_KEY on.
struct cli_option {
    const char* name;  // the long name, without "--"; null ends a table
    int key;           // the letter of the short form, or CLI_KEY + n for none
    const char* arg;   // the argument as the usage line names it ("OUTPUT"), null for none
    bool repeatable;   // "..." after it in the usage line
    const char* help;  // its help; each '\n' starts a line under the first
};

struct cli_program {
    const char* name;           // in the usage line and at the start of every message
    const cli_option* options;  // the program's own; -h, --help and --version are added
    const char* operands;       // the usage line's end: "[FILE]"
    const char* about;          // the help's lines between the usage line and the options
    const char* after;          // the help's lines after the options, or null
    int usage_status;           // the exit status of a wrong command line
};

constexpr int CLI_KEY = 256;  // the first key of an option with no short form
constexpr int CLI_END = -1;   // no option is left: the operands are argv[optind] on
constexpr int CLI_EXIT = -2;  // the help or the version is printed or a mistake reported: exit

// The next option of argv, as getopt_long reads it (optarg holds its argument), CLI_END, or
// CLI_EXIT with *status set: 0 after --help or --version, the program's usage status after an
// unknown option or a missing argument, which the message on standard error names.
int cli_next(const cli_program& program, int argc, char** argv, int* status);

// Reports a mistake in the command line that the program found itself, and returns its usage
// status: "NAME: message", then the line that points to --help.
int cli_usage_error(const cli_program& program, const char* message);

#endif  // TESSARIX_COMMAND_LINE_H
