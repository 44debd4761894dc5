// The token rule table: codes, punctuation, marks, letters and precomposed Greek, with actions.
#include "rules.h"

#include <cstring>
#include <iterator>

#include "convert.h"
#include "output.h"

// Actions. Each runs on its token text[0..len) with the row's constant arg.

static void emit_verbatim(yy_writer& w, char* text, int len, const codept*) {
    text[len - 1] = '\0';  // the closing brace is not written
    print_ascii(w.out, text + 1);
}

static void emit_text(yy_writer& w, char* text, int len, const codept*) {
    out_block(w.out, text, static_cast<size_t>(len));
}

static void emit_quote(yy_writer& w, char* text, int, const codept*) { print_quote(w, text); }

static void emit_mode(yy_writer& w, char*, int, const codept* arg) {
    enter_mode(w.conversion, mode_of_lang(static_cast<int>(arg[0])));
}

static void emit_codept(yy_writer& w, char*, int, const codept* arg) { print_utf8(w.out, arg[0]); }

static void emit_letter(yy_writer& w, char*, int, const codept* arg) {
    print_letter(w, arg[0], arg[1], arg[2], arg[3]);
}

static void emit_capital(yy_writer& w, char* text, int, const codept*) { print_capital(w, text); }

static void emit_small(yy_writer& w, char* text, int, const codept*) { print_small(w, text); }

// "I+", "i+", "U+", "u+": a Greek letter with diaeresis, else the two bytes as typed,
// braced outside Latin mode.
static void emit_diaeresis(yy_writer& w, char* text, int, const codept* arg) {
    if (w.conversion.lang_type == LANG_GREEK) {
        print_utf8(w.out, arg[0]);
    } else if (w.conversion.lang_type == LANG_LATIN) {
        out_block(w.out, text, 2);
    } else {
        out_byte(w.out, '{');
        out_block(w.out, text, 2);
        out_byte(w.out, '}');
    }
}

static void emit_pattern(yy_writer& w, char* text, int, const codept* arg) {
    print_pattern(w, text, arg[0]);
}

// The rules that are not precomposed letters, in number order. A string's "[...]" is one
// byte of a group; YY_FOLD lets each letter match in either case.
// grep tag: composed-rules (the numbers missing here are the precomposed rows below)
// clang-format off
static const yy_rule plain_rules[] = {
//  no    strings                                     flags        action          arg: Latin, Greek, Coptic, Hebrew    section
{    1, {"{}"},                                       YY_SPAN,     emit_verbatim,  {},                                  YY_SEC_SPAN      },
{    2, {"[\"'`]"},                                   0,           emit_quote,     {},                                  YY_SEC_QUOTES    },
{    3, {"[0-9]"},                                    0,           emit_text,      {},                                  YY_SEC_DIGITS    },
{    4, {"&", "&[0-9]", "&[1-4][0-9]"},               0,           emit_mode,      {LANG_LATIN},                        YY_SEC_MODES     },
{    5, {"$", "$[0-9]", "$[1-4][0-9]", "$70"},        0,           emit_mode,      {LANG_GREEK},                        YY_SEC_MODES     },
{    6, {"$51"},                                      0,           emit_mode,      {LANG_GREEK},                        YY_SEC_MODES     },
{    7, {"$50", "&100"},                              0,           emit_mode,      {LANG_COPTIC},                       YY_SEC_MODES     },
{    8, {"$53", "&300"},                              0,           emit_mode,      {LANG_HEBREW},                       YY_SEC_MODES     },
{    9, {"!"},                                        0,           emit_codept,    {0x0021},                            YY_SEC_MARKS     },
{   10, {"."},                                        0,           emit_codept,    {0x002E},                            YY_SEC_MARKS     },
{   11, {","},                                        0,           emit_codept,    {0x002C},                            YY_SEC_MARKS     },
{   12, {":"},                                        0,           emit_letter,    {0x003A, 0x00B7, 0x00B7, 0x003A},    YY_SEC_MARKS     },
{   13, {";"},                                        0,           emit_codept,    {0x003B},                            YY_SEC_MARKS     },
{   14, {"-"},                                        0,           emit_letter,    {0x002D, 0x2010, 0x2010, 0x002D},    YY_SEC_MARKS     },
{   15, {"_"},                                        0,           emit_letter,    {0x005F, 0x2014, 0x2014, 0x2014},    YY_SEC_MARKS     },
{   16, {"#"},                                        0,           emit_letter,    {0x0023, 0x0374, 0x0374, 0x0023},    YY_SEC_MARKS     },
{   17, {")"},                                        0,           emit_letter,    {0x0029, 0x0313, 0x0313, 0x0029},    YY_SEC_MARKS     },
{   18, {"("},                                        0,           emit_letter,    {0x0028, 0x0314, 0x0314, 0x0028},    YY_SEC_MARKS     },
{   19, {"/"},                                        0,           emit_letter,    {0x002F, 0x0301, 0x0301, 0x002F},    YY_SEC_MARKS     },
{   20, {"="},                                        0,           emit_letter,    {0x003D, 0x0342, 0x0301, 0x003D},    YY_SEC_MARKS     },
{   21, {"\\"},                                       0,           emit_letter,    {0x005C, 0x0300, 0x0300, 0x005C},    YY_SEC_MARKS     },
{   22, {"+"},                                        0,           emit_letter,    {0x002B, 0x0308, 0x0308, 0x002B},    YY_SEC_MARKS     },
{   23, {"|"},                                        0,           emit_letter,    {0x007C, 0x0345, 0x0345, 0x007C},    YY_SEC_MARKS     },
{   24, {"?"},                                        0,           emit_letter,    {0x003F, 0x0323, 0x003F, 0x003F},    YY_SEC_MARKS     },
{   25, {"<"},                                        0,           emit_letter,    {0x003C, 0x2039, 0x2039, 0x003C},    YY_SEC_MARKS     },
{   26, {">"},                                        0,           emit_letter,    {0x003E, 0x203A, 0x203A, 0x003E},    YY_SEC_MARKS     },
{   27, {"*[A-Za-z]"},                                0,           emit_capital,   {},                                  YY_SEC_LETTERS   },
{   28, {"[Tkmnp][12]"},                              0,           emit_small,     {},                                  YY_SEC_LETTERS   },
{   29, {"[A-Za-z]"},                                 0,           emit_small,     {},                                  YY_SEC_LETTERS   },
{   47, {"[Ss]'"},                                    YY_CONTEXT,  emit_letter,    {0x0073, 0x03C2, 0x2CA5, 0x05E1},    YY_SEC_SIGMA     },
{   48, {"S[^A-Za-z0-9']"},                           YY_CONTEXT,  emit_letter,    {0x0073, 0x03C2, 0x2CA5, 0x05E1},    YY_SEC_SIGMA     },
{   49, {"s[^A-Za-z0-9']"},                           YY_CONTEXT,  emit_letter,    {0x0073, 0x03C2, 0x03E3, 0x05E9},    YY_SEC_SIGMA     },
{   51, {"I+"},                                       0,           emit_diaeresis, {0x03CA},                            YY_SEC_DIAERESIS },
{   52, {"i+"},                                       0,           emit_diaeresis, {0x03CA},                            YY_SEC_DIAERESIS },
{   53, {"U+"},                                       0,           emit_diaeresis, {0x03CB},                            YY_SEC_DIAERESIS },
{   54, {"u+"},                                       0,           emit_diaeresis, {0x03CB},                            YY_SEC_DIAERESIS },
{   60, {"[A-RT-Za-rt-z]\\"},                         0,           emit_small,     {},                                  YY_SEC_LETTERS   },
{   61, {"*\\[A-Za-z]"},                              0,           emit_capital,   {},                                  YY_SEC_LETTERS   },
{  258, {},                                           YY_ANY,      emit_text,      {},                                  YY_SEC_DEFAULT   },
};
// clang-format on

// Precomposed letters. Each row is one cell of a table of marks against letters: the rule
// number, the letter, the marks as typed (alternatives separated by a space) and the
// character. The table's shape says where letter and marks stand in the typed token.
struct composed_row {
    int no;             // rule number
    char letter;        // 0 where the token has no letter of its own
    const char* marks;  // as typed; "+/ /+" accepts either order
    codept cp;          // the precomposed character
};

enum composed_shape {
    SMALL,         // letter, marks
    SMALL_IOTA,    // letter, marks, iota subscript
    CAPITAL,       // "*", marks, letter
    CAPITAL_IOTA,  // "*", marks, letter, iota subscript
    MARKS,         // the marks alone
};

// clang-format off
// Table A: small letters without iota subscript; the letter, then the marks.
static const composed_row small_plain[] = {
//    no  letter marks       codept
    {  62, 'a', ")",         0x1F00},
    {  78, 'e', ")",         0x1F10},
    {  90, 'h', ")",         0x1F20},
    { 106, 'i', ")",         0x1F30},
    { 122, 'o', ")",         0x1F40},
    { 134, 'u', ")",         0x1F50},
    { 146, 'w', ")",         0x1F60},
    { 243, 'r', ")",         0x1FE4},
    {  63, 'a', "(",         0x1F01},
    {  79, 'e', "(",         0x1F11},
    {  91, 'h', "(",         0x1F21},
    { 107, 'i', "(",         0x1F31},
    { 123, 'o', "(",         0x1F41},
    { 135, 'u', "(",         0x1F51},
    { 147, 'w', "(",         0x1F61},
    { 244, 'r', "(",         0x1FE5},
    {  64, 'a', ")\\",       0x1F02},
    {  80, 'e', ")\\",       0x1F12},
    {  92, 'h', ")\\",       0x1F22},
    { 108, 'i', ")\\",       0x1F32},
    { 124, 'o', ")\\",       0x1F42},
    { 136, 'u', ")\\",       0x1F52},
    { 148, 'w', ")\\",       0x1F62},
    {  65, 'a', "(\\",       0x1F03},
    {  81, 'e', "(\\",       0x1F13},
    {  93, 'h', "(\\",       0x1F23},
    { 109, 'i', "(\\",       0x1F33},
    { 125, 'o', "(\\",       0x1F43},
    { 137, 'u', "(\\",       0x1F53},
    { 149, 'w', "(\\",       0x1F63},
    {  66, 'a', ")/",        0x1F04},
    {  82, 'e', ")/",        0x1F14},
    {  94, 'h', ")/",        0x1F24},
    { 110, 'i', ")/",        0x1F34},
    { 126, 'o', ")/",        0x1F44},
    { 138, 'u', ")/",        0x1F54},
    { 150, 'w', ")/",        0x1F64},
    {  67, 'a', "(/",        0x1F05},
    {  83, 'e', "(/",        0x1F15},
    {  95, 'h', "(/",        0x1F25},
    { 111, 'i', "(/",        0x1F35},
    { 127, 'o', "(/",        0x1F45},
    { 139, 'u', "(/",        0x1F55},
    { 151, 'w', "(/",        0x1F65},
    {  68, 'a', ")=",        0x1F06},
    {  96, 'h', ")=",        0x1F26},
    { 112, 'i', ")=",        0x1F36},
    { 140, 'u', ")=",        0x1F56},
    { 152, 'w', ")=",        0x1F66},
    {  69, 'a', "(=",        0x1F07},
    {  97, 'h', "(=",        0x1F27},
    { 113, 'i', "(=",        0x1F37},
    { 141, 'u', "(=",        0x1F57},
    { 153, 'w', "(=",        0x1F67},
    {  41, 'a', "/",         0x03AC},
    {  42, 'e', "/",         0x03AD},
    {  43, 'h', "/",         0x03AE},
    {  44, 'i', "/",         0x03AF},
    {  55, 'o', "/",         0x03CC},
    {  56, 'u', "/",         0x03CD},
    {  57, 'w', "/",         0x03CE},
    { 215, 'a', "=",         0x1FB6},
    { 224, 'h', "=",         0x1FC6},
    { 233, 'i', "=",         0x1FD6},
    { 245, 'u', "=",         0x1FE6},
    { 255, 'w', "=",         0x1FF6},
    { 210, 'a', "'",         0x1FB0},
    { 230, 'i', "'",         0x1FD0},
    { 240, 'u', "'",         0x1FE0},
    { 211, 'a', "&",         0x1FB1},
    { 231, 'i', "&",         0x1FD1},
    { 241, 'u', "&",         0x1FE1},
    {  37, 'i', "+/ /+",     0x0390},
    {  45, 'u', "+/ /+",     0x03B0},
    { 232, 'i', "+\\ \\+",   0x1FD2},
    { 242, 'u', "+\\ \\+",   0x1FE2},
    { 234, 'i', "+= =+",     0x1FD7},
    { 246, 'u', "+= =+",     0x1FE7},
};

// Table B: small letters with iota subscript; the letter, the marks, then "|".
static const composed_row small_iota[] = {
    { 213, 'a', "",          0x1FB3},
    { 222, 'h', "",          0x1FC3},
    { 253, 'w', "",          0x1FF3},
    { 162, 'a', ")",         0x1F80},
    { 178, 'h', ")",         0x1F90},
    { 194, 'w', ")",         0x1FA0},
    { 163, 'a', "(",         0x1F81},
    { 179, 'h', "(",         0x1F91},
    { 195, 'w', "(",         0x1FA1},
    { 164, 'a', ")\\",       0x1F82},
    { 180, 'h', ")\\",       0x1F92},
    { 196, 'w', ")\\",       0x1FA2},
    { 165, 'a', "(\\",       0x1F83},
    { 181, 'h', "(\\",       0x1F93},
    { 197, 'w', "(\\",       0x1FA3},
    { 166, 'a', ")/",        0x1F84},
    { 182, 'h', ")/",        0x1F94},
    { 198, 'w', ")/",        0x1FA4},
    { 167, 'a', "(/",        0x1F85},
    { 183, 'h', "(/",        0x1F95},
    { 199, 'w', "(/",        0x1FA5},
    { 168, 'a', ")=",        0x1F86},
    { 184, 'h', ")=",        0x1F96},
    { 200, 'w', ")=",        0x1FA6},
    { 169, 'a', "(=",        0x1F87},
    { 185, 'h', "(=",        0x1F97},
    { 201, 'w', "(=",        0x1FA7},
    { 212, 'a', "\\",        0x1FB2},
    { 221, 'h', "\\",        0x1FC2},
    { 252, 'w', "\\",        0x1FF2},
    { 214, 'a', "/",         0x1FB4},
    { 223, 'h', "/",         0x1FC4},
    { 254, 'w', "/",         0x1FF4},
    { 216, 'a', "=",         0x1FB7},
    { 225, 'h', "=",         0x1FC7},
    { 256, 'w', "=",         0x1FF7},
};

// Table C: capitals without iota subscript; "*", the marks, then the letter.
static const composed_row capital_plain[] = {
    {  70, 'A', ")",         0x1F08},
    {  84, 'E', ")",         0x1F18},
    {  98, 'H', ")",         0x1F28},
    { 114, 'I', ")",         0x1F38},
    { 128, 'O', ")",         0x1F48},
    { 154, 'W', ")",         0x1F68},
    {  71, 'A', "(",         0x1F09},
    {  85, 'E', "(",         0x1F19},
    {  99, 'H', "(",         0x1F29},
    { 115, 'I', "(",         0x1F39},
    { 129, 'O', "(",         0x1F49},
    { 142, 'U', "(",         0x1F59},
    { 155, 'W', "(",         0x1F69},
    { 249, 'R', "(",         0x1FEC},
    {  72, 'A', ")\\",       0x1F0A},
    {  86, 'E', ")\\",       0x1F1A},
    { 100, 'H', ")\\",       0x1F2A},
    { 116, 'I', ")\\",       0x1F3A},
    { 130, 'O', ")\\",       0x1F4A},
    { 156, 'W', ")\\",       0x1F6A},
    {  73, 'A', "(\\",       0x1F0B},
    {  87, 'E', "(\\",       0x1F1B},
    { 101, 'H', "(\\",       0x1F2B},
    { 117, 'I', "(\\",       0x1F3B},
    { 131, 'O', "(\\",       0x1F4B},
    { 143, 'U', "(\\",       0x1F5B},
    { 157, 'W', "(\\",       0x1F6B},
    {  74, 'A', ")/",        0x1F0C},
    {  88, 'E', ")/",        0x1F1C},
    { 102, 'H', ")/",        0x1F2C},
    { 118, 'I', ")/",        0x1F3C},
    { 132, 'O', ")/",        0x1F4C},
    { 158, 'W', ")/",        0x1F6C},
    {  75, 'A', "(/",        0x1F0D},
    {  89, 'E', "(/",        0x1F1D},
    { 103, 'H', "(/",        0x1F2D},
    { 119, 'I', "(/",        0x1F3D},
    { 133, 'O', "(/",        0x1F4D},
    { 144, 'U', "(/",        0x1F5D},
    { 159, 'W', "(/",        0x1F6D},
    {  76, 'A', ")=",        0x1F0E},
    { 104, 'H', ")=",        0x1F2E},
    { 120, 'I', ")=",        0x1F3E},
    { 160, 'W', ")=",        0x1F6E},
    {  77, 'A', "(=",        0x1F0F},
    { 105, 'H', "(=",        0x1F2F},
    { 121, 'I', "(=",        0x1F3F},
    { 145, 'U', "(=",        0x1F5F},
    { 161, 'W', "(=",        0x1F6F},
    {  30, 'A', "/",         0x0386},
    {  31, 'E', "/",         0x0388},
    {  32, 'H', "/",         0x0389},
    {  33, 'I', "/",         0x038A},
    {  34, 'O', "/",         0x038C},
    {  35, 'U', "/",         0x038E},
    {  36, 'W', "/",         0x038F},
    {  40, 'U', "+",         0x03AB},
    { 217, 'A', "'",         0x1FB8},
    { 235, 'I', "'",         0x1FD8},
    { 247, 'U', "'",         0x1FE8},
    { 218, 'A', "&",         0x1FB9},
    { 236, 'I', "&",         0x1FD9},
    { 248, 'U', "&",         0x1FE9},
};

// Capital iota with diaeresis is the one capital whose letter is case-exact.
static const composed_row capital_exact[] = {
    {  38, 'I', "+",         0x03AA},
    {  39, 'i', "+",         0x03AA},
};

// Table D: capitals with iota subscript; "*", the marks, the letter, then "|".
static const composed_row capital_iota[] = {
    { 219, 'A', "",          0x1FBC},
    { 226, 'H', "",          0x1FCC},
    { 257, 'W', "",          0x1FFC},
    { 170, 'A', ")",         0x1F88},
    { 186, 'H', ")",         0x1F98},
    { 202, 'W', ")",         0x1FA8},
    { 171, 'A', "(",         0x1F89},
    { 187, 'H', "(",         0x1F99},
    { 203, 'W', "(",         0x1FA9},
    { 172, 'A', ")\\",       0x1F8A},
    { 188, 'H', ")\\",       0x1F9A},
    { 204, 'W', ")\\",       0x1FAA},
    { 173, 'A', "(\\",       0x1F8B},
    { 189, 'H', "(\\",       0x1F9B},
    { 205, 'W', "(\\",       0x1FAB},
    { 174, 'A', ")/",        0x1F8C},
    { 190, 'H', ")/",        0x1F9C},
    { 206, 'W', ")/",        0x1FAC},
    { 175, 'A', "(/",        0x1F8D},
    { 191, 'H', "(/",        0x1F9D},
    { 207, 'W', "(/",        0x1FAD},
    { 176, 'A', ")=",        0x1F8E},
    { 192, 'H', ")=",        0x1F9E},
    { 208, 'W', ")=",        0x1FAE},
    { 177, 'A', "(=",        0x1F8F},
    { 193, 'H', "(=",        0x1F9F},
    { 209, 'W', "(=",        0x1FAF},
};

// Table E: spacing mark pairs, typed as they stand.
static const composed_row typed_marks[] = {
    { 227, 0,   ")\\",       0x1FCD},
    { 228, 0,   ")/",        0x1FCE},
    { 229, 0,   ")=",        0x1FCF},
    { 237, 0,   "(\\",       0x1FDD},
    { 238, 0,   "(/",        0x1FDE},
    { 239, 0,   "(=",        0x1FDF},
    { 250, 0,   "+\\ \\+",   0x1FED},
    { 251, 0,   "+/ /+",     0x1FEE},
    { 220, 0,   "+= =+",     0x1FC1},
};

// Table F: sigma forms, typed as they stand.
static const composed_row sigma_forms[] = {
    {  50, 0,   "s1",        0x03C3},
    {  46, 0,   "s2",        0x03C2},
    {  58, 0,   "s3",        0x03F2},
    {  59, 0,   "*s3",       0x03F9},
};
// clang-format on

struct composed_table {
    const composed_row* rows;  // cells of the table
    int n;                     // number of cells
    composed_shape shape;      // where letter and marks stand
    int flags;                 // YY_FOLD unless the letter is case-exact
    int section;               // the yy_section of its rows
};

template <int N>
constexpr composed_table table(const composed_row (&rows)[N], composed_shape shape, int flags,
                               int section) {
    return {rows, N, shape, flags, section};
}

// clang-format off
static const composed_table composed_tables[] = {
    table(small_plain,   SMALL,        YY_FOLD, YY_SEC_TABLE_A),
    table(small_iota,    SMALL_IOTA,   YY_FOLD, YY_SEC_TABLE_B),
    table(capital_plain, CAPITAL,      YY_FOLD, YY_SEC_TABLE_C),
    table(capital_exact, CAPITAL,      0,       YY_SEC_TABLE_C),
    table(capital_iota,  CAPITAL_IOTA, YY_FOLD, YY_SEC_TABLE_D),
    table(typed_marks,   MARKS,        YY_FOLD, YY_SEC_TABLE_E),
    table(sigma_forms,   MARKS,        YY_FOLD, YY_SEC_TABLE_F),
};
// clang-format on

constexpr int N_COMPOSED = 219;
constexpr int COMPOSED_STRING = 8;  // longest typed token is five bytes

static_assert(std::size(plain_rules) + std::size(small_plain) + std::size(small_iota) +
                      std::size(capital_plain) + std::size(capital_exact) +
                      std::size(capital_iota) + std::size(typed_marks) + std::size(sigma_forms) ==
                  YY_N_RULES,
              "every rule number has exactly one row");
static_assert(N_COMPOSED == YY_N_RULES - std::size(plain_rules));

static yy_rule full_table[YY_N_RULES];                         // index = rule number - 1
static char composed_strings[N_COMPOSED][2][COMPOSED_STRING];  // storage of their strings

// Writes the token for one alternative of marks [m, m + len) in the table's shape.
static void compose(char* out, composed_shape shape, char letter, const char* m, size_t len) {
    char* p = out;
    if (shape == CAPITAL || shape == CAPITAL_IOTA) {
        *p++ = '*';
    }
    if (shape == SMALL || shape == SMALL_IOTA) {
        *p++ = letter;
    }
    memcpy(p, m, len);
    p += len;
    if (shape == CAPITAL || shape == CAPITAL_IOTA) {
        *p++ = letter;
    }
    if (shape == SMALL_IOTA || shape == CAPITAL_IOTA) {
        *p++ = '|';
    }
    *p = '\0';
}

static void add_composed(const composed_table& t, const composed_row& row,
                         char (*strings)[COMPOSED_STRING]) {
    yy_rule& r = full_table[row.no - 1];
    r = yy_rule{row.no, {}, t.flags, emit_pattern, {row.cp}, t.section};
    const char* m = row.marks;
    for (int alt = 0; alt < 2 && (alt == 0 || *m != '\0'); ++alt) {
        size_t len = strcspn(m, " ");
        compose(strings[alt], t.shape, row.letter, m, len);
        r.strings[alt] = strings[alt];
        m += len + (m[len] == ' ');
    }
}

static const yy_rule* assemble_table() {
    for (const yy_rule& r : plain_rules) {
        full_table[r.no - 1] = r;
    }
    int k = 0;
    for (const composed_table& t : composed_tables) {
        for (int i = 0; i < t.n; ++i) {
            add_composed(t, t.rows[i], composed_strings[k++]);
        }
    }
    return full_table;
}

const yy_rule* yy_rule_table() {
    static const yy_rule* const table = assemble_table();  // made once, by the first caller
    return table;
}

std::string action_output(yy_writer& w, const yy_rule& row, std::string_view token) {
    std::string text(token);
    std::string out;
    yy_sink sink = w.out.sink;
    out_start(w.out, string_sink(&out));
    row.action(w, text.data(), static_cast<int>(text.size()), row.arg);
    out_flush(w.out);
    w.out.sink = sink;
    return out;
}
