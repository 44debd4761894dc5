// Conversion state, letter and quote tables, and the operations that write letters and marks.
#include "convert.h"

#include <cstring>

using letter_table = std::array<codept, N_ASCII>;  // one code point per 7-bit character

// The switches copy one row and touch nothing else; in particular they leave the quotation
// flags alone.
// clang-format off
constexpr mode_row mode_rows[N_MODES] = {
//    name       lang         singleq  doubleq
    { "Greek",   LANG_GREEK,  7,       6 },
    { "Latin",   LANG_LATIN,  3,       0 },
    { "Coptic",  LANG_COPTIC, 7,       6 },  // shares Greek's styles, and so its quotation flag
    { "Hebrew",  LANG_HEBREW, 4,       1 },
};
// clang-format on

// The double quotation marks of one style: a double quote opens, the next one closes.
struct quote_style {
    codept open;   // written when no quotation of the style is open
    codept close;  // written when one is
};

// clang-format off
constexpr quote_style quote_styles[N_QUOTE_STYLES] = {
//    open    close        style  used by
    { 0x201C, 0x201D },  // 0      Latin mode
    { 0x201E, 0x201E },  // 1      Hebrew mode
    { 0x201E, 0x201C },  // 2
    { 0x2018, 0x2019 },  // 3
    { 0x201A, 0x201A },  // 4
    { 0x2018, 0x201B },  // 5
    { 0x00AB, 0x00BB },  // 6      Greek and Coptic modes
    { 0x02BB, 0x02BC },  // 7
    { 0x201C, 0x201E },  // 8
    { 0x0022, 0x0022 },  // 9
};
// clang-format on

static constexpr std::array<codept, N_QUOTE_STYLES> quote_column(codept quote_style::*mark) {
    std::array<codept, N_QUOTE_STYLES> column{};
    for (int s = 0; s < N_QUOTE_STYLES; ++s) {
        column[s] = quote_styles[s].*mark;
    }
    return column;
}

const std::array<codept, N_QUOTE_STYLES> quote_open = quote_column(&quote_style::open);
const std::array<codept, N_QUOTE_STYLES> quote_close = quote_column(&quote_style::close);

constexpr int HEBREW_SINGLEQ = 4;  // the one singleq_style value that selects other marks

// One letter of a table: the characters typed for it (both cases where both give it).
struct letter_row {
    const char* typed;  // e.g. "Aa"
    codept cp;          // what they map to
};

struct greek_row {
    const char* typed;  // both cases of the letter
    codept small;       // ascii2greek_small
    codept capital;     // ascii2greek_capital
};

// Entries for the typed characters of each row; every other entry stays 0.
template <typename Row, size_t N>
static constexpr letter_table table_from_rows(const Row (&rows)[N], codept Row::*column) {
    letter_table table{};
    for (const Row& row : rows) {
        for (const char* p = row.typed; *p != '\0'; ++p) {
            table[*p & 0x7F] = row.*column;
        }
    }
    return table;
}

// A letter table also maps the digits to themselves.
template <typename Row, size_t N>
static constexpr letter_table letters_from_rows(const Row (&rows)[N], codept Row::*column) {
    letter_table table = table_from_rows(rows, column);
    for (int d = '0'; d <= '9'; ++d) {
        table[d] = static_cast<codept>(d);
    }
    return table;
}

// clang-format off
constexpr greek_row greek_rows[] = {
//    typed  small   capital
    { "Aa",  0x03B1, 0x0391 },
    { "Bb",  0x03B2, 0x0392 },
    { "Cc",  0x03BE, 0x039E },
    { "Dd",  0x03B4, 0x0394 },
    { "Ee",  0x03B5, 0x0395 },
    { "Ff",  0x03C6, 0x03A6 },
    { "Gg",  0x03B3, 0x0393 },
    { "Hh",  0x03B7, 0x0397 },
    { "Ii",  0x03B9, 0x0399 },
    { "Jj",  0x03C2, 0x03A2 },  // final sigma; U+03A2 is unassigned, and that is what is written
    { "Kk",  0x03BA, 0x039A },
    { "Ll",  0x03BB, 0x039B },
    { "Mm",  0x03BC, 0x039C },
    { "Nn",  0x03BD, 0x039D },
    { "Oo",  0x03BF, 0x039F },
    { "Pp",  0x03C0, 0x03A0 },
    { "Qq",  0x03B8, 0x0398 },
    { "Rr",  0x03C1, 0x03A1 },
    { "Ss",  0x03C3, 0x03A3 },
    { "Tt",  0x03C4, 0x03A4 },
    { "Uu",  0x03C5, 0x03A5 },
    { "Vv",  0x03DD, 0x03DC },  // digamma, small and capital
    { "Ww",  0x03C9, 0x03A9 },
    { "Xx",  0x03C7, 0x03A7 },
    { "Yy",  0x03C8, 0x03A8 },
    { "Zz",  0x03B6, 0x0396 },
};

// Case matters in Coptic: capitals give the Coptic block, seven lower-case letters the
// Coptic letters of the Greek block. The small letter is always the next code point.
constexpr letter_row coptic_rows[] = {
//    typed  capital          typed  capital
    { "A",   0x2C80 },      { "R",   0x2CA2 },  // alfa, ro
    { "B",   0x2C82 },      { "S",   0x2CA4 },  // vida, sima
    { "C",   0x2C9C },      { "T",   0x2CA6 },  // ksi, tau
    { "D",   0x2C86 },      { "U",   0x2CA8 },  // dalda, ua
    { "E",   0x2C88 },      { "V",   0x2C8A },  // eie, sou
    { "F",   0x2CAA },      { "W",   0x2CB0 },  // fi, oou
    { "G",   0x2C84 },      { "X",   0x2CAC },  // gamma, khi
    { "H",   0x2C8E },      { "Z",   0x2C8C },  // hate, zata
    { "I",   0x2C92 },      { "f",   0x03E4 },  // iauda, fei
    { "K",   0x2C94 },      { "g",   0x03EC },  // kapa, shima
    { "L",   0x2C96 },      { "h",   0x03E8 },  // laula, hori
    { "M",   0x2C98 },      { "j",   0x03EA },  // mi, gangia
    { "N",   0x2C9A },      { "k",   0x03E6 },  // ni, khei
    { "O",   0x2C9E },      { "s",   0x03E2 },  // o, shei
    { "P",   0x2CA0 },      { "t",   0x03EE },  // pi, dei
    { "Q",   0x2C90 },                          // thethe
};

constexpr letter_row hebrew_rows[] = {
//    typed  letter           typed  letter
    { "A",   0x05D0 },      { "l",   0x05DC },  // alef, lamed
    { "H",   0x05D7 },      { "m",   0x05DE },  // het, mem
    { "Q",   0x05D8 },      { "n",   0x05E0 },  // tet, nun
    { "S",   0x05E1 },      { "p",   0x05E4 },  // samekh, pe
    { "T",   0x05E6 },      { "q",   0x05E7 },  // tsadi, qof
    { "a",   0x05E2 },      { "r",   0x05E8 },  // ayin, resh
    { "b",   0x05D1 },      { "s",   0x05E9 },  // bet, shin
    { "d",   0x05D3 },      { "t",   0x05EA },  // dalet, tav
    { "g",   0x05D2 },      { "v",   0x05D5 },  // gimel, vav
    { "h",   0x05D4 },      { "y",   0x05D9 },  // he, yod
    { "k",   0x05DB },      { "z",   0x05D6 },  // kaf, zayin
};

// The vowels that have a precomposed form with grave (varia); other letters keep the text.
constexpr greek_row greek_grave_rows[] = {
//    typed  small   capital
    { "Aa",  0x1F70, 0x1FBA },
    { "Ee",  0x1F72, 0x1FC8 },
    { "Hh",  0x1F74, 0x1FCA },
    { "Ii",  0x1F76, 0x1FDA },
    { "Oo",  0x1F78, 0x1FF8 },
    { "Uu",  0x1F7A, 0x1FEA },
    { "Ww",  0x1F7C, 0x1FFA },
};

// Written for "X2"; "X1" and a bare X give the ordinary form of ascii2hebrew.
constexpr letter_row hebrew_final_rows[] = {
//    typed  final form
    { "T",   0x05E5 },  // final tsadi
    { "k",   0x05DA },  // final kaf
    { "m",   0x05DD },  // final mem
    { "n",   0x05DF },  // final nun
    { "p",   0x05E3 },  // final pe
};
// clang-format on

const letter_table ascii2greek_small = letters_from_rows(greek_rows, &greek_row::small);
const letter_table ascii2greek_capital = letters_from_rows(greek_rows, &greek_row::capital);
const letter_table ascii2coptic = letters_from_rows(coptic_rows, &letter_row::cp);
const letter_table ascii2hebrew = letters_from_rows(hebrew_rows, &letter_row::cp);

// Lookups by typed letter for the forms above; 0 where the letter has none.
constexpr letter_table small_with_grave = table_from_rows(greek_grave_rows, &greek_row::small);
constexpr letter_table capital_with_grave = table_from_rows(greek_grave_rows, &greek_row::capital);
constexpr letter_table hebrew_final = table_from_rows(hebrew_final_rows, &letter_row::cp);

constexpr codept COMBINING_GRAVE = 0x0300;  // follows a Coptic letter typed with a backslash

void enter_mode(conversion_state& c, int mode) {
    const mode_row& row = mode_rows[mode];
    c.mode = mode;
    c.lang_type = row.lang;
    c.singleq_style = row.singleq;
    c.doubleq_style = row.doubleq;
}

int mode_of_lang(int lang) {
    int mode = MODE_GREEK;
    for (int m = 0; m < N_MODES; ++m) {
        mode = mode_rows[m].lang == lang ? m : mode;
    }
    return mode;
}

void reset_conversion_state(conversion_state& c) {
    enter_mode(c, MODE_GREEK);
    memset(c.quote_state, 0, sizeof c.quote_state);
}

static int letter_index(char c) { return c & 0x7F; }

// Latin mode writes the token as typed; the escape expansion of print_ascii does not apply.
static void write_token(yy_writer& w, const char* intext) {
    out_block(w.out, intext, strlen(intext));
}

// A Greek letter with grave, or the token unchanged when the letter has no such form.
static void print_grave_or_token(yy_writer& w, codept cp, const char* intext) {
    if (cp == 0) {
        write_token(w, intext);
        return;
    }
    print_utf8(w.out, cp);
}

// "*X" or "*\X": the letter follows the backslash in the grave form.
void print_capital(yy_writer& w, const char* intext) {
    bool grave = intext[1] == '\\';
    int x = letter_index(intext[grave ? 2 : 1]);
    switch (w.conversion.lang_type) {
        case LANG_LATIN:
            write_token(w, intext);
            break;
        case LANG_COPTIC:
            print_utf8(w.out, ascii2coptic[x]);
            if (grave) {
                print_utf8(w.out, COMBINING_GRAVE);
            }
            break;
        case LANG_HEBREW:  // Hebrew has no capitals: the token vanishes
            break;
        default:  // LANG_GREEK
            if (grave) {
                print_grave_or_token(w, capital_with_grave[x], intext);
            } else {
                print_utf8(w.out, ascii2greek_capital[x]);
            }
            break;
    }
}

// "X", "X\" or "X1"/"X2"; outside Latin mode the backslash or digit is not written itself.
void print_small(yy_writer& w, const char* intext) {
    int x = letter_index(intext[0]);
    char next = intext[1];  // NUL for a lone letter
    switch (w.conversion.lang_type) {
        case LANG_LATIN:
            write_token(w, intext);
            break;
        case LANG_COPTIC:
            print_utf8(w.out, ascii2coptic[x] + 1);
            if (next == '\\') {
                print_utf8(w.out, COMBINING_GRAVE);
            }
            break;
        case LANG_HEBREW:
            if (next == '2' && hebrew_final[x] != 0) {
                print_utf8(w.out, hebrew_final[x]);
            } else {
                print_utf8(w.out, ascii2hebrew[x]);
            }
            break;
        default:  // LANG_GREEK
            if (next == '\\') {
                print_grave_or_token(w, small_with_grave[x], intext);
            } else {
                print_utf8(w.out, ascii2greek_small[x]);
            }
            break;
    }
}

void print_letter(yy_writer& w, codept latin, codept greek, codept coptic, codept hebrew) {
    switch (w.conversion.lang_type) {
        case LANG_LATIN:
            print_utf8(w.out, latin);
            break;
        case LANG_COPTIC:
            print_utf8(w.out, coptic);
            break;
        case LANG_HEBREW:
            print_utf8(w.out, hebrew);
            break;
        default:  // LANG_GREEK
            print_utf8(w.out, greek);
            break;
    }
}

// The double quote toggles the flag of the mode's style, so modes that share a style share
// an open quotation. The single marks depend only on whether the mode is Hebrew.
void print_quote(yy_writer& w, const char* intext) {
    bool hebrew = w.conversion.singleq_style == HEBREW_SINGLEQ;
    switch (intext[0]) {
        case '"': {
            int s = w.conversion.doubleq_style;
            int& open = w.conversion.quote_state[s];
            print_utf8(w.out, open != 0 ? quote_close[s] : quote_open[s]);
            open = !open;
            break;
        }
        case '`':
            print_utf8(w.out, hebrew ? 0x201A : 0x02BB);
            break;
        default:  // the apostrophe
            print_utf8(w.out, hebrew ? 0x2018 : 0x02BC);
            break;
    }
}

void print_pattern(yy_writer& w, char* intext, codept cp) {
    if (w.conversion.lang_type == LANG_LATIN) {
        print_ascii(w.out, intext);
        return;
    }
    print_utf8(w.out, cp);
}
