// Unicode normal form C where it is needed: which characters are stable, the runs of them,
// and the NFC form of the stretches between, by utf8proc.
#include "normalise.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// note [normalising only where needed]
// Most text is in NFC already, and utf8proc takes longer over it than all the rest of the
// encoder. A character is stable when normalisation can neither change it nor join it to
// what stands before it: a starter (combining class 0) that is no mark and no character
// that grapheme rules attach to the one before (Hangul vowels and finals, the vowel signs
// that compose), and that normalises to itself. Normalisation never reaches across a
// stable character, so only the stretches from the last stable character before an
// unstable one to the next stable one go through utf8proc; the rest is copied.
static bool stable_in_nfc(utf8proc_int32_t cp) {
    const utf8proc_property_t* p = utf8proc_get_property(cp);
    if (p->combining_class != 0 || p->category == UTF8PROC_CATEGORY_MN ||
        p->category == UTF8PROC_CATEGORY_MC || p->category == UTF8PROC_CATEGORY_ME) {
        return false;
    }
    switch (p->boundclass) {
        case UTF8PROC_BOUNDCLASS_EXTEND:
        case UTF8PROC_BOUNDCLASS_SPACINGMARK:
        case UTF8PROC_BOUNDCLASS_V:
        case UTF8PROC_BOUNDCLASS_T:
        case UTF8PROC_BOUNDCLASS_ZWJ:
            return false;
        default:
            break;
    }
    utf8proc_uint8_t one[4];
    utf8proc_ssize_t n = utf8proc_encode_char(cp, one);
    utf8proc_uint8_t* nfc = nullptr;
    utf8proc_ssize_t m = utf8proc_map(
        one, n, &nfc, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    bool same = m == n && memcmp(nfc, one, static_cast<size_t>(n)) == 0;
    free(nfc);
    return same;
}

// note [answers kept for every thread]
// What utf8proc says of a character is kept in tables that all threads read and fill: each
// entry is one byte, read and written whole by the compilers' atomic operations (relaxed,
// which cost nothing more than a plain access here; std::atomic_ref is not in every C++
// library yet), and two threads that ask at once write the same answer.
static uint8_t kept(uint8_t& k) { return __atomic_load_n(&k, __ATOMIC_RELAXED); }

static void keep(uint8_t& k, uint8_t v) { __atomic_store_n(&k, v, __ATOMIC_RELAXED); }

bool is_stable(utf8proc_int32_t cp) {
    // 0 not yet asked, 1 stable, 2 not; calloc leaves the pages no character touches unmapped
    static uint8_t* known = static_cast<uint8_t*>(calloc(0x110000, 1));
    uint8_t& k = known[static_cast<size_t>(cp)];
    if (kept(k) == 0) {
        keep(k, stable_in_nfc(cp) ? 1 : 2);
    }
    return kept(k) == 1;
}

// What utf8proc says of a sequence of two or three bytes, kept: Greek letters are two bytes
// long, and those of the Greek Extended block three.
constexpr uint8_t SEQ_UNKNOWN = 0;
constexpr uint8_t SEQ_STABLE = 1;
constexpr uint8_t SEQ_UNSTABLE = 2;
constexpr uint8_t SEQ_INVALID = 3;

static uint8_t seq_kind(uint8_t& k, const utf8proc_uint8_t* p, int len) {
    if (kept(k) == SEQ_UNKNOWN) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t got = utf8proc_iterate(p, len, &cp);
        keep(k, got != len || cp < 0 ? SEQ_INVALID : is_stable(cp) ? SEQ_STABLE : SEQ_UNSTABLE);
    }
    return kept(k);
}

// What utf8proc says of each sequence of two bytes, and of three by their value bits (one
// sequence each once the continuation bytes are known to be such); calloc leaves the pages
// that no character touches unmapped.
static uint8_t* const seq_two = static_cast<uint8_t*>(calloc(0x10000, 1));
static uint8_t* const seq_three = static_cast<uint8_t*>(calloc(0x10000, 1));

// Whether the character at p, of two or three bytes with n bytes left, is valid and stable,
// asking utf8proc where the tables do not know yet.
[[gnu::noinline]] static bool stable_seq(const utf8proc_uint8_t* p, size_t n) {
    if (p[0] < 0xE0) {
        return n >= 2 && seq_kind(seq_two[p[0] << 8 | p[1]], p, 2) == SEQ_STABLE;
    }
    if (p[0] >= 0xF0 || n < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) {
        return false;  // the general path asks utf8proc
    }
    int bits = (p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return seq_kind(seq_three[bits], p, 3) == SEQ_STABLE;
}

// The end of the run of stable characters from i on: where the first character that is not
// stable, or not valid, or of four bytes begins, else n. One table look-up per character
// where four bytes can be read; the rest, and what the tables do not know yet, by
// stable_seq.
size_t stable_run(const utf8proc_uint8_t* p, size_t i, size_t n) {
    uint8_t* two = seq_two;
    uint8_t* three = seq_three;
    size_t safe = n >= 4 ? n - 4 : 0;
    for (;;) {
        while (i < safe) {
            unsigned b = p[i];
            if (b < 0x80) {
                ++i;
                continue;
            }
            if (b < 0xE0) {
                if (kept(two[b << 8 | p[i + 1]]) != SEQ_STABLE) {
                    break;
                }
                i += 2;
                continue;
            }
            unsigned c1 = p[i + 1];
            unsigned c2 = p[i + 2];
            if (b >= 0xF0 || ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) ||
                kept(three[(b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F)]) != SEQ_STABLE) {
                break;
            }
            i += 3;
        }
        if (i == n) {
            return i;
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (!stable_seq(p + i, n - i)) {
            return i;
        }
        i += p[i] < 0xE0 ? 2 : 3;
    }
}

// The length of the character at i if it is valid and stable, else 0.
size_t stable_char(const char* s, size_t i, size_t n) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s);
    if (p[i] < 0x80) {
        return 1;
    }
    if (p[i] < 0xF0) {
        return stable_seq(p + i, n - i) ? (p[i] < 0xE0 ? 2 : 3) : 0;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
    return len > 0 && cp >= 0 && is_stable(cp) ? static_cast<size_t>(len) : 0;
}

// note [composing around U+11A7]
// U+11A7, a vowel jamo, stands just before the final consonants of Hangul (U+11A8 to
// U+11C2), and utf8proc (2.8) composes it with an LV syllable before it as if it were the
// first of them, which adds nothing to the syllable: U+11A7 is dropped. It composes with
// nothing, before it or after it, and as a starter it blocks every composition across it;
// so the decomposed text is composed in parts, each from one U+11A7 to the next, and the
// parts joined are its NFC form.
constexpr utf8proc_int32_t HANGUL_O_YAE = 0x11A7;
constexpr size_t MAX_DECOMPOSITION = 18;  // characters one may decompose to, compatibility ones too

// Composes the n decomposed characters at buf in place as note [composing around U+11A7]
// says; returns how many there are then, or utf8proc's error.
static utf8proc_ssize_t compose(utf8proc_int32_t* buf, utf8proc_ssize_t n) {
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    utf8proc_ssize_t kept = 0;
    for (utf8proc_ssize_t start = 0; start < n;) {
        utf8proc_ssize_t end = start + 1;
        while (end < n && buf[end] != HANGUL_O_YAE) {
            ++end;
        }
        utf8proc_ssize_t len = utf8proc_normalize_utf32(buf + start, end - start, options);
        if (len < 0) {
            return len;
        }
        memmove(buf + kept, buf + start, static_cast<size_t>(len) * sizeof *buf);
        kept += len;
        start = end;
    }
    return kept;
}

// note [ordering the marks]
// utf8proc_decompose puts the marks after a starter in canonical order by swapping
// neighbours, in time that grows as the square of their number: 70 000 marks in a row took
// two seconds, 140 000 eight, and such text can come from anyone. So each character is
// decomposed alone (utf8proc_decompose_char, which orders nothing), and each run of marks
// is ordered by a stable sort on the combining class, which is what canonical ordering is;
// utf8proc composes the result.
static int combining_class(utf8proc_int32_t cp) {
    return utf8proc_get_property(cp)->combining_class;
}

// Puts each run of marks among the n decomposed characters at buf in canonical order.
static void order_marks(utf8proc_int32_t* buf, size_t n) {
    for (size_t i = 0; i < n;) {
        size_t end = i;
        while (end < n && combining_class(buf[end]) != 0) {
            ++end;
        }
        if (end - i > 1) {
            std::stable_sort(buf + i, buf + end, [](utf8proc_int32_t a, utf8proc_int32_t b) {
                return combining_class(a) < combining_class(b);
            });
        }
        i = end + 1;
    }
}

// Appends the NFC form of the n bytes at s, valid UTF-8, as utf8proc_map does but into a
// buffer kept from one call to the next (in NFD text every accented letter is a call),
// ordered as note [ordering the marks] and composed as note [composing around U+11A7] say.
static void append_normalised(const utf8proc_uint8_t* s, size_t n, std::string* out) {
    thread_local std::vector<utf8proc_int32_t> buf(256);
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    utf8proc_ssize_t got = 0;  // characters decomposed so far, or utf8proc's error
    for (size_t i = 0; i < n && got >= 0;) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t len = utf8proc_iterate(s + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
        if (len <= 0) {
            got = len < 0 ? len : UTF8PROC_ERROR_INVALIDUTF8;
            break;
        }
        i += static_cast<size_t>(len);
        // room for the longest decomposition, and for the NUL that reencode writes after it
        if (buf.size() < static_cast<size_t>(got) + MAX_DECOMPOSITION + 1) {
            buf.resize(2 * buf.size() + MAX_DECOMPOSITION);
        }
        auto room = static_cast<utf8proc_ssize_t>(buf.size()) - got - 1;
        utf8proc_ssize_t one =
            utf8proc_decompose_char(cp, buf.data() + got, room, options, nullptr);
        got = one < 0 || one > room ? UTF8PROC_ERROR_OVERFLOW : got + one;
    }
    if (got >= 0) {
        order_marks(buf.data(), static_cast<size_t>(got));
        got = compose(buf.data(), got);
    }
    if (got >= 0) {  // every character in it has been read as valid, so it is
        got = utf8proc_reencode(buf.data(), got, static_cast<utf8proc_option_t>(0));
    }
    if (got < 0) {
        out->append(reinterpret_cast<const char*>(s), n);
        return;
    }
    out->append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(got));
}

// Appends the NFC form of the n bytes at in, of which the first done are stable characters;
// false with *bad_at at the first invalid byte.
bool append_nfc(const char* in, size_t n, size_t done, std::string* out, size_t* bad_at) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(in);
    size_t copied = 0;  // bytes of in already in out
    for (size_t i = done; i < n;) {
        i = stable_run(p, i, n);
        if (i == n) {
            break;
        }
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
        if (len <= 0 || cp < 0) {
            *bad_at = i;
            return false;
        }
        if (is_stable(cp)) {
            i += static_cast<size_t>(len);
            continue;
        }
        // from the stable character before it, if there is one after what is copied (a block
        // starts stable)
        size_t last_stable = i;
        if (i > copied) {
            do {
                --last_stable;
            } while (last_stable > copied && (p[last_stable] & 0xC0) == 0x80);
        }
        size_t end = i + static_cast<size_t>(len);
        while (end < n) {
            len = utf8proc_iterate(p + end, static_cast<utf8proc_ssize_t>(n - end), &cp);
            if (len <= 0 || cp < 0) {
                *bad_at = end;
                return false;
            }
            if (is_stable(cp)) {
                break;
            }
            end += static_cast<size_t>(len);
        }
        out->append(in + copied, last_stable - copied);
        append_normalised(p + last_stable, end - last_stable, out);
        copied = i = end;
    }
    out->append(in + copied, n - copied);
    return true;
}

void append_nfc_at_once(const char* s, size_t n, std::string* out) {
    append_normalised(reinterpret_cast<const utf8proc_uint8_t*>(s), n, out);
}
