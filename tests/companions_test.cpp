// Tests of what the companions share: their command lines (help, version, mistakes, every
// option in the usage line and the man page) and their output files, replaced whole even
// when a run is stopped by a signal at any moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

struct companion {
    const char* name;
    const char* program;  // the built binary
    int usage_status;     // of a wrong command line
    const char* missing;  // an option given without its argument, and what getopt says of it
    const char* missing_message;
};

static const companion companions[] = {
    {"tessarix-xml", TESSARIX_XML_BIN, 1, "-o", "option requires an argument -- 'o'"},
    {"tessarix-encode", TESSARIX_ENCODE_BIN, 1, "--output",
     "option '--output' requires an argument"},
    {"tessarix-lint", TESSARIX_LINT_BIN, 2, "--format", "option '--format' requires an argument"},
};

static run_result run(const companion& c, const std::vector<std::string>& args,
                      std::string_view input = "", const std::string& cwd = "") {
    run_spec job = program_spec(c.program, c.name, args, input);
    job.cwd = cwd;
    return run_program(job);
}

TEST(companion_command_lines, help_version_and_mistakes) {
    for (const companion& c : companions) {
        const std::string name = c.name;
        const std::string try_help = "Try '" + name + " --help' for more information.\n";
        struct row {
            std::vector<std::string> args;
            std::string out;  // its start, for the help
            std::string err;
            int status;
        };
        const row rows[] = {
            {{"--help"}, "Usage: " + name + " [", "", 0},
            {{"-h", "--bogus"}, "Usage: " + name + " [", "", 0},  // the first one counts
            {{"--version", "missing.file"}, name + " " TESSARIX_VERSION "\n", "", 0},
            {{"--bogus"},
             "",
             name + ": unrecognized option '--bogus'\n" + try_help,
             c.usage_status},
            {{"-y"}, "", name + ": invalid option -- 'y'\n" + try_help, c.usage_status},
            {{c.missing}, "", name + ": " + c.missing_message + "\n" + try_help, c.usage_status},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(name + " " + r.args[0]);
            run_spec job = program_spec(c.program, "/somewhere/else/started-as", r.args, "");
            run_result got = run_program(job);
            EXPECT_EQ(got.status, r.status);
            EXPECT_EQ(got.err, r.err);  // named as the program, however it was started
            EXPECT_EQ(got.out.substr(0, r.out.size()), r.out);
            if (r.out.empty()) {
                EXPECT_EQ(got.out, "");
            }
        }
    }
}

// The options of the help's option list as the usage line names them, by the short form
// when there is one: "  -o, --output=OUTPUT" gives -o, "      --lang=VALUES" --lang.
static std::vector<std::string> options_in_help(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find_first_not_of(' ');
        if ((at != 2 && at != 6) || line[at] != '-') {
            continue;  // not an option's first line
        }
        names.push_back(line.substr(at, line.find_first_of(",= ", at) - at));
    }
    return names;
}

static std::string man_synopsis(const std::string& name) {
    std::ifstream page(std::string(TESSARIX_DOC) + "/" + name + ".1");
    std::stringstream text;
    text << page.rdbuf();
    std::string s = text.str();
    size_t from = s.find(".SH SYNOPSIS");
    size_t to = s.find(".SH DESCRIPTION");
    return from == std::string::npos || to == std::string::npos ? "" : s.substr(from, to - from);
}

TEST(companion_command_lines, every_option_in_the_usage_line_and_the_man_page) {
    for (const companion& c : companions) {
        SCOPED_TRACE(c.name);
        run_result help = run(c, {"--help"});
        ASSERT_EQ(help.status, 0);
        std::string usage = help.out.substr(0, help.out.find('\n'));
        std::string synopsis = man_synopsis(c.name);
        ASSERT_FALSE(synopsis.empty());
        std::vector<std::string> names = options_in_help(help.out);
        EXPECT_GE(names.size(), 4u);
        for (const std::string& o : names) {
            SCOPED_TRACE(o);
            bool named = usage.find("[" + o + "]") != std::string::npos ||
                         usage.find("[" + o + " ") != std::string::npos;
            EXPECT_TRUE(named) << usage;
            std::string escaped;  // as roff writes it: \-o, \-\-lang
            for (char ch : o) {
                escaped += ch == '-' ? "\\-" : std::string(1, ch);
            }
            bool in_page = false;  // "\-h" followed by what cannot go on a name, not "\-\-help"
            for (size_t at = 0; !in_page && (at = synopsis.find(escaped, at)) != std::string::npos;
                 at++) {
                char next = synopsis[at + escaped.size()];
                in_page = !isalnum(static_cast<unsigned char>(next)) && next != '\\';
            }
            EXPECT_TRUE(in_page) << synopsis;
        }
    }
}

// The programs that write an output file, with an input and the output it gives.
struct writer {
    const companion* program;
    std::string input;
    std::string output;
    std::vector<std::string> args;  // before "-o OUTPUT FILE"
};

static const std::vector<writer>& writers() {
    static const std::vector<writer> w = {
        {&companions[0], "<a lang=\"greek\">lo/gos</a>\n", "<a lang=\"greek\">λόγος</a>\n", {}},
        {&companions[1], "λόγος\n", "lo/gos\n", {}},
        {&companions[2], "di' *a)/ lo/gos\n", "di{\\u02BC} *)/a lo/gos\n", {"--fix"}},
        {&companions[2],
         "<a lang=\"greek\">di'</a>\n",
         "<a lang=\"greek\">di{\\u02BC}</a>\n",
         {"--fix", "--xml"}},
    };
    return w;
}

static const std::string OLD = "old\n";

static std::vector<std::string> with_output(const writer& w, const std::string& output,
                                            const std::string& input) {
    std::vector<std::string> args = w.args;
    args.insert(args.end(), {"-o", output, input});
    return args;
}

static mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

static bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Each row starts in a fresh directory holding "in" and "old" (mode 0640), sets it up, runs
// the program with -o, and checks the files afterwards; the directory must then hold
// exactly the names `after`, no temporary among them.
struct output_case {
    const char* name;
    std::string output;                     // -o
    bool (*setup)(const std::string& dir);  // false when it failed
    std::string written;  // the file that must hold the new output, relative to the directory
    mode_t mode;          // its mode afterwards
    std::vector<std::string> after;
    std::vector<std::string> links;  // names that must still be symbolic links
};

static bool no_setup(const std::string&) { return true; }

static const std::string LONG_NAME = std::string(251, 'n') + ".xml";  // 255 bytes, the limit

static std::string long_utf8_name() {
    std::string name;
    while (name.size() < 250) {
        name += "λ";
    }
    return name + ".xml";  // 254 bytes: a temporary's name must be cut inside it
}

// clang-format off
static const output_case output_cases[] = {
    {"a new file, as created", "new", no_setup, "new", 0644, {"in", "new", "old"}, {}},
    {"a file replaced keeps its mode", "old", no_setup, "old", 0640, {"in", "old"}, {}},
    {"the input itself", "in", no_setup, "in", 0644, {"in", "old"}, {}},
    {"through a link, the file it names", "link",
     [](const std::string& d) { return symlink("old", (d + "/link").c_str()) == 0; },
     "old", 0640, {"in", "link", "old"}, {"link"}},
    {"through a chain of links in other directories", "link",
     [](const std::string& d) {
         return mkdir((d + "/sub").c_str(), 0755) == 0 &&
                symlink("sub/link2", (d + "/link").c_str()) == 0 &&
                symlink("../old", (d + "/sub/link2").c_str()) == 0;
     },
     "old", 0640, {"in", "link", "old", "sub"}, {"link", "sub/link2"}},
    {"a dangling link creates the file it names", "link",
     [](const std::string& d) { return symlink("made", (d + "/link").c_str()) == 0; },
     "made", 0644, {"in", "link", "made", "old"}, {"link"}},
    {"a name at the file system's limit", LONG_NAME, no_setup,
     LONG_NAME, 0644, {"in", LONG_NAME, "old"}, {}},
    {"a long name of Greek letters", long_utf8_name(), no_setup,
     long_utf8_name(), 0644, {"in", long_utf8_name(), "old"}, {}},
};
// clang-format on

TEST(companion_output_files, replaced_whole_through_links_with_their_mode) {
    umask(022);
    for (const writer& w : writers()) {
        for (const output_case& c : output_cases) {
            SCOPED_TRACE(std::string(w.program->name) + ": " + c.name);
            std::string dir = make_temp_dir();
            ASSERT_FALSE(dir.empty());
            write_file(dir + "/in", w.input);
            write_file(dir + "/old", OLD);
            chmod((dir + "/old").c_str(), 0640);
            ASSERT_TRUE(c.setup(dir));
            run_result r = run(*w.program, with_output(w, c.output, "in"), "", dir);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir + "/" + c.written), w.output);
            EXPECT_EQ(mode_of(dir + "/" + c.written), c.mode);
            std::vector<std::string> after = c.after;
            std::sort(after.begin(), after.end());
            EXPECT_EQ(list_dir(dir), after);
            for (const std::string& link : c.links) {
                EXPECT_TRUE(is_link(dir + "/" + link)) << link;
            }
            remove_tree(dir);
        }
    }
}

// A device or a named pipe is written in place, never replaced by a file (as root, that
// would put a regular file where /dev/null was), and a named pipe that is also the input is
// refused, since the run would read back what it writes.
TEST(companion_output_files, devices_and_pipes_written_in_place) {
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.program->name);
        std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        write_file(dir + "/in", w.input);
        ASSERT_EQ(symlink("/dev/null", (dir + "/null").c_str()), 0);
        run_result r = run(*w.program, with_output(w, "null", "in"), "", dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(is_link(dir + "/null"));
        struct stat st;
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));

        ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
        run_spec job =
            program_spec(w.program->program, w.program->name, with_output(w, "pipe", "in"), "");
        job.cwd = dir;
        child_process child = start_program(job);
        int reader = open((dir + "/pipe").c_str(), O_RDONLY);  // waits for the program
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<size_t>(n));
        }
        close(reader);
        r = finish_program(child, "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(got, w.output);

        job.args = with_output(w, "pipe", "pipe");
        child = start_program(job);
        int writer_fd = open((dir + "/pipe").c_str(), O_WRONLY);  // waits for the program
        r = finish_program(child, "");
        close(writer_fd);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string(w.program->name) +
                             ": 'pipe' is the input, and not a file that can be replaced\n");
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"in", "null", "pipe"}));
        remove_tree(dir);
    }
}

// The run of c in cwd, sent the signal sig after delay_us microseconds.
static run_result run_stopped(const companion& c, const std::vector<std::string>& args,
                              const std::string& cwd, long delay_us, int sig) {
    run_spec job = program_spec(c.program, c.name, args, "");
    job.cwd = cwd;
    child_process child = start_program(job);
    if (child.pid <= 0) {
        ADD_FAILURE() << "no process for " << c.name;
        return {};
    }
    usleep(static_cast<useconds_t>(delay_us));
    kill(child.pid, sig);
    return finish_program(child, "");
}

// A run stopped by SIGHUP, SIGINT, SIGPIPE or SIGTERM at any moment, from before its
// temporary is made to after the rename, leaves the old file or the whole new one, and no
// temporary: runs are stopped at delays spread over the time a whole run takes.
TEST(companion_output_files, a_run_stopped_at_any_moment_leaves_no_temporary) {
    constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
#ifdef TESSARIX_SANITIZED
    constexpr int STOPS = 24;
#else
    constexpr int STOPS = 60;
#endif
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.program->name);
        std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        std::string input;
        std::string output;
        while (input.size() < (1 << 20)) {
            input += w.input;
            output += w.output;
        }
        if (w.input[0] == '<') {  // one document of many elements
            input = "<r>\n" + input + "</r>\n";
            output = "<r>\n" + output + "</r>\n";
        }
        write_file(dir + "/in", input);
        auto start = std::chrono::steady_clock::now();
        run_result whole = run(*w.program, with_output(w, "out", "in"), "", dir);
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(read_file(dir + "/out"), output);
        long span_us = std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 5 / 4;
        int old_kept = 0;
        for (int i = 0; i < STOPS; i++) {
            write_file(dir + "/out", OLD);
            int sig = SIGNALS[i % 4];
            SCOPED_TRACE("signal " + std::to_string(sig) + " after " +
                         std::to_string(span_us * i / STOPS) + " us");
            run_result r = run_stopped(*w.program, with_output(w, "out", "in"), dir,
                                       span_us * i / STOPS, sig);
            EXPECT_TRUE(r.status == 0 || r.status == 128 + sig) << r.status << r.err;
            std::string now = read_file(dir + "/out");
            EXPECT_TRUE(now == OLD || now == output) << now.size() << " bytes";
            EXPECT_TRUE(now == output || r.status != 0);
            old_kept += now == OLD;
            ASSERT_EQ(list_dir(dir), (std::vector<std::string>{"in", "out"}));
        }
        EXPECT_GT(old_kept, 0);  // the stops did land inside runs
        remove_tree(dir);
    }
}

// The same with many files replaced in place by several threads at once: each file is its
// old self or its whole new self, and no temporary is left in the folder.
TEST(companion_output_files, many_files_stopped_at_any_moment_leave_no_temporary) {
#ifdef TESSARIX_SANITIZED
    constexpr int STOPS = 12;
#else
    constexpr int STOPS = 40;
#endif
    constexpr int FILES = 8;
    const writer& w = writers()[0];
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string body, converted;
    while (body.size() < (1 << 18)) {
        body += w.input;
        converted += w.output;
    }
    const std::string input = "<r>\n" + body + "</r>\n";
    const std::string output = "<r>\n" + converted + "</r>\n";
    std::vector<std::string> args = {"--in-place", "-j", "4"};
    std::vector<std::string> names;
    for (int i = 0; i < FILES; i++) {
        names.push_back(std::string("f").append(std::to_string(i)).append(".xml"));
        args.push_back(names.back());
    }
    auto stage = [&] {
        for (const std::string& n : names) {
            write_file(dir + "/" + n, input);
        }
    };
    stage();
    auto start = std::chrono::steady_clock::now();
    run_result whole = run(*w.program, args, "", dir);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.status, 0) << whole.err;
    long span_us = std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 5 / 4;
    for (int i = 0; i < STOPS; i++) {
        stage();
        int sig = i % 2 == 0 ? SIGTERM : SIGINT;
        SCOPED_TRACE("signal " + std::to_string(sig) + " after " +
                     std::to_string(span_us * i / STOPS) + " us");
        run_result r = run_stopped(*w.program, args, dir, span_us * i / STOPS, sig);
        EXPECT_TRUE(r.status == 0 || r.status == 128 + sig) << r.status << r.err;
        for (const std::string& n : names) {
            std::string now = read_file(dir + "/" + n);
            EXPECT_TRUE(now == input || now == output) << n << ": " << now.size() << " bytes";
        }
        ASSERT_EQ(list_dir(dir), names);
    }
    remove_tree(dir);
}
