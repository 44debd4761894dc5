// Many files in one run: the files named and those found under directories, where each one's
// output goes, and their conversion on several threads with a line of progress.
#ifndef TESSARIX_CORPUS_H
#define TESSARIX_CORPUS_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct corpus_file {
    std::string path;    // as named, or a directory named joined with the path found under it
    std::string output;  // the file its output replaces: path itself, or one under a folder
    uint64_t size;       // its bytes, for the progress line
};

struct corpus {
    std::vector<corpus_file> files;           // in the order named, each one once
    std::set<std::pair<dev_t, ino_t>> taken;  // the files in it, to take none twice
    std::vector<std::string> errors;          // names that could not be read, with why
};

// Adds the file named, or with recursive, for a directory, every file under it whose name
// ends in suffix, in name order; links met on the way are not followed. A file already in the
// corpus (by this name or another) is not added again. A name that cannot be read, and a
// directory without recursive, go to the corpus's errors, and the others are still taken.
void corpus_add(corpus* c, const char* name, bool recursive, const char* suffix);

// Sends every file's output under dir, at its path made relative: "/", "." and ".." are
// dropped from it (../corpus/a.xml is written to DIR/corpus/a.xml). A file whose output
// would be another's is left out, with an error.
void corpus_outputs_under(corpus* c, const std::string& dir);

// Makes the directories above path that are missing; false with errno set.
bool corpus_make_parents(const std::string& path);

// The processors this process may run on: the default number of jobs.
int corpus_processors();

// Runs convert on every file, `jobs` at a time on as many threads; convert returns the file's
// exit status and, when it fails, a message (without the program's name). The messages go to
// standard error as "PROGRAM: message" lines, as they come; on a terminal a line of progress
// (files done and MB/s) stays below them. Returns the worst status (the highest).
int corpus_run(const char* program, const std::vector<corpus_file>& files, int jobs,
               const std::function<int(const corpus_file&, std::string*)>& convert);

#endif  // TESSARIX_CORPUS_H
