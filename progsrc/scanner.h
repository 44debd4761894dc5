// Scanner engine: the input buffer, the automaton built from a rule table, and yylex.
#ifndef TESSARIX_SCANNER_H
#define TESSARIX_SCANNER_H

#include <cstdint>
#include <cstdio>

#include "rules.h"

constexpr int YY_BUF_SIZE = 16384;           // initial capacity of the input array
constexpr int YY_READ_SIZE = 8192;           // most bytes asked of one read
constexpr int YY_MAX_BUF_SIZE = 1 << 30;     // capacity past which the array cannot double
constexpr int YY_END_OF_BUFFER = 259;        // engine action codes after the token rules
constexpr int YY_END_OF_INPUT = 260;

constexpr int YY_BUFFER_NEW = 0;             // nothing read yet
constexpr int YY_BUFFER_NORMAL = 1;
constexpr int YY_BUFFER_EOF_PENDING = 2;     // a read returned nothing; no further read

constexpr const char* MSG_STACK_NOMEM = "out of dynamic memory in yyensure_buffer_stack()";
constexpr const char* MSG_BUFFER_NOMEM = "out of dynamic memory in yy_create_buffer()";
constexpr const char* MSG_READ_FAILED = "input in flex scanner failed";
constexpr const char* MSG_OVERFLOW = "fatal error - scanner input buffer overflow";
constexpr const char* MSG_REFILL_NOMEM = "out of dynamic memory in yy_get_next_buffer()";
constexpr const char* MSG_EOB_MISSED = "fatal flex scanner internal error--end of buffer missed";
constexpr const char* MSG_NO_ACTION = "fatal flex scanner internal error--no action found";

struct yy_buffer_state {
    FILE* yy_input_file;    // the stream read
    char* yy_ch_buf;        // yy_buf_size + 2 bytes, owned by the record
    int yy_buf_size;        // capacity, not counting the two end markers
    int yy_n_chars;         // valid bytes; NUL end markers at this index and the next
    int yy_is_interactive;  // 1 for a terminal: read up to a line feed at a time
    int yy_buffer_status;   // YY_BUFFER_NEW, YY_BUFFER_NORMAL or YY_BUFFER_EOF_PENDING
};

// The automaton. State 0 is dead, state 1 is entered on a NUL byte (end of buffer or a NUL
// of the data), state 2 is the start. Class 0 holds the NUL byte alone; class 1 holds the
// bytes that no rule names, and a NUL of the data is matched as one of them.
constexpr int YY_MAX_CLASSES = 64;
constexpr int YY_MAX_STATES = 2048;
constexpr int YY_DEAD = 0;
constexpr int YY_EOB_STATE = 1;
constexpr int YY_START = 2;

extern int yy_n_classes;                              // classes in use, NUL's class 0 included
extern int yy_n_states;                               // states in use, dead and end-of-buffer included
extern uint8_t yy_ec[256];                            // byte to class
extern int16_t yy_nxt[YY_MAX_STATES * YY_MAX_CLASSES];  // state * yy_n_classes + class to state
extern int16_t yy_accept[YY_MAX_STATES];              // lowest rule ending in the state, 0 for none
extern uint8_t yy_final[YY_MAX_STATES];               // 1 when every byte leads to the dead state

// note [precomputed output]
// Most tokens write bytes that depend only on the token and the language mode: "a)/" writes
// U+1F04 in every mode but Latin, where it writes itself. For those the writes are worked
// out once, at build time, by running the rule's own action on every string that can end
// in an accepting state, and kept as a template per state and mode; the match loop then
// copies the bytes instead of calling the action. A state whose strings write different
// bytes (Coptic "a" and "A"), or whose action changes the conversion state (mode codes, the
// double quote), or whose strings differ in length (the span) has no template and runs its
// action. Single-byte tokens have a template per byte, since one state serves many letters
// ("b", "c", "d" write different letters from one state).
constexpr int YY_N_MODES = 4;  // language modes, numbered as yy_mode() gives them

// What one step of the match loop writes (see note [stepping without back-up] where the
// tables are made): a template's bytes, or nothing.
struct yy_emit {
    uint8_t bytes[6];  // written with the two bytes below, eight at a time; len of them count
    uint8_t len;       // how many of bytes
    uint8_t slow;      // 1: no template; the full loop writes the token
};

constexpr int YY_MAX_EMITS = 2048;  // by state, then one per byte (from yy_n_states on),
                                    // blocks of 256 keyed by a byte, and the stop
constexpr int YY_EMIT_STOP = YY_MAX_EMITS - 1;  // a slow template that only stops the loop
constexpr uint32_t YY_STEP_BYTE = 1u << 31;   // add the previous byte to the template index
constexpr int YY_STEP_INDEX_SHIFT = 16;       // template index, 11 bits above the offset
constexpr uint32_t YY_STEP_STOP = uint32_t{YY_EMIT_STOP} << YY_STEP_INDEX_SHIFT;

extern const uint32_t* yy_step;  // by state * classes + class: the prebuilt or a fresh table

// yy_step spread out for the match loop: the first half holds, for each entry, the address
// of the next state's row (so that a step is one load), the second half at a fixed distance
// its template index, with the previous-byte flag as the sign bit.
constexpr size_t YY_STEP_HALF = size_t{YY_MAX_STATES} * YY_MAX_CLASSES;
extern uintptr_t yy_step_rows[2 * YY_STEP_HALF];
extern int8_t yy_depth[YY_MAX_STATES];  // length of the strings reaching a state, -1 if many
extern const yy_emit (*yy_emit_out)[YY_MAX_EMITS];  // by mode and template index

extern FILE* yyin;   // the one input stream of the run; null means standard input
extern char* yytext; // current token, NUL-terminated in place; valid during its action
extern int yyleng;   // bytes in the current token

// The bytes one position of a row's string accepts: a byte, or a "[...]" group, with both
// cases of each letter when fold is set. Returns the position after it.
const char* yy_position_bytes(const char* p, bool fold, bool in[256]);
void yy_build_automaton(const yy_rule* rows, int n);  // rows numbered 1..n in order
void yy_load_automaton();  // the automaton of the program's own rule table
int yy_match(const char* s, int n, int* rule);  // longest match in s[0..n): length, and its rule
int yylex();
void yyrestart(FILE* input);
void yy_actions_only(bool on);  // tests and the fuzz harness: every token runs its action  // scan a new stream from its start; the buffer is kept
void yy_shorten_token(int n);
[[noreturn]] void yy_fatal_error(const char* msg);

#endif  // TESSARIX_SCANNER_H
