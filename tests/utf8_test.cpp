// The library's UTF-8: a whole text into the code units of a str, beside utf8proc.
#include "utf8.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

using code_points = std::vector<uint32_t>;

// The code points of s as utf8proc reads them, or none when it finds s not UTF-8.
static std::optional<code_points> reference(std::string_view s) {
    code_points out;
    auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    for (size_t i = 0; i < s.size();) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n =
            utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        if (n <= 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<uint32_t>(cp));
        i += static_cast<size_t>(n);
    }
    return out;
}

// What utf8_to_units writes for s in units of Unit, or none when it refuses s.
template <class Unit>
static std::optional<code_points> decoded(std::string_view s) {
    utf8_shape shape = utf8_shape_of(s);
    std::vector<Unit> units(shape.characters + 1, 0x55);  // one more, for the 0 after them
    if (!utf8_to_units(s, shape, units.data())) {
        return std::nullopt;
    }
    EXPECT_EQ(units.back(), 0);
    return code_points(units.begin(), units.end() - 1);
}

// The code points of s read a character at a time by utf8_decode, or none where it stops.
static std::optional<code_points> one_at_a_time(std::string_view s) {
    code_points out;
    for (size_t i = 0; i < s.size();) {
        codept cp = 0;
        int n = utf8_decode(s.data() + i, s.size() - i, &cp);
        if (n == 0) {
            return std::nullopt;
        }
        out.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

// A character at a time and each width decode s as utf8proc does, or refuse it where
// utf8proc does or where a character is wider than its units.
static void check(std::string_view s) {
    std::optional<code_points> want = reference(s);
    EXPECT_EQ(one_at_a_time(s), want);
    uint32_t widest = want && !want->empty() ? *std::max_element(want->begin(), want->end()) : 0;
    auto within = [&](uint32_t max) { return want && widest <= max ? want : std::nullopt; };
    EXPECT_EQ(decoded<uint8_t>(s), within(0xFF));
    EXPECT_EQ(decoded<uint16_t>(s), within(0xFFFF));
    EXPECT_EQ(decoded<uint32_t>(s), within(0x10FFFF));
}

static std::string utf8_of(uint32_t cp) {
    utf8proc_uint8_t bytes[4];
    utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
    return std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
}

// Where in a text the bytes under test stand: at either end, inside, and across the blocks
// of 4096 positions that the decoding works in, before and after the first.
static std::vector<std::string> placed(const std::string& bytes) {
    std::vector<std::string> texts = {bytes, "abc" + bytes + "def", "a" + bytes, bytes + "z"};
    for (size_t at : {4093, 4094, 4095, 4096, 8191}) {
        texts.push_back(std::string(at, 'x') + bytes + std::string(5, 'y'));
    }
    return texts;
}

struct code_point_case {
    const char* name;
    uint32_t cp;
};

// clang-format off
constexpr code_point_case code_point_cases[] = {
    {"NUL",            0x0},     {"last ASCII",       0x7F},   {"first 2-byte",      0x80},
    {"last Latin-1",   0xFF},    {"first past Latin-1", 0x100}, {"last 2-byte",      0x7FF},
    {"first 3-byte",   0x800},   {"Greek extended",   0x1F04}, {"before surrogates", 0xD7FF},
    {"after surrogates", 0xE000}, {"noncharacter",    0xFFFE}, {"last BMP",          0xFFFF},
    {"first 4-byte",   0x10000}, {"emoji",            0x1F600}, {"last code point",  0x10FFFF},
};
// clang-format on

TEST(utf8_units, code_points_at_each_boundary_in_each_place) {
    for (const code_point_case& row : code_point_cases) {
        SCOPED_TRACE(row.name);
        for (const std::string& text : placed(utf8_of(row.cp))) {
            check(text);
        }
    }
}

TEST(utf8_units, every_code_point) {
    for (uint32_t max : {0xFFu, 0xFFFFu, 0x10FFFFu}) {
        SCOPED_TRACE(max);
        std::string text;
        code_points want;
        for (uint32_t cp = 0; cp <= max; ++cp) {
            if (cp < 0xD800 || cp > 0xDFFF) {
                text += utf8_of(cp);
                want.push_back(cp);
            }
        }
        EXPECT_EQ(decoded<uint32_t>(text), want);
        if (max <= 0xFFFF) {
            EXPECT_EQ(decoded<uint16_t>(text), want);
        }
        if (max <= 0xFF) {
            EXPECT_EQ(decoded<uint8_t>(text), want);
        }
    }
}

// Byte values that sit at the edges of what UTF-8 allows where they stand.
// clang-format off
constexpr unsigned char edge_bytes[] = {
    0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
    0xF0, 0xF4, 0xF5, 0xFF,
};
// clang-format on

TEST(utf8_units, every_sequence_of_one_or_two_bytes_and_the_edges_of_longer_ones) {
    std::vector<std::string> sequences;
    for (unsigned a = 0; a < 256; ++a) {
        sequences.push_back(std::string(1, static_cast<char>(a)));
        for (unsigned b = 0; b < 256; ++b) {
            sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
        }
    }
    for (unsigned a = 0xC0; a < 256; ++a) {
        for (unsigned char b : edge_bytes) {
            for (unsigned char c : edge_bytes) {
                sequences.push_back(
                    {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                for (unsigned char d : {0x41, 0x80, 0xBF, 0xC0}) {
                    sequences.push_back({static_cast<char>(a), static_cast<char>(b),
                                         static_cast<char>(c), static_cast<char>(d)});
                }
            }
        }
    }
    for (const std::string& s : sequences) {
        SCOPED_TRACE(::testing::PrintToString(s));
        check(s);
        check("abc" + s + "def");
    }
}

TEST(utf8_units, long_random_texts_of_every_width) {
    std::mt19937 rng(20260101);
    const uint32_t firsts[] = {0x0, 0x80, 0x100, 0x800, 0x10000};  // of each length and width
    for (uint32_t widest : {0x7Fu, 0xFFu, 0xFFFFu, 0x10FFFFu}) {
        SCOPED_TRACE(widest);
        for (size_t length : {300, 4096, 50000}) {
            std::string text;
            while (text.size() < length) {
                uint32_t from = firsts[rng() % 5];
                uint32_t cp = from + rng() % 0x80;
                if (cp <= widest && (cp < 0xD800 || cp > 0xDFFF)) {
                    text += utf8_of(cp);
                }
            }
            check(text);
            check(text + "\xE1\xBC");  // cut by the end
            check(text.substr(1));     // perhaps beginning with a continuation byte
        }
    }
}

struct shape_case {
    const char* name;
    std::string_view text;
    size_t characters;
    uint32_t max_char;
};

const shape_case shape_cases[] = {
    {"empty", "", 0, 0x7F},
    {"ASCII", "abc", 3, 0x7F},
    {"Latin-1", "a\xC3\xA9", 2, 0xFF},
    {"first past Latin-1", "\xC4\x80", 1, 0xFFFF},
    {"Greek", "\xCE\xBB\xE1\xBC\x84", 2, 0xFFFF},
    {"astral", "\xF0\x9F\x98\x80", 1, 0x10FFFF},
};

TEST(utf8_units, shape) {
    for (const shape_case& row : shape_cases) {
        SCOPED_TRACE(row.name);
        utf8_shape shape = utf8_shape_of(row.text);
        EXPECT_EQ(shape.characters, row.characters);
        EXPECT_EQ(utf8_max_char(shape), row.max_char);
    }
}
