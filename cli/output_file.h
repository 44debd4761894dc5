// The companions' output files, replaced whole: written under a temporary name beside the
// file and renamed onto it after a complete run, so that a failure or a stop by a signal
// leaves either the old file as it was or the whole new one, and never the temporary.
#ifndef TESSARIX_OUTPUT_FILE_H
#define TESSARIX_OUTPUT_FILE_H

#include <cstdio>
#include <string>

struct output_file {
    FILE* stream = nullptr;  // where the run writes: the temporary, the file itself or stdout
    std::string name;        // as the user named it, for messages
    std::string target;      // the name in dir that the temporary replaces
    int dir = -1;            // the directory of the temporary and the target, while open
    int record = -1;         // the temporary's entry for the stop handler, -1 when there is none
};

// Room for `at_once` temporaries open at the same time (one for each thread that writes
// outputs) and the handlers of SIGHUP, SIGINT, SIGPIPE and SIGTERM, which remove them and
// then end the process by the signal; a signal that the process was started ignoring stays
// ignored. Called once, before any output_open and before other threads start.
void output_files_prepare(int at_once);

// Opens the output `path` ("-" is the standard output). A regular file, or a name that does
// not exist yet, gets a temporary beside it with the old file's mode; through symbolic links
// it is the file they name that is replaced, and the links stay. A file that exists and is
// not a regular file (/dev/null, a named pipe) is written in place, unless it is the input
// (input_fd, or -1 for none), which is refused: the run would overwrite what it reads.
// False with a message (without the program's name) in *error.
bool output_open(output_file* f, const char* path, int input_fd, std::string* error);

// Flushes and closes the output and renames the temporary onto the file: false with a
// message when a write failed, and then the old file stays as it was.
bool output_commit(output_file* f, std::string* error);

// Closes the output and removes the temporary: the old file stays as it was.
void output_discard(output_file* f);

#endif  // TESSARIX_OUTPUT_FILE_H
