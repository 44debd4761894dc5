// UTF-8 as the library reads it, a character at a time or a whole text into code units, and
// the combining marks.
#ifndef TESSARIX_UTF8_H
#define TESSARIX_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string_view>

using codept = uint32_t;  // as output.h has it: a Unicode scalar value when valid

// The length of the well-formed UTF-8 sequence at p (at most n bytes), 1 to 4, with its code
// point in *cp; 0 when there is none: a stray or missing continuation byte, an overlong form,
// a surrogate or a value past U+10FFFF (RFC 3629).
int utf8_decode(const char* p, size_t n, codept* cp);

// Whether cp is a combining mark of the blocks of combining marks: the diacritics the rule
// table writes on their own (U+0300 to U+036F), their supplement, and those for symbols and
// half marks.
bool is_combining(codept cp);

// A whole text into the code units of a string of one width, as CPython keeps its str (and
// the JavaScript package its strings): see note [a str made from UTF-8] in utf8.cpp.
struct utf8_shape {
    size_t characters;          // the bytes that begin a character: all but 10xxxxxx
    unsigned char widest_byte;  // the highest byte of the text
};

// One read of the text, enough to make its str: in well-formed UTF-8 the highest byte gives
// the width, below 80 ASCII, below C4 at most U+00FF, below F0 at most U+FFFF.
utf8_shape utf8_shape_of(std::string_view utf8);

// The highest code point of a str of utf8 that has this shape.
uint32_t utf8_max_char(const utf8_shape& shape);

// Writes the characters of utf8, whose shape is `shape`, to out[0 .. shape.characters) and
// 0 to out[shape.characters]; false, with out's contents unspecified, when utf8 is not
// well-formed UTF-8 (RFC 3629) or holds a character wider than a unit.
bool utf8_to_units(std::string_view utf8, const utf8_shape& shape, uint8_t* out);
bool utf8_to_units(std::string_view utf8, const utf8_shape& shape, uint16_t* out);
bool utf8_to_units(std::string_view utf8, const utf8_shape& shape, uint32_t* out);

#endif  // TESSARIX_UTF8_H
