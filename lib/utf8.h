// UTF-8 as the library reads it, one character at a time, and the combining marks.
#ifndef TESSARIX_UTF8_H
#define TESSARIX_UTF8_H

#include <cstddef>
#include <cstdint>

using codept = uint32_t;  // as output.h has it: a Unicode scalar value when valid

// The length of the well-formed UTF-8 sequence at p (at most n bytes), 1 to 4, with its code
// point in *cp; 0 when there is none: a stray or missing continuation byte, an overlong form,
// a surrogate or a value past U+10FFFF (RFC 3629).
int utf8_decode(const char* p, size_t n, codept* cp);

// Whether cp is a combining mark of the blocks of combining marks: the diacritics the rule
// table writes on their own (U+0300 to U+036F), their supplement, and those for symbols and
// half marks.
bool is_combining(codept cp);

#endif  // TESSARIX_UTF8_H
