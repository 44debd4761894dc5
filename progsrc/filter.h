// The filter of the program: one input stream converted to one output stream.
#ifndef TESSARIX_FILTER_H
#define TESSARIX_FILTER_H

#include <cstdio>

constexpr int EXIT_CONVERTED = 0;  // also the status of a version request
constexpr int EXIT_REJECTED = 1;   // an argument was rejected
constexpr int EXIT_FAILED = 2;     // a file could not be opened or read, or the output written

// Converts in, to its end, to out, the marker U+FFFE first when marker is set. A terminal is
// read a line at a time, anything else in blocks of at most 8192 bytes; each converted line
// reaches a terminal before the next read. Returns EXIT_CONVERTED, or EXIT_FAILED after one
// line on standard error (a failed read, a span past the cap, memory exhausted). Writes are
// not checked one by one: the reason of the first one that failed is kept in *write_error
// (errno's value), 0 when none did.
int filter_stream(FILE* in, FILE* out, bool marker, int* write_error);

#endif  // TESSARIX_FILTER_H
