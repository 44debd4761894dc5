// Conversion of one block in memory by the program's own scanner, for the companions.
#ifndef TESSARIX_BLOCK_H
#define TESSARIX_BLOCK_H

#include <cstddef>
#include <string>

// Converts the n bytes at in as a run of their own (Greek mode, no quotation open) and
// appends to out exactly what the program writes for them. With word_end the end of the
// block also ends a word, as a line end after it would: a last "s" is then the final sigma.
void convert_block(const char* in, size_t n, bool word_end, std::string* out);

#endif  // TESSARIX_BLOCK_H
