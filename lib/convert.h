// Conversion state (language mode, quote styles and flags), letter tables and their operations.
#ifndef TESSARIX_CONVERT_H
#define TESSARIX_CONVERT_H

#include <array>

#include "output.h"

constexpr int LANG_GREEK = 0x0000;   // initial mode
constexpr int LANG_LATIN = 0x1000;
constexpr int LANG_COPTIC = 0x2000;
constexpr int LANG_HEBREW = 0x8000;

constexpr int N_QUOTE_STYLES = 10;
constexpr int N_ASCII = 128;

// The four language modes, numbered as yy_mode gives them, and what each brings with it.
// The rules, the table generator, the chart and the tests all take the modes from here.
constexpr int N_MODES = 4;
enum { MODE_GREEK, MODE_LATIN, MODE_COPTIC, MODE_HEBREW };  // rows of mode_rows

struct mode_row {
    const char* name;  // as the chart heads its column
    int lang;          // value of lang_type
    int singleq;       // value of singleq_style
    int doubleq;       // value of doubleq_style
};

extern const mode_row mode_rows[N_MODES];  // by mode number, Greek first

// note [the conversion state]
// Everything a token's output depends on besides the token itself, in one struct, so that
// the table generator can tell whether an action changed any of it by comparing snapshots:
// a new member can never be baked into a stepping machine's template unnoticed.
struct conversion_state {
    int mode;                         // row of mode_rows; set only by the mode switches
    int lang_type;                    // the mode's LANG_ value; set only by the mode switches
    int singleq_style;                // single-quote style of the mode; 4: the Hebrew marks
    int doubleq_style;                // double-quote style of the mode, index into the quote tables
    int quote_state[N_QUOTE_STYLES];  // 1 while a quotation of that style is open; set by
                                      // print_quote and, for the stepping loop, yy_set_quote_open
    bool operator==(const conversion_state&) const = default;
};

// What a token's action writes with: the conversion state it reads and changes, and the
// output block it writes into. One for each conversion.
struct yy_writer {
    conversion_state conversion;  // see note [the conversion state]
    yy_output out;                // see note [the output block] in output.h
};

// Constant tables are std::array so that a constexpr builder can lay them out from rows.
extern const std::array<codept, N_QUOTE_STYLES> quote_open;   // opening double mark per style
extern const std::array<codept, N_QUOTE_STYLES> quote_close;  // closing double mark per style

// Indexed by the low seven bits of a typed character; 0 where it has no letter.
extern const std::array<codept, N_ASCII> ascii2greek_small;    // Greek small letter
extern const std::array<codept, N_ASCII> ascii2greek_capital;  // Greek capital letter
extern const std::array<codept, N_ASCII> ascii2coptic;         // Coptic capital; small: entry + 1
extern const std::array<codept, N_ASCII> ascii2hebrew;         // Hebrew letter, ordinary form

void enter_mode(conversion_state& c, int mode);  // the mode switch of mode number `mode`
int mode_of_lang(int lang);                        // the mode number of a LANG_ value
void reset_conversion_state(conversion_state& c);  // the state a conversion starts in

void print_capital(yy_writer& w, const char* intext);  // "*X" or "*\X"
void print_small(yy_writer& w, const char* intext);    // "X", "X\" or a final-form letter with its digit
void print_letter(yy_writer& w, codept latin, codept greek, codept coptic, codept hebrew);
void print_quote(yy_writer& w, const char* intext);    // '"', '\'' or '`'
void print_pattern(yy_writer& w, char* intext, codept cp);  // the token as typed in Latin mode, else cp

// What the stepping loop needs of the state: the mode, and whether the double quotation of
// the mode's style is open (it writes the quotation marks itself).
inline int yy_mode(const conversion_state& c) { return c.mode; }
inline int yy_quote_open(const conversion_state& c) { return c.quote_state[c.doubleq_style]; }
inline void yy_set_quote_open(conversion_state& c, int open) {
    c.quote_state[c.doubleq_style] = open;
}

#endif  // TESSARIX_CONVERT_H
