// UTF-8 to the code units of a str of one width, as CPython keeps it: the module's str path.
#ifndef TESSARIX_UTF8_UNITS_H
#define TESSARIX_UTF8_UNITS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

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

#endif  // TESSARIX_UTF8_UNITS_H
