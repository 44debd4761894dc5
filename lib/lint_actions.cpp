// UTF-8 as the checks read it: the length of a sequence, the code point of a character.
#include "lint_tables.h"

#include "lint.h"
#include "output.h"

int lint_utf8_length(const char* p, size_t n) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    if (n == 0) {
        return 0;
    }
    if (s[0] < 0x80) {
        return 1;
    }
    int len = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 ? 2 : 0;
    if (len == 0 || s[0] > 0xF4 || static_cast<size_t>(len) > n) {
        return 0;
    }
    codept cp = s[0] & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    constexpr codept least[5] = {0, 0, 0x80, 0x800, 0x10000};  // below these: overlong
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return cp < least[len] || cp > MAX_CODEPT || surrogate ? 0 : len;
}

long single_codept(const std::string& s) {
    int len = lint_utf8_length(s.data(), s.size());
    if (len == 0 || static_cast<size_t>(len) != s.size()) {
        return -1;
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
    codept cp = len == 1 ? b[0] : b[0] & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        cp = (cp << 6) | (b[k] & 0x3F);
    }
    return cp;
}
