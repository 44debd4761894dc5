// The NFC form, which the encoder promises tessarix gives back: the library's own, normalised
// at once, which tests/nfc_test.py holds to Python's. For the tests of the encoder and of the
// dialects.
#ifndef TESSARIX_TESTS_NFC_H
#define TESSARIX_TESTS_NFC_H

#include <string>

#include "normalise.h"

inline std::string nfc(const std::string& s) {
    std::string r;
    append_nfc_at_once(s.data(), s.size(), &r);
    return r;
}

#endif  // TESSARIX_TESTS_NFC_H
