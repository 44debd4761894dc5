// Runs a program as a user would (argv, standard input, files) and captures what it writes.
#ifndef TESSARIX_RUN_PROGRAM_H
#define TESSARIX_RUN_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// Where the child's standard input comes from.
constexpr int STDIN_BYTES = 0;   // a pipe fed with run_spec::input, then closed
constexpr int STDIN_FILE = 1;    // the file named by run_spec::input
constexpr int STDIN_NULL = 2;    // /dev/null
constexpr int STDIN_CLOSED = 3;  // descriptor 0 closed
constexpr int STDIN_FD = 4;      // run_spec::stdin_fd, e.g. the slave side of a pseudo-terminal

// Where the child's standard output goes.
constexpr int STDOUT_CAPTURE = 0;  // a pipe read into run_result::out
constexpr int STDOUT_FILE = 1;     // the file run_spec::stdout_path, created or emptied
constexpr int STDOUT_CLOSED = 2;   // descriptor 1 closed
constexpr int STDOUT_APPEND = 3;   // the file run_spec::stdout_path, created or appended to

struct run_spec {
    std::string program;             // path of the executable
    std::string argv0;               // argv[0] as the program sees it; empty means program
    std::vector<std::string> args;   // argv[1] onward
    int stdin_from = STDIN_BYTES;    // one of the STDIN_ kinds
    std::string input;               // bytes for STDIN_BYTES, a path for STDIN_FILE
    int stdin_fd = -1;               // for STDIN_FD; the caller keeps and closes it
    int stdout_to = STDOUT_CAPTURE;  // one of the STDOUT_ kinds
    std::string stdout_path;         // for STDOUT_FILE and STDOUT_APPEND
    std::string cwd;                 // working directory of the child; empty keeps ours
    int stderr_fd = -1;  // the child's standard error when set (a pseudo-terminal); else captured
};

struct run_result {
    std::string out;  // bytes written to standard output, when captured
    std::string err;  // bytes written to standard error
    int status = -1;  // exit status, 128 + the signal number that ended the child, or -1
};

// A started child. Its pipes are ours to read and write until finish_program.
struct child_process {
    pid_t pid;   // -1 when the program could not be started
    int in_fd;   // write end of its standard input pipe, or -1
    int out_fd;  // read end of its standard output pipe, or -1
    int err_fd;  // read end of its standard error pipe, or -1
};

// Starts the program without waiting; for tests that talk to it while it runs.
child_process start_program(const run_spec& job);
// Feeds `input` to its standard input pipe and closes it, reads both outputs to their end
// without deadlock however large they are, closes the pipes and waits for the child.
run_result finish_program(child_process& child, std::string_view input);
// start_program and finish_program in one.
run_result run_program(const run_spec& job);
// A run_spec for a built program with a fixed argv[0], which its messages name, to adjust
// before run_program.
run_spec program_spec(const char* program, const char* argv0,
                      const std::vector<std::string>& args, std::string_view input);
// The built tessarix with these arguments, argv[0] "tessarix", and `input` on its standard input.
run_result run_tessarix(const std::vector<std::string>& args, std::string_view input);
// A run_spec for the built tessarix with argv[0] "tessarix", to adjust before run_program.
run_spec tessarix_spec(const std::vector<std::string>& args, std::string_view input);

// Temporary files. Paths are absolute; a test removes what it made.
std::string make_temp_dir();                // a new empty directory under $TMPDIR or /tmp
void remove_tree(const std::string& path);  // the directory and everything in it
void write_file(const std::string& path, std::string_view bytes);  // created or emptied
bool file_exists(const std::string& path);       // true for any kind of file, links included
std::string read_file(const std::string& path);  // whole contents; empty when unreadable
std::vector<std::string> list_dir(const std::string& path);  // entry names, sorted, no . or ..

#endif  // TESSARIX_RUN_PROGRAM_H
