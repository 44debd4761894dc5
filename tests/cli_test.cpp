// End-to-end tests of the command line: arguments, streams, named files, messages and status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support.h"

// Inputs hold only bytes that conversion leaves as they are (spaces, line feeds, "[", "]",
// "%", "@", "^", "~", UTF-8), so the rows hold whatever the converter does to letters.
const std::string TEXT = "[ % ]\n";                    // standard input of most rows
const std::string IN = "\xCE\xB1 ~ @\n";               // in.txt, also reached as hard.txt
const std::string DASH_V = "^ ^\n";                    // a file named "-v"
const std::string OLD = "old output\n";                // old.txt, an output file left from before
const std::string BOM = "\xEF\xBF\xBE";                // the marker U+FFFE
const std::string VERSION = "tessarix Version 2.3\n";  // the version line, on stdout

const std::string NO_SUCH_FILE = "No such file or directory";  // strerror(ENOENT)

static std::string usage(const std::string& progname) {
    std::string syntax = "Syntax: " + progname + " [-b] [-i input_file] [-o output_file]\n\n";
    return "\nUnknown command line parameter.\n\n" + syntax +
           "    -b: begin output with UTF-8 Byte Order Mark\n\n"
           "    -i: specify input file name\n\n"
           "    -o: specify output file name\n\n";
}

static std::string cannot_open_input(const std::string& name) {
    return "tessarix: cannot open input file '" + name + "': " + NO_SUCH_FILE + "\n";
}

static std::string same_file(const std::string& name) {
    return "tessarix: input file '" + name + "' is also the output file\n";
}

const std::string USAGE = usage("tessarix");                    // argv[0] as tessarix_spec sets it
const std::string NO_INPUT = cannot_open_input("missing.txt");  // no such file staged
const std::string SAME_IN = same_file("in.txt");                // named by -i in.txt
const std::string SAME_HARD = same_file("hard.txt");            // named by -i hard.txt
const std::string SAME_SYM = same_file("sym.txt");              // named by -i sym.txt
const std::string SAME_STDIN = "tessarix: standard input is also the output file\n";

const std::string NO_OUTPUT =  // no such directory staged
    "tessarix: cannot open output file 'nodir/out.txt': " + NO_SUCH_FILE + "\n";

struct file_check {
    std::string name;   // relative to the working directory
    std::string bytes;  // its whole contents
};

// Every row runs in a fresh directory holding these files. Afterwards the directory must hold
// exactly them and the row's `files`, which add or rewrite: any other file is a fault.
static const std::vector<file_check> staged_files = {
    {"in.txt", IN}, {"hard.txt", IN}, {"sym.txt", IN}, {"-v", DASH_V}, {"old.txt", OLD}};

struct cli_case {
    const char* name;
    std::vector<std::string> args;  // argv[1] onward
    std::string in;                 // standard input
    std::string out;                // standard output
    std::string err;                // standard error
    int status;
    std::vector<file_check> files;  // files new or rewritten afterwards
    const char* stdin_file = nullptr;  // a staged file as standard input, in place of `in`
    const char* stdout_file = nullptr; // a file as standard output, in place of `out`
    int stdout_to = STDOUT_FILE;       // how stdout_file is opened: ">" or ">>"
};

// clang-format off
static const cli_case cli_cases[] = {
    // Accepted command lines: a conversion, status 0.
    {"no arguments: stdin to stdout",  {},                     TEXT, TEXT,       "", 0, {}},
    {"-b, empty input: marker alone",  {"-b"},                 "",   BOM,        "", 0, {}},
    {"-b: the marker before the text", {"-b"},                 TEXT, BOM + TEXT, "", 0, {}},
    {"-b twice: one marker",           {"-b", "-b"},           TEXT, BOM + TEXT, "", 0, {}},
    {"-bogus acts as -b",              {"-bogus"},             TEXT, BOM + TEXT, "", 0, {}},
    {"--help acts as -b",              {"--help"},             TEXT, BOM + TEXT, "", 0, {}},
    {"-- acts as -b",                  {"--"},                 TEXT, BOM + TEXT, "", 0, {}},
    {"--versio acts as -b",            {"--versio"},           TEXT, BOM + TEXT, "", 0, {}},
    {"-i reads the file, not stdin",   {"-i", "in.txt"},       TEXT, IN,         "", 0, {}},
    {"-input acts as -i",              {"-input", "in.txt"},   TEXT, IN,         "", 0, {}},
    {"-i -v: -v is a file name",       {"-i", "-v"},           TEXT, DASH_V,     "", 0, {}},
    {"last -i wins, first not opened", {"-i", "missing.txt", "-i", "in.txt"},
                                                               TEXT, IN,         "", 0, {}},
    {"-o: the file, not stdout",       {"-o", "out.txt"},      TEXT, "", "", 0,
                                                               {{"out.txt", TEXT}}},
    {"-o empties an existing file",    {"-o", "old.txt"},      TEXT, "", "", 0,
                                                               {{"old.txt", TEXT}}},
    {"-o -b: a file name, no marker",  {"-o", "-b"},           TEXT, "", "", 0,
                                                               {{"-b", TEXT}}},
    {"-b -o out.txt: marker first",    {"-b", "-o", "out.txt"}, TEXT, "", "", 0,
                                                               {{"out.txt", BOM + TEXT}}},
    {"-o a -o b: a never created",     {"-o", "a.txt", "-o", "b.txt"},
                                                               TEXT, "", "", 0, {{"b.txt", TEXT}}},
    {"-i and -o",                      {"-i", "in.txt", "-o", "out.txt"},
                                                               TEXT, "", "", 0, {{"out.txt", IN}}},
    {"a device as input and output",   {"-i", "/dev/null", "-o", "/dev/null"},
                                                               TEXT, "", "", 0, {}},

    // Rejected arguments: the usage text for each, status 1, no file opened.
    {"x y: usage twice",               {"x", "y"},             TEXT, "", USAGE + USAGE, 1, {}},
    {"empty argument",                 {""},                   TEXT, "", USAGE, 1, {}},
    {"lone -",                         {"-"},                  TEXT, "", USAGE, 1, {}},
    {"-x",                             {"-x"},                 TEXT, "", USAGE, 1, {}},
    {"-b x: no marker",                {"-b", "x"},            TEXT, "", USAGE, 1, {}},
    {"-o out.txt x: none created",     {"-o", "out.txt", "x"}, TEXT, "", USAGE, 1, {}},
    {"-o old.txt x: old.txt untouched", {"-o", "old.txt", "x"}, TEXT, "", USAGE, 1, {}},
    {"x -i missing: nothing opened",   {"x", "-i", "missing.txt"}, TEXT, "", USAGE, 1, {}},
    {"-i last: rejected once",         {"-i"},                 TEXT, "", USAGE, 1, {}},
    {"-b -o last: once, no marker",    {"-b", "-o"},           TEXT, "", USAGE, 1, {}},

    // Version requests: the version line on stdout, status 0, nothing converted or opened.
    {"-v",                             {"-v"},                 TEXT, VERSION, "", 0, {}},
    {"-verbose acts as -v",            {"-verbose"},           TEXT, VERSION, "", 0, {}},
    {"--version",                      {"--version"},          TEXT, VERSION, "", 0, {}},
    {"--versions: a version request",  {"--versions"},         TEXT, VERSION, "", 0, {}},
    {"-v -b: no marker",               {"-v", "-b"},           TEXT, VERSION, "", 0, {}},
    {"-v x: the rest not examined",    {"-v", "x"},            TEXT, VERSION, "", 0, {}},
    {"x -v: usage, then version",      {"x", "-v"},            TEXT, VERSION, USAGE, 0, {}},
    {"-o out.txt -v: none created",    {"-o", "out.txt", "-v"}, TEXT, VERSION, "", 0, {}},
    {"x -o old.txt -v: untouched",     {"x", "-o", "old.txt", "-v"}, TEXT, VERSION, USAGE, 0, {}},

    // Files that cannot be used: one message, status 2, nothing converted.
    {"missing input",                  {"-i", "missing.txt"},  TEXT, "", NO_INPUT, 2, {}},
    {"missing input: none created",    {"-i", "missing.txt", "-o", "out.txt"},
                                                               TEXT, "", NO_INPUT, 2, {}},
    {"missing input: old.txt kept",    {"-i", "missing.txt", "-o", "old.txt"},
                                                               TEXT, "", NO_INPUT, 2, {}},
    {"output in a missing directory",  {"-o", "nodir/out.txt"}, TEXT, "", NO_OUTPUT, 2, {}},
    {"-b, output not opened: no marker", {"-b", "-o", "nodir/out.txt"},
                                                               TEXT, "", NO_OUTPUT, 2, {}},
    {"-i f -o f: f untouched",         {"-i", "in.txt", "-o", "in.txt"},
                                                               TEXT, "", SAME_IN, 2, {}},
    {"-i f -o ./f",                    {"-i", "in.txt", "-o", "./in.txt"},
                                                               TEXT, "", SAME_IN, 2, {}},
    {"-i f -o a hard link to f",       {"-i", "hard.txt", "-o", "in.txt"},
                                                               TEXT, "", SAME_HARD, 2, {}},
    {"-o /dev/full",                   {"-o", "/dev/full"},    TEXT, "", DISK_FULL, 2, {}},

    // The input file reached again as the output, through standard input or output.
    {"< f -o f: f untouched",          {"-o", "in.txt"},       "", "", SAME_STDIN, 2, {},
                                                               "in.txt"},
    {"< f -o a hard link to f",        {"-o", "hard.txt"},     "", "", SAME_STDIN, 2, {},
                                                               "in.txt"},
    {"< f -o a symbolic link to f",    {"-o", "sym.txt"},      "", "", SAME_STDIN, 2, {},
                                                               "in.txt"},
    {"-i f >> f: f not grown",         {"-i", "in.txt"},       TEXT, "", SAME_IN, 2, {},
                                                               nullptr, "in.txt", STDOUT_APPEND},
    {"-i a link to f >> f",            {"-i", "sym.txt"},      TEXT, "", SAME_SYM, 2, {},
                                                               nullptr, "in.txt", STDOUT_APPEND},
    {"< f >> f: f not grown",          {},                     "", "", SAME_STDIN, 2, {},
                                                               "in.txt", "in.txt", STDOUT_APPEND},
    {"< f > f: emptied by the shell, nothing to read", {},     "", "", "", 0,
                                           {{"in.txt", ""}, {"hard.txt", ""}, {"sym.txt", ""}},
                                                               "in.txt", "in.txt"},
    {"< f -o g: another file",         {"-o", "out.txt"},      "", "", "", 0, {{"out.txt", IN}},
                                                               "in.txt"},
    {"-i f > g: another file",         {"-i", "in.txt"},       TEXT, "", "", 0, {{"out.txt", IN}},
                                                               nullptr, "out.txt"},
    {"< /dev/null -o /dev/null",       {"-o", "/dev/null"},    "", "", "", 0, {},
                                                               "/dev/null"},
    {"-i /dev/null > /dev/null",       {"-i", "/dev/null"},    TEXT, "", "", 0, {},
                                                               nullptr, "/dev/null"},
};
// clang-format on

static void stage(const std::string& dir) {
    for (const file_check& f : staged_files) {
        if (f.name == "hard.txt") {  // another name of in.txt, not a copy
            ASSERT_EQ(link((dir + "/in.txt").c_str(), (dir + "/hard.txt").c_str()), 0);
        } else if (f.name == "sym.txt") {  // a symbolic link to in.txt
            ASSERT_EQ(symlink("in.txt", (dir + "/sym.txt").c_str()), 0);
        } else {
            write_file(dir + "/" + f.name, f.bytes);
        }
    }
}

static std::map<std::string, std::string> dir_contents(const std::string& dir) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : list_dir(dir)) {
        contents[name] = read_file(dir + "/" + name);
    }
    return contents;
}

TEST(cli, command_lines) {
    for (const cli_case& row : cli_cases) {
        SCOPED_TRACE(row.name);
        std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        stage(dir);
        std::map<std::string, std::string> expected_files;
        for (const std::vector<file_check>* list : {&staged_files, &row.files}) {
            for (const file_check& f : *list) {
                expected_files[f.name] = f.bytes;
            }
        }
        run_spec job = tessarix_spec(row.args, row.in);
        job.cwd = dir;
        // Paths opened for the child's streams are taken before it changes directory.
        auto staged = [&](const char* name) { return name[0] == '/' ? name : dir + "/" + name; };
        if (row.stdin_file != nullptr) {
            job.stdin_from = STDIN_FILE;
            job.input = staged(row.stdin_file);
        }
        if (row.stdout_file != nullptr) {
            job.stdout_to = row.stdout_to;
            job.stdout_path = staged(row.stdout_file);
        }
        run_result r = run_program(job);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(dir_contents(dir), expected_files);
        remove_tree(dir);
    }
}

// A standard output that fails: reported once when the conversion ends, status 2.
struct sink_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int stdout_to;  // STDOUT_FILE means /dev/full
    std::string err;
};

// clang-format off
static const sink_case sink_cases[] = {
    {"marker alone to /dev/full", {"-b"}, "",                         STDOUT_FILE,   DISK_FULL},
    {"many buffers to /dev/full", {},     std::string(300001, '~'),   STDOUT_FILE,   DISK_FULL},
    {"stdout closed",             {},     TEXT,                       STDOUT_CLOSED, BAD_FD},
};
// clang-format on

TEST(cli, failing_stdout) {
    for (const sink_case& row : sink_cases) {
        SCOPED_TRACE(row.name);
        run_spec job = tessarix_spec(row.args, row.input);
        job.stdout_to = row.stdout_to;
        job.stdout_path = "/dev/full";
        run_result r = run_program(job);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, 2);
    }
}

TEST(cli, usage_names_argv0_as_given) {
    run_spec job = tessarix_spec({"x"}, "");
    job.argv0 = "./some dir/tx";
    run_result r = run_program(job);
    EXPECT_EQ(r.err, usage("./some dir/tx"));
    EXPECT_EQ(r.status, 1);
}
