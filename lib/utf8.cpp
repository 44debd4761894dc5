// UTF-8 as the library reads it, one character at a time, and the combining marks.
#include "utf8.h"

// note [reading UTF-8]
// The lead byte gives the length; each continuation byte (10xxxxxx) six more bits:
//   0xxxxxxx                            U+0000..U+007F
//   110xxxxx 10xxxxxx                   U+0080..U+07FF (C0 and C1 would be overlong)
//   1110xxxx 10xxxxxx 10xxxxxx          U+0800..U+FFFF, but the surrogates U+D800..U+DFFF
//   11110xxx 10xxxxxx 10xxxxxx 10xxxxxx U+10000..U+10FFFF (F5 to FF would pass it)
// A value below the least of its length is an overlong form. ASCII is tested first.
int utf8_decode(const char* p, size_t n, codept* cp) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    if (n == 0) {
        return 0;
    }
    if (s[0] < 0x80) {
        *cp = s[0];
        return 1;
    }
    int len = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (len == 0 || s[0] > 0xF4 || static_cast<size_t>(len) > n) {
        return 0;
    }
    codept v = s[0] & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80) {
            return 0;
        }
        v = (v << 6) | (s[k] & 0x3F);
    }
    constexpr codept least[5] = {0, 0, 0x80, 0x800, 0x10000};  // below these: overlong
    if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return 0;
    }
    *cp = v;
    return len;
}

bool is_combining(codept cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}
