// Faults and limits: failing inputs and outputs, interrupted reads, sizes the engine must hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter.h"
#include "support.h"

namespace {

const std::string ALPHA = "\xCE\xB1";        // what "a" converts to in Greek mode
const std::string A_ACUTE = "\xE1\xBC\x84";  // "a)/"

constexpr int NOBODY = 65534;                  // uid and gid of the unprivileged user
constexpr int KILLED_BY_PIPE = 128 + SIGPIPE;  // run_result's status for death by SIGPIPE

// A fresh directory, open to every user, holding the files the rows name: "in.txt" (one
// "a"), "locked.txt" (no permission for anyone but root), "dir" (a directory) and
// "ro_dir" (a directory nobody but root may write into).
std::string stage_faults() {
    std::string dir = make_temp_dir();
    chmod(dir.c_str(), 0755);
    write_file(dir + "/in.txt", "a");
    write_file(dir + "/locked.txt", "locked");
    chmod((dir + "/locked.txt").c_str(), 0);
    mkdir((dir + "/dir").c_str(), 0755);
    mkdir((dir + "/ro_dir").c_str(), 0555);
    return dir;
}

struct fault_case {
    const char* name;
    std::vector<std::string> args;  // names are relative to the staged directory
    int stdin_from;                 // STDIN_BYTES with "a" as input, or STDIN_CLOSED
    int stdout_to;                  // STDOUT_CAPTURE, STDOUT_FILE or STDOUT_CLOSED
    std::string stdout_path;        // for STDOUT_FILE
    std::string out;                // standard output, when captured
    std::string err;
    int status;
};

// clang-format off
const fault_case fault_cases[] = {
    {"missing input file",           {"-i", "missing.txt"}, STDIN_BYTES, STDOUT_CAPTURE, "", "",
     "tessarix: cannot open input file 'missing.txt': No such file or directory\n", 2},
    {"directory as input file",      {"-i", "dir"},  STDIN_BYTES,    STDOUT_CAPTURE, "", "",
     READ_FAILED, 2},
    {"standard input closed",        {},             STDIN_CLOSED,   STDOUT_CAPTURE, "", "",
     READ_FAILED, 2},
    {"standard output on /dev/full", {},             STDIN_BYTES,    STDOUT_FILE, "/dev/full", "",
     DISK_FULL, 2},
    {"standard output closed",       {},             STDIN_BYTES,    STDOUT_CLOSED, "", "",
     BAD_FD, 2},
    // The input file takes descriptor 1, read-only: stdout's writes fail, the file is kept.
    {"stdout closed, input file",    {"-i", "in.txt"}, STDIN_BYTES,  STDOUT_CLOSED, "", "",
     BAD_FD, 2},
    // The output file takes descriptor 1; the conversion goes there.
    {"stdout closed, output file",   {"-o", "out.txt"}, STDIN_BYTES, STDOUT_CLOSED, "", "",
     "", 0},
};
// clang-format on

// What an unprivileged user may not do. Root may do all of it, so these run as nobody.
// clang-format off
const fault_case permission_cases[] = {
    {"input file without read permission",  {"-i", "locked.txt"},      STDIN_BYTES,
     STDOUT_CAPTURE, "", "",
     "tessarix: cannot open input file 'locked.txt': Permission denied\n", 2},
    {"output file without write permission", {"-o", "locked.txt"},     STDIN_BYTES,
     STDOUT_CAPTURE, "", "",
     "tessarix: cannot open output file 'locked.txt': Permission denied\n", 2},
    {"output directory without write permission", {"-o", "ro_dir/out.txt"}, STDIN_BYTES,
     STDOUT_CAPTURE, "", "",
     "tessarix: cannot open output file 'ro_dir/out.txt': Permission denied\n", 2},
};
// clang-format on

// Runs a row in a fresh staged directory, as nobody when `as_nobody`, and checks that the
// staged files are as they were and that only "out.txt" may have appeared.
void run_fault_rows(const fault_case* rows, size_t n, bool as_nobody) {
    for (size_t k = 0; k < n; k++) {
        const fault_case& row = rows[k];
        SCOPED_TRACE(row.name);
        std::string dir = stage_faults();
        ASSERT_FALSE(dir.empty());
        run_spec job = tessarix_spec(row.args, "a");
        if (as_nobody) {
            // A copy that the user can reach and run, wherever the build tree is.
            std::string copy = dir + "/tessarix";
            write_file(copy, read_file(TESSARIX_BIN));
            chmod(copy.c_str(), 0755);
            job.program = "/usr/bin/setpriv";
            job.argv0 = "setpriv";
            job.args = {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY),
                         "--clear-groups", copy};
            job.args.insert(job.args.end(), row.args.begin(), row.args.end());
        }
        job.stdin_from = row.stdin_from;
        job.stdout_to = row.stdout_to;
        job.stdout_path = row.stdout_path;
        job.cwd = dir;
        run_result r = run_program(job);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(read_file(dir + "/in.txt"), "a");
        chmod((dir + "/locked.txt").c_str(), 0600);
        EXPECT_EQ(read_file(dir + "/locked.txt"), "locked");
        EXPECT_EQ(list_dir(dir + "/ro_dir"), std::vector<std::string>{});
        EXPECT_EQ(read_file(dir + "/out.txt"), row.status == 0 ? ALPHA : "");
        remove_tree(dir);
    }
}

TEST(faults, unusable_inputs_and_outputs) {
    run_fault_rows(fault_cases, std::size(fault_cases), false);
}

TEST(faults, files_the_user_may_not_use) {
    bool as_root = geteuid() == 0;
    if (as_root && access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "running as root without setpriv: cannot drop to an unprivileged user";
    }
    run_fault_rows(permission_cases, std::size(permission_cases), as_root);
}

// Opens a FIFO for writing once its reader has opened it; -1 after a few seconds without one.
int open_fifo_writer(const std::string& path) {
    for (int tries = 0; tries < 5000; tries++) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) {
            return fd;
        }
        usleep(1000);
    }
    return -1;
}

// A FIFO read as the input file and as standard input: a writer that closes at once is an
// empty input, one that writes first is converted.
TEST(faults, fifo_whose_writer_closes) {
    std::string dir = make_temp_dir();
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (bool as_stdin : {false, true}) {
        for (const std::string& text : {std::string(), std::string("a)/\n")}) {
            SCOPED_TRACE(as_stdin ? "standard input" : "-i");
            SCOPED_TRACE(text.empty() ? "closed at once" : "written, then closed");
            run_spec job = tessarix_spec(
                as_stdin ? std::vector<std::string>{} : std::vector<std::string>{"-i", fifo}, "");
            if (as_stdin) {
                job.stdin_from = STDIN_FILE;
                job.input = fifo;
            }
            child_process child = start_program(job);
            int fd = open_fifo_writer(fifo);
            EXPECT_GE(fd, 0);
            if (fd >= 0) {
                EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                close(fd);
            }
            run_result r = finish_program(child, "");
            EXPECT_EQ(r.out, text.empty() ? "" : A_ACUTE + "\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
        }
    }
    remove_tree(dir);
}

volatile sig_atomic_t alarms_seen = 0;  // SIGALRMs delivered during an interrupted conversion

void count_alarm(int) { alarms_seen = alarms_seen + 1; }

// Pieces written with pauses between them, so that the reader waits in read while the
// timer fires; each line ends within a piece of its own, as a terminal needs.
const char* const paused_pieces[] = {"a)/ lo/", "gos {op", "en\n", "span} a)/\n"};
const std::string paused_output =
    A_ACUTE + " \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 open\nspan " + A_ACUTE + "\n";

// In a child of the test: converts what a writer process sends to `read_fd` with pauses,
// while a timer without SA_RESTART interrupts the reads every half millisecond. Ends the
// child with status 0 and nothing on stderr when the output is complete.
[[noreturn]] void convert_while_interrupted(int read_fd, int write_fd, bool terminal) {
    pid_t writer = fork();
    if (writer == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a reader that fails must not leave it waiting
        close(read_fd);
        for (const char* piece : paused_pieces) {
            usleep(20000);
            if (write(write_fd, piece, strlen(piece)) < 0) {
                _exit(1);
            }
        }
        if (terminal) {
            usleep(20000);
            if (write(write_fd, "\x04", 1) < 0) {  // ^D: the end of input on a terminal
                _exit(1);
            }
            sleep(30);  // a closed master would hang up the terminal before it is read
        }
        _exit(0);
    }
    close(write_fd);
    struct sigaction on_alarm = {};
    on_alarm.sa_handler = count_alarm;
    on_alarm.sa_flags = 0;  // no SA_RESTART: a blocked read fails with EINTR
    sigaction(SIGALRM, &on_alarm, nullptr);
    itimerval every = {{0, 500}, {0, 500}};
    setitimer(ITIMER_REAL, &every, nullptr);

    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    int write_error = 0;
    filter_stream(fdopen(read_fd, "r"), out, false, &write_error);
    itimerval stop = {};
    setitimer(ITIMER_REAL, &stop, nullptr);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    fclose(out);
    std::string got(bytes, size);
    free(bytes);
    if (got != paused_output) {
        fprintf(stderr, "output of %zu bytes differs: '%s'\n", got.size(), got.c_str());
        _exit(1);
    }
    if (alarms_seen < 20) {
        fprintf(stderr, "only %d alarms: the reads were hardly interrupted\n", alarms_seen);
        _exit(1);
    }
    _exit(0);
}

[[noreturn]] void interrupted_pipe_reader() {
    int fds[2];
    if (pipe(fds) != 0) {
        _exit(2);
    }
    convert_while_interrupted(fds[0], fds[1], false);
}

[[noreturn]] void interrupted_terminal_reader() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        _exit(2);
    }
    termios mode = {};
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~ECHO;  // nothing echoed back to the master, which nobody reads
    tcsetattr(slave, TCSANOW, &mode);
    convert_while_interrupted(slave, master, true);
}

// The engine's state is the process's own, so each conversion runs in a child of the test.
TEST(faults, read_interrupted_by_a_signal) {
    {
        SCOPED_TRACE("pipe: block reads");
        EXPECT_EXIT(interrupted_pipe_reader(), ::testing::ExitedWithCode(0), "^$");
    }
    SCOPED_TRACE("terminal: character reads");
    EXPECT_EXIT(interrupted_terminal_reader(), ::testing::ExitedWithCode(0), "^$");
}

// A stream whose reads go by a script: some bytes, then a read interrupted by a signal
// (EINTR), then the end of the input. The block read that takes the bytes meets the
// interruption behind them and comes back short with the stream's error indicator set.
struct scripted_reads {
    const char* bytes;  // what the first read hands out
    int reads;          // reads made so far
};

ssize_t scripted_read(void* cookie, char* buf, size_t n) {
    scripted_reads* s = static_cast<scripted_reads*>(cookie);
    switch (s->reads++) {
        case 0: {
            size_t len = std::min(strlen(s->bytes), n);
            memcpy(buf, s->bytes, len);
            return static_cast<ssize_t>(len);
        }
        case 1:
            errno = EINTR;
            return -1;
        default:
            return 0;
    }
}

// In a child of the test, since a read failure ends the process.
[[noreturn]] void convert_after_short_interrupted_read() {
    scripted_reads script = {"a)/ lo/gos\n", 0};
    FILE* in = fopencookie(&script, "r", {scripted_read, nullptr, nullptr, nullptr});
    char* bytes = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&bytes, &size);
    int write_error = 0;
    filter_stream(in, out, false, &write_error);
    fclose(out);
    std::string got(bytes, size);
    if (got != A_ACUTE + " \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82\n") {
        fprintf(stderr, "output of %zu bytes differs: '%s'\n", got.size(), got.c_str());
        _exit(1);
    }
    if (script.reads < 3) {
        fprintf(stderr, "only %d reads: the script was not played out\n", script.reads);
        _exit(1);
    }
    _exit(0);
}

// The short read's error indicator must be cleared: left set, the end of the input that
// follows would look like a failed read.
TEST(faults, short_read_cut_by_a_signal_then_the_end) {
    EXPECT_EXIT(convert_after_short_interrupted_read(), ::testing::ExitedWithCode(0), "^$");
}

// A reader that closes its end of the pipe: the converter ends, by SIGPIPE as filters do, or
// with the write error when SIGPIPE is ignored; it never hangs.
TEST(faults, reader_closes_the_pipe_early) {
    const std::string input = repeat("a ", 2 * 1024 * 1024);  // 6 MB out: far past any buffer
    {
        SCOPED_TRACE("closed before anything is written");
        child_process child = start_program(tessarix_spec({}, ""));
        close(child.out_fd);
        child.out_fd = -1;
        run_result r = finish_program(child, input);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, KILLED_BY_PIPE);
    }
    {
        SCOPED_TRACE("closed after some output");
        child_process child = start_program(tessarix_spec({}, ""));
        size_t fed = 0;  // as much as it takes for output to appear
        for (;;) {
            pollfd ready[2] = {{child.in_fd, POLLOUT, 0}, {child.out_fd, POLLIN, 0}};
            ASSERT_GT(poll(ready, 2, 5000), 0);
            if ((ready[1].revents & POLLIN) != 0 || fed == input.size()) {
                break;
            }
            ssize_t n =
                write(child.in_fd, input.data() + fed, std::min(input.size() - fed, size_t{65536}));
            fed += n > 0 ? static_cast<size_t>(n) : 0;
        }
        char some[64];
        EXPECT_GT(read(child.out_fd, some, sizeof some), 0);
        close(child.out_fd);
        child.out_fd = -1;
        run_result r = finish_program(child, std::string_view(input).substr(fed));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, KILLED_BY_PIPE);
    }
    SCOPED_TRACE("SIGPIPE ignored");
    run_spec job = tessarix_spec({"-c", "trap '' PIPE; exec \"$0\"", TESSARIX_BIN}, "");
    job.program = "/bin/sh";
    job.argv0 = "sh";
    child_process child = start_program(job);
    close(child.out_fd);
    child.out_fd = -1;
    run_result r = finish_program(child, input);
    EXPECT_EQ(r.err, BROKEN_PIPE);
    EXPECT_EQ(r.status, 2);
}

// Writes head, unit `times` times, then tail, in pieces, so the test never holds it whole.
void write_repeated(const std::string& path, const std::string& head, const std::string& unit,
                    size_t times, const std::string& tail) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const size_t per_block = 65536 / unit.size() + 1;
    const std::string block = repeat(unit, per_block);
    fwrite(head.data(), 1, head.size(), f);
    for (size_t left = times; left > 0;) {
        size_t n = std::min(left, per_block);
        fwrite(block.data(), 1, n * unit.size(), f);
        left -= n;
    }
    fwrite(tail.data(), 1, tail.size(), f);
    ASSERT_EQ(fclose(f), 0);
}

// Whether the file holds exactly head, unit `times` times, then tail.
bool holds_repeated(const std::string& path, const std::string& head, const std::string& unit,
                    size_t times, const std::string& tail) {
    const std::string got = read_file(path);
    if (got.size() != head.size() + unit.size() * times + tail.size() ||
        got.compare(0, head.size(), head) != 0 ||
        got.compare(got.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    for (size_t at = head.size(); at < got.size() - tail.size(); at += unit.size()) {
        if (got.compare(at, unit.size(), unit) != 0) {
            return false;
        }
    }
    return true;
}

struct measured_run {
    int status;        // exit status, or 128 + the signal
    long peak_rss_kb;  // the child's peak resident set
    std::string err;   // its standard error
};

// Runs tessarix with `in_path` on standard input and `out_path` as standard output, and
// measures the child alone: wait4 reports its own peak, not that of other children.
measured_run run_measured(const std::string& in_path, const std::string& out_path) {
    std::string err_path = out_path + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(127);
        }
        execl(TESSARIX_BIN, "tessarix", static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    rusage usage = {};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return {status, usage.ru_maxrss, read_file(err_path)};
}

// A verbatim span of 100 MB reaches its action whole; the buffer grows to hold it, and the
// program needs about the span once over, not a copy per doubling.
TEST(limits, verbatim_span_of_100_mb) {
    const std::string unit = "a)/ *s\n\"'$50& \\u03b1 ";  // stays as typed; the escape expands
    const std::string unit_out = "a)/ *s\n\"'$50& " + ALPHA + " ";
    const size_t times = 100 * 1024 * 1024 / unit.size();
    std::string dir = make_temp_dir();
    write_repeated(dir + "/in", "a{", unit, times, "}a");
    measured_run r = run_measured(dir + "/in", dir + "/out");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(holds_repeated(dir + "/out", ALPHA, unit_out, times, ALPHA));
#ifndef TESSARIX_SANITIZED  // the sanitizers' shadow and quarantine are not the program's
    const long span_kb = static_cast<long>(unit.size() * times / 1024);
    EXPECT_LT(r.peak_rss_kb, 3 * span_kb + 16 * 1024) << "span of " << span_kb << " kB";
#endif
    remove_tree(dir);
}

// An unclosed "{" at the start of 50 MB: the engine holds the whole input, gives the brace
// up as a byte of its own and converts the rest.
TEST(limits, unclosed_brace_before_50_mb) {
    const size_t times = 25 * 1024 * 1024;
    std::string dir = make_temp_dir();
    write_repeated(dir + "/in", "{", "a ", times, "s");
    measured_run r = run_measured(dir + "/in", dir + "/out");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(holds_repeated(dir + "/out", "{", ALPHA + " ", times, "\xCF\x83"));
    remove_tree(dir);
}

// The array doubles up to 2^30 bytes and no further: a span that does not close within
// them ends the run. Slow (a gigabyte through a pipe), so it carries the slow label.
TEST(slow_limits, unclosed_span_past_the_buffer_cap) {
    child_process child = start_program(tessarix_spec({}, ""));
    const std::string block(1 << 20, 'a');
    const size_t total = (size_t{1} << 30) + block.size();  // past the cap in any case
    size_t fed = 0;
    while (fed < total) {
        pollfd writable = {child.in_fd, POLLOUT, 0};
        if (poll(&writable, 1, 60000) != 1) {
            break;
        }
        // The "{" first, then "a" bytes only.
        ssize_t n = fed == 0 ? write(child.in_fd, "{", 1)
                             : write(child.in_fd, block.data() + fed % block.size(),
                                     block.size() - fed % block.size());
        if (n < 0 && errno == EAGAIN) {
            continue;
        }
        if (n <= 0) {
            break;  // the converter has ended
        }
        fed += static_cast<size_t>(n);
    }
    run_result r = finish_program(child, "");
    EXPECT_GT(fed, size_t{1} << 30);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, BUFFER_OVERFLOW);
    EXPECT_EQ(r.status, 2);
}

// What valgrind says of one run: its exit status and two lines of its summary.
struct memcheck_report {
    int status;          // 99 when it found an error or a definite or indirect leak
    std::string errors;  // "N errors from M contexts ..."
    std::string in_use;  // "N bytes in M blocks", allocated and still reachable at exit
};

// The text after `key` up to the end of its line, or "" when the log lacks it.
std::string log_field(const std::string& log, const std::string& key) {
    size_t at = log.find(key);
    if (at == std::string::npos) {
        return "";
    }
    at += key.size();
    return log.substr(at, log.find('\n', at) - at);
}

memcheck_report run_memcheck(const std::string& input, const std::string& dir) {
    std::string log = dir + "/memcheck.log";
    run_spec job = tessarix_spec(
        {"--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
         "--log-file=" + log, TESSARIX_BIN},
        input);
    job.program = "/usr/bin/valgrind";
    job.argv0 = "valgrind";
    run_result r = run_program(job);
    std::string text = read_file(log);
    return {r.status, log_field(text, "ERROR SUMMARY: "), log_field(text, "in use at exit: ")};
}

// Memcheck over a mixed input, once and eight times over: no error, no leak, and what is
// still allocated at the end (the buffer record, its array grown once for a long span, the
// C++ runtime's own pool) does not grow with the input.
TEST(memory, memcheck_finds_no_error_and_no_growing_leak) {
#ifdef TESSARIX_SANITIZED
    GTEST_SKIP() << "valgrind cannot run a sanitized program";
#endif
    if (access("/usr/bin/valgrind", X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    const std::string mixed = read_file(TESSARIX_FIXTURES "/verse.beta") + "{a)/ \\u03b1 " +
                              std::string(20000, 'x') + "}" + std::string("\0\xFF\xCE\xB1 ", 5) +
                              "$50abg &lat $53abg $ \"q\" {\\u110000} s" + std::string("\0", 1);
    std::string dir = make_temp_dir();
    memcheck_report once = run_memcheck(mixed, dir);
    memcheck_report many = run_memcheck(repeat(mixed, 8), dir);
    remove_tree(dir);
    EXPECT_EQ(once.status, 0);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(once.errors.substr(0, 9), "0 errors ");
    EXPECT_EQ(many.errors.substr(0, 9), "0 errors ");
    EXPECT_FALSE(once.in_use.empty());
    EXPECT_EQ(many.in_use, once.in_use);
}

}  // namespace
