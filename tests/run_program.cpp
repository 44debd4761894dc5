// Runs a program with pipes on its standard streams, and makes and removes temporary files.
#include "run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr size_t READ_CHUNK = 65536;  // bytes taken from a pipe per read

// In the child between fork and exec: reports on `fd` (its stderr pipe) why the program
// could not run, and ends the child.
[[noreturn]] static void child_fail(int fd, const char* what, const char* name) {
    char line[512];
    int n = snprintf(line, sizeof line, "run_program: %s '%s': %s\n", what, name, strerror(errno));
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) {
        _exit(127);  // nowhere left to tell
    }
    _exit(127);
}

// In the child: opens what the job names and puts sources[k] on descriptor k, or closes k
// for -1. Every source is first copied above 2, so a pipe that landed on 0, 1 or 2 (when our
// own standard streams are closed) is never overwritten before it is used. sources[2], the
// stderr pipe, stays open until exec to report a failure.
static void child_setup(const run_spec& job, int sources[3]) {
    if (job.stdin_from == STDIN_FILE || job.stdin_from == STDIN_NULL) {
        const char* path = job.stdin_from == STDIN_FILE ? job.input.c_str() : "/dev/null";
        if ((sources[0] = open(path, O_RDONLY | O_CLOEXEC)) < 0) {
            child_fail(sources[2], "cannot open input", path);
        }
    }
    if (job.stdout_to == STDOUT_FILE || job.stdout_to == STDOUT_APPEND) {
        int how = job.stdout_to == STDOUT_FILE ? O_TRUNC : O_APPEND;  // as ">" and ">>" do
        sources[1] = open(job.stdout_path.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0644);
        if (sources[1] < 0) {
            child_fail(sources[2], "cannot open output", job.stdout_path.c_str());
        }
    }
    for (int k = 0; k < 3; k++) {
        if (sources[k] >= 0 && (sources[k] = fcntl(sources[k], F_DUPFD_CLOEXEC, 3)) < 0) {
            child_fail(sources[2], "cannot move descriptor", "");
        }
    }
    for (int k = 0; k < 3; k++) {
        if (sources[k] < 0) {
            close(k);  // already closed is as good
        } else if (dup2(sources[k], k) < 0) {
            child_fail(sources[2], "cannot set up descriptor", "");
        }
    }
    if (!job.cwd.empty() && chdir(job.cwd.c_str()) != 0) {
        child_fail(sources[2], "cannot change directory to", job.cwd.c_str());
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);  // we ignore it, and exec would pass that on
}

static void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

child_process start_program(const run_spec& job) {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill the test
    std::vector<std::string> words;
    words.push_back(job.argv0.empty() ? job.program : job.argv0);
    words.insert(words.end(), job.args.begin(), job.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    child_process child = {-1, -1, -1, -1};
    if ((job.stdin_from == STDIN_BYTES && pipe2(in_pipe, O_CLOEXEC) != 0) ||
        (job.stdout_to == STDOUT_CAPTURE && pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (job.stderr_fd < 0 && pipe2(err_pipe, O_CLOEXEC) != 0)) {
        return child;
    }
    child.pid = fork();
    if (child.pid == 0) {
        int sources[3] = {job.stdin_from == STDIN_FD ? job.stdin_fd : in_pipe[0], out_pipe[1],
                          job.stderr_fd >= 0 ? job.stderr_fd : err_pipe[1]};
        child_setup(job, sources);
        execv(job.program.c_str(), argv.data());
        child_fail(sources[2], "cannot run", job.program.c_str());
    }
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    child.in_fd = in_pipe[1];
    child.out_fd = out_pipe[0];
    child.err_fd = err_pipe[0];
    if (child.pid < 0) {
        close_fd(child.in_fd);
        close_fd(child.out_fd);
        close_fd(child.err_fd);
    } else if (child.in_fd >= 0) {
        fcntl(child.in_fd, F_SETFL, O_NONBLOCK);  // write only what the pipe takes
    }
    return child;
}

// Reads what one ready pipe holds; closes it at its end.
static void drain(int& fd, std::string& into) {
    char chunk[READ_CHUNK];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        into.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
    }
}

// Writes what the pipe takes of the rest of the input; closes it when all is written or the
// child has closed its end.
static void feed(int& fd, std::string_view& rest) {
    ssize_t n = rest.empty() ? 0 : write(fd, rest.data(), rest.size());
    if (n > 0) {
        rest.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (rest.empty() || n < 0) {
        close_fd(fd);
    }
}

run_result finish_program(child_process& child, std::string_view input) {
    run_result result;
    if (child.pid < 0) {
        return result;
    }
    std::string_view rest = input;
    if (child.in_fd >= 0 && rest.empty()) {
        close_fd(child.in_fd);
    }
    while (child.in_fd >= 0 || child.out_fd >= 0 || child.err_fd >= 0) {
        pollfd fds[3] = {{child.in_fd, POLLOUT, 0},
                         {child.out_fd, POLLIN, 0},
                         {child.err_fd, POLLIN, 0}};  // poll skips negative descriptors
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            feed(child.in_fd, rest);
        }
        if (fds[1].revents != 0) {
            drain(child.out_fd, result.out);
        }
        if (fds[2].revents != 0) {
            drain(child.err_fd, result.err);
        }
    }
    close_fd(child.in_fd);
    close_fd(child.out_fd);
    close_fd(child.err_fd);
    int wstatus = 0;
    while (waitpid(child.pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    result.status = WIFEXITED(wstatus)     ? WEXITSTATUS(wstatus)
                    : WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus)
                                           : -1;
    return result;
}

run_result run_program(const run_spec& job) {
    child_process child = start_program(job);
    std::string_view input = job.stdin_from == STDIN_BYTES ? job.input : std::string_view();
    return finish_program(child, input);
}

run_spec program_spec(const char* program, const char* argv0,
                      const std::vector<std::string>& args, std::string_view input) {
    run_spec job;
    job.program = program;
    job.argv0 = argv0;  // the usage text names argv[0]; a fixed one keeps it comparable
    job.args = args;
    job.input = input;
    return job;
}

run_spec tessarix_spec(const std::vector<std::string>& args, std::string_view input) {
    return program_spec(TESSARIX_BIN, "tessarix", args, input);
}

run_result run_tessarix(const std::vector<std::string>& args, std::string_view input) {
    return run_program(tessarix_spec(args, input));
}

std::string make_temp_dir() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tessarix-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return "";
    }
    return pattern;
}

static int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;  // go on: leave as little behind as possible
}

void remove_tree(const std::string& path) {
    if (!path.empty()) {
        nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

void write_file(const std::string& path, std::string_view bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char chunk[READ_CHUNK];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            bytes.append(chunk, static_cast<size_t>(n));
        }
    }
    close(fd);
    return bytes;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
