// Conversion state: language mode, quote styles and flags, letter tables and their operations.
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

extern int lang_type;      // current language mode; changed only by the four mode switches
extern int singleq_style;  // single-quote style of the mode; 4 selects the Hebrew marks
extern int doubleq_style;  // double-quote style of the mode, index into the quote tables

// Constant tables are std::array so that a constexpr builder can lay them out from rows.
extern const std::array<codept, N_QUOTE_STYLES> quote_open;   // opening double mark per style
extern const std::array<codept, N_QUOTE_STYLES> quote_close;  // closing double mark per style
extern int quote_state[N_QUOTE_STYLES];  // 1 while a quotation of that style is open

// Indexed by the low seven bits of a typed character; 0 where it has no letter.
extern const std::array<codept, N_ASCII> ascii2greek_small;    // Greek small letter
extern const std::array<codept, N_ASCII> ascii2greek_capital;  // Greek capital letter
extern const std::array<codept, N_ASCII> ascii2coptic;         // Coptic capital; small: entry + 1
extern const std::array<codept, N_ASCII> ascii2hebrew;         // Hebrew letter, ordinary form

void greek_mode();
void latin_mode();
void coptic_mode();
void hebrew_mode();
void reset_conversion_state();  // back to the start-of-run state; for tests and the fuzz harness

void print_capital(const char* intext);  // "*X" or "*\X"
void print_small(const char* intext);    // "X", "X\" or a final-form letter with its digit
void print_letter(codept latin, codept greek, codept coptic, codept hebrew);
void print_quote(const char* intext);    // '"', '\'' or '`'
void print_pattern(char* intext, codept cp);  // the token as typed in Latin mode, else cp

#endif  // TESSARIX_CONVERT_H
