// UTF-8 as the library reads it, a character at a time or a whole text into code units, and
// the combining marks.
#include "utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define TESSARIX_SHUFFLE 1  // note [keeping eight units with one shuffle]
#endif

// note [builds for wider vectors]
// The loops of utf8_shape_of and utf8_to_units are vectorised for the x86-64 baseline, 16
// bytes at a time; where the processor has AVX2, or the AVX-512 of x86-64-v4, a build of
// their own takes 32 or 64 at a time (chosen at load time, by the dynamic loader's ifunc). On
// 77 MB of the New Testament's Greek: decoded in 47, 28 and 18 ms, the shape read in 11, 8
// and 4.5 ms. The helpers they call are inlined into each build.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define TESSARIX_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
#endif
#ifndef TESSARIX_CLONES
#define TESSARIX_CLONES
#endif
#define TESSARIX_INLINE [[gnu::always_inline]] inline

// note [a str made from UTF-8]
// CPython's decoder (PyUnicode_DecodeUTF8) took longer than the conversion itself: 410 MB/s
// of the Greek output of the New Testament, where the conversion reads 330 MB/s of input and
// writes 1.45 bytes for each. It reads one character at a time, and whether one, two or
// three bytes come next is a branch that the processor cannot guess in accented Greek. Here
// every byte position is decoded alike, as if a character began there, in loops without
// branches that the compiler vectorises; one of them checks that each byte is what UTF-8
// wants where it stands. Then the positions that do begin a character keep their units. So
// a text is read once for its shape (the str's length and width, which CPython must know to
// make it), then CHUNK positions at a time, decoded and kept, each time without a guess.

TESSARIX_CLONES utf8_shape utf8_shape_of(std::string_view utf8) {
    size_t continuations = 0;
    unsigned char widest = 0;
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        continuations += (c & 0xC0) == 0x80;
        widest = std::max(widest, c);
    }
    return {utf8.size() - continuations, widest};
}

uint32_t utf8_max_char(const utf8_shape& shape) {
    unsigned char b = shape.widest_byte;
    return b < 0x80 ? 0x7F : b < 0xC4 ? 0xFF : b < 0xF0 ? 0xFFFF : 0x10FFFF;
}

constexpr size_t CHUNK = 4096;  // positions decoded at a time, into a block on the stack
constexpr size_t REACH = 3;     // the bytes on each side of a position that decide it

// What is wrong at q[0] (q[-3] to q[1] readable), not 0 when anything is: a continuation byte
// where none is due, or none where one is; the lead byte of an overlong form, of a
// surrogate, of a value past U+10FFFF, or one past LAST_LEAD, the last lead byte of a
// character that the units hold. In bytes, so that a vector holds as many as it can.
template <unsigned LAST_LEAD>
TESSARIX_INLINE static uint8_t fault_at(const unsigned char* q) {
    uint8_t m3 = q[-3], m2 = q[-2], m1 = q[-1], b0 = q[0], b1 = q[1];
    uint8_t is_continuation = (b0 & 0xC0) == 0x80;
    uint8_t is_due = (m1 >= 0xC0) | (m2 >= 0xE0) | (m3 >= 0xF0);
    uint8_t wrong_lead = (static_cast<uint8_t>(b0 - 0xC0) < 2) | (b0 > LAST_LEAD) |
                         ((b0 == 0xE0) & (b1 < 0xA0)) | ((b0 == 0xED) & (b1 >= 0xA0)) |
                         ((b0 == 0xF0) & (b1 < 0x90)) | ((b0 == 0xF4) & (b1 >= 0x90));
    return (is_continuation ^ is_due) | wrong_lead;
}

// The unit of the character that begins at q[0] (q[0] to q[3] readable), if one does and
// fault_at finds nothing there. Wide holds any unit up to LAST_LEAD's.
template <class Wide, unsigned LAST_LEAD>
TESSARIX_INLINE static Wide unit_at(const unsigned char* q) {
    Wide b0 = q[0], b1 = q[1], b2 = q[2], b3 = q[3];
    Wide two = (b0 & 0x1F) << 6 | (b1 & 0x3F);
    Wide three = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    Wide unit = b0 < 0xE0 ? two : three;
    if constexpr (LAST_LEAD >= 0xF0) {
        Wide four = (b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
        unit = b0 < 0xF0 ? unit : four;
    }
    return b0 < 0x80 ? b0 : unit;
}

// fault_at and unit_at for position i of the n bytes at p, near an end, where the bytes
// outside are taken as 0: a byte that begins no character and continues none, so that a
// sequence cut by an end shows.
template <class Wide, unsigned LAST_LEAD>
TESSARIX_INLINE static Wide unit_near_end(const unsigned char* p, size_t n, size_t i,
                                          uint8_t* faults) {
    unsigned char window[2 * REACH + 1];
    for (size_t k = 0; k < sizeof window; ++k) {
        size_t at = i + k - REACH;  // wraps below 0, and so is past n too
        window[k] = at < n ? p[at] : 0;
    }
    *faults |= fault_at<LAST_LEAD>(window + REACH);
    return unit_at<Wide, LAST_LEAD>(window + REACH);
}

// 1 in each byte of eight that begins a character, byte j of p in bits 8j to 8j + 7.
TESSARIX_INLINE static uint64_t beginnings_of_eight(const unsigned char* p) {
    constexpr uint64_t TOP_BITS = 0x8080808080808080, LOW_BITS = 0x0101010101010101;
    uint64_t eight;
    memcpy(&eight, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        eight = __builtin_bswap64(eight);
    }
    uint64_t continuations = eight & ~(eight << 1) & TOP_BITS;  // 10xxxxxx: bit 7, not bit 6
    return (~continuations >> 7) & LOW_BITS;
}

#ifdef TESSARIX_SHUFFLE
// note [keeping eight units with one shuffle]
// The scalar loop of keep_characters stores every position's unit. On x86 with SSSE3 (every
// such processor since 2006, but not the baseline that x86-64 builds assume, so it is asked
// for at run time) one shuffle keeps the units of eight positions at once, from a table of
// the 256 ways in which eight bytes may begin characters, in a third of the time.
struct eight_kept {
    uint8_t shuffle[16];  // the bytes of the kept units first, then zeros (0x80)
    uint8_t count;        // the units kept
};

static constexpr std::array<eight_kept, 256> make_eight_kept() {
    std::array<eight_kept, 256> table{};
    for (unsigned begins = 0; begins < 256; ++begins) {
        eight_kept& e = table[begins];
        for (unsigned j = 0; j < 8; ++j) {
            if (begins >> j & 1) {
                e.shuffle[2 * e.count] = static_cast<uint8_t>(2 * j);
                e.shuffle[2 * e.count + 1] = static_cast<uint8_t>(2 * j + 1);
                ++e.count;
            }
        }
        for (unsigned k = 2 * e.count; k < 16; ++k) {
            e.shuffle[k] = 0x80;
        }
    }
    return table;
}

static constexpr std::array<eight_kept, 256> EIGHT_KEPT = make_eight_kept();
static bool shuffle_runs_here() {
    __builtin_cpu_init();  // this may run before the constructor that would call it
    return __builtin_cpu_supports("ssse3");
}

static const bool has_shuffle = shuffle_runs_here();  // asked once, when the module loads

// keep_characters for the positions [0, n) of p while out has room for 16 more units, as
// each 16 positions' two stores write; gives the positions done and adds the units to kept.
__attribute__((target("ssse3"))) static size_t keep_by_shuffle(const unsigned char* p, size_t n,
                                                               const uint16_t* units, uint16_t* out,
                                                               size_t room, size_t& kept_so_far) {
    size_t kept = kept_so_far;
    const __m128i first_lead = _mm_set1_epi8(static_cast<char>(0xC0));
    size_t i = 0;
    for (; i + 16 <= n && kept + 16 <= room; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Read as signed, 80 to BF are the bytes below C0.
        __m128i continuations = _mm_cmplt_epi8(bytes, first_lead);
        unsigned begins = ~static_cast<unsigned>(_mm_movemask_epi8(continuations)) & 0xFFFF;
        for (unsigned half = 0; half < 2; ++half) {
            const eight_kept& e = EIGHT_KEPT[begins >> (8 * half) & 0xFF];
            __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8 * half));
            __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e.shuffle));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kept),
                             _mm_shuffle_epi8(eight, order));
            kept += e.count;
        }
    }
    kept_so_far = kept;
    return i;
}
#endif

// Writes to out, which has room for `room` units, from out[0] on, the units of the
// positions [0, n) of p that begin a character, and gives their number. Each unit is written
// where the next character goes, and that place moves on past a character's first byte only.
template <class Unit, class Wide>
TESSARIX_INLINE static size_t keep_characters(const unsigned char* p, size_t n, const Wide* units,
                                              Unit* out, size_t room) {
    size_t kept = 0;
    size_t i = 0;
#ifdef TESSARIX_SHUFFLE
    if constexpr (sizeof(Unit) == 2 && sizeof(Wide) == 2) {
        if (has_shuffle) {
            i = keep_by_shuffle(p, n, units, out, room, kept);
        }
    }
#else
    (void)room;  // only the shuffle writes ahead of what it keeps
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t begins = beginnings_of_eight(p + i);
        for (int j = 0; j < 8; ++j) {
            out[kept] = static_cast<Unit>(units[i + j]);
            kept += begins >> (8 * j) & 1;
        }
    }
    for (; i < n; ++i) {
        out[kept] = static_cast<Unit>(units[i]);
        kept += (p[i] & 0xC0) != 0x80;
    }
    return kept;
}

template <class Unit, class Wide, unsigned LAST_LEAD>
TESSARIX_INLINE static bool decode(std::string_view utf8, const utf8_shape& shape, Unit* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    // The positions [inner_from, inner_to) have all the bytes that decide them in the text.
    size_t inner_from = std::min(REACH, n);
    size_t inner_to = std::max(inner_from, n - std::min(REACH, n));
    uint8_t faults = 0;
    Wide units[CHUNK];
    size_t kept = 0;  // the units of out written, the place of the next character
    for (size_t from = 0; from < n; from += CHUNK) {
        size_t to = std::min(from + CHUNK, n);
        size_t a = std::clamp(inner_from, from, to), b = std::clamp(inner_to, a, to);
        for (size_t i = a; i < b; ++i) {
            faults |= fault_at<LAST_LEAD>(p + i);
        }
        for (size_t i = a; i < b; ++i) {
            units[i - from] = unit_at<Wide, LAST_LEAD>(p + i);
        }
        for (size_t i = from; i < a; ++i) {
            units[i - from] = unit_near_end<Wide, LAST_LEAD>(p, n, i, &faults);
        }
        for (size_t i = b; i < to; ++i) {
            units[i - from] = unit_near_end<Wide, LAST_LEAD>(p, n, i, &faults);
        }
        if (faults != 0) {
            return false;
        }
        // kept never passes shape.characters, the count of the bytes that move it on, and
        // out holds one unit more.
        kept +=
            keep_characters(p + from, to - from, units, out + kept, shape.characters + 1 - kept);
    }
    for (size_t i = n; i < n + REACH; ++i) {  // no character may be cut by the end
        unit_near_end<Wide, LAST_LEAD>(p, n, i, &faults);
    }
    out[shape.characters] = 0;
    return faults == 0 && kept == shape.characters;
}

TESSARIX_CLONES bool utf8_to_units(std::string_view utf8, const utf8_shape& shape, uint8_t* out) {
    if (shape.widest_byte < 0x80) {
        memcpy(out, utf8.data(), utf8.size());
        out[utf8.size()] = 0;
        return true;
    }
    return decode<uint8_t, uint16_t, 0xC3>(utf8, shape, out);
}

TESSARIX_CLONES bool utf8_to_units(std::string_view utf8, const utf8_shape& shape, uint16_t* out) {
    return decode<uint16_t, uint16_t, 0xEF>(utf8, shape, out);
}

TESSARIX_CLONES bool utf8_to_units(std::string_view utf8, const utf8_shape& shape, uint32_t* out) {
    return decode<uint32_t, uint32_t, 0xF4>(utf8, shape, out);
}
