// Conversion of one block in memory as a run of its own, for the companions.
#include "block.h"

#include "tessarix/tessarix.hpp"

void convert_block(const char* in, size_t n, bool word_end, std::string* out) {
    tessarix::unicode_options options;
    options.word_end = word_end;
    out->append(tessarix::to_unicode({in, n}, std::move(options)));
}
