// The NFC form by utf8proc, which the encoder promises tessarix gives back: for the tests of
// the encoder and of the dialects.
#ifndef TESSARIX_TESTS_NFC_H
#define TESSARIX_TESTS_NFC_H

#include <utf8proc.h>

#include <cstdlib>
#include <string>

inline std::string nfc(const std::string& s) {
    utf8proc_uint8_t* out = nullptr;
    utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                     static_cast<utf8proc_ssize_t>(s.size()), &out,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    std::string r = n < 0 ? std::string("<invalid>") : std::string(reinterpret_cast<char*>(out), n);
    free(out);
    return r;
}

#endif  // TESSARIX_TESTS_NFC_H
