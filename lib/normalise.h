// Unicode normal form C where it is needed: see note [normalising only where needed].
#ifndef TESSARIX_NORMALISE_H
#define TESSARIX_NORMALISE_H

#include <utf8proc.h>

#include <cstddef>
#include <string>

// Whether normalisation can neither change the character cp nor join it to what stands
// before it.
bool is_stable(utf8proc_int32_t cp);

// The end of the run of stable characters of p[i..n): where the first character that is not
// stable, not valid or of four bytes begins, else n.
size_t stable_run(const utf8proc_uint8_t* p, size_t i, size_t n);

// The length of the character at s[i] if it is valid and stable, else 0.
size_t stable_char(const char* s, size_t i, size_t n);

// Appends the NFC form of the n bytes at in, of which the first done are stable characters;
// false, with *bad_at at the first byte that is not UTF-8, for input that is not.
bool append_nfc(const char* in, size_t n, size_t done, std::string* out, size_t* bad_at);

// Appends the NFC form of the n bytes of valid UTF-8 at s, all of them normalised at once:
// what append_nfc gives, without its shortcuts.
void append_nfc_at_once(const char* s, size_t n, std::string* out);

#endif  // TESSARIX_NORMALISE_H
