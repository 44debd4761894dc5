// Scanner engine at run time: the input buffer, the automaton's tables, and yylex.
#ifndef TESSARIX_SCANNER_H
#define TESSARIX_SCANNER_H

#include <cstdint>
#include <cstdio>

#include "convert.h"
#include "rules.h"

constexpr int YY_BUF_SIZE = 16384;           // initial capacity of the input array
constexpr int YY_READ_SIZE = 8192;           // most bytes asked of one read
constexpr int YY_MAX_BUF_SIZE = 1 << 30;     // capacity past which the array cannot double
constexpr int YY_END_OF_BUFFER = 259;        // the NUL state's action code, after the token rules

constexpr int YY_BUFFER_NEW = 0;             // nothing read yet
constexpr int YY_BUFFER_NORMAL = 1;
constexpr int YY_BUFFER_EOF_PENDING = 2;     // a read returned nothing; no further read

constexpr const char* MSG_BUFFER_NOMEM = "out of dynamic memory in yy_create_buffer()";
constexpr const char* MSG_READ_FAILED = "input in flex scanner failed";
constexpr const char* MSG_OVERFLOW = "fatal error - scanner input buffer overflow";
constexpr const char* MSG_EOB_MISSED = "fatal flex scanner internal error--end of buffer missed";
constexpr const char* MSG_NO_ACTION = "fatal flex scanner internal error--no action found";

struct yy_buffer_state {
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

constexpr int YY_N_MODES = N_MODES;  // a stepping machine per language mode

// A template: up to six bytes in the low end, their count in the top sixteen bits, written
// eight bytes at a time. YY_NO_TEMPLATE's count is larger than any run of the loop writes:
// the step that meets it stops the stepping loop.
using yy_template = uint64_t;
constexpr int YY_TEMPLATE_BYTES = 6;
constexpr int YY_TEMPLATE_LEN_SHIFT = 48;
constexpr uint64_t YY_TEMPLATE_SLOW = 0x2000;  // past any run's output; see note [two steps a turn]
constexpr yy_template YY_NO_TEMPLATE = YY_TEMPLATE_SLOW << YY_TEMPLATE_LEN_SHIFT;

// The stepping machines, one per mode (see note [the stepping machine] where they are
// made), read each byte once and write each token's template on the step that settles it.
// A state is the unfinished token read so far and whether the mode's double quotation was
// open before it; states 0 and 1 start a token outside and inside a quotation. A step
// whose template carries YY_TEMPLATE_SLOW stops the loop, as all steps on class 0 do (NUL
// and the bytes the machine leaves to the full match loop). An entry's next state and its
// template sit in two arrays by the same index, so that a step makes one load of each.
struct yy_step_machine {
    int n_classes;            // byte classes of the machine: the length of a row
    const uint8_t* ec;        // by byte: its class
    const uint16_t* next;     // by state * n_classes + class: the next state * n_classes
    const yy_template* out;   // by state * n_classes + class: what the step writes
    const int8_t* depth;      // by state: bytes of the unfinished token read so far
    const uint8_t* quote;     // by state: 1 when the quotation is open before that token
    const uint8_t* copy;      // by byte: 1 when it is a token alone and writes itself
    int span_open;            // the byte that opens a verbatim span; -1 when none is stepped
};
constexpr int YY_SPAN_DEPTH = -1;             // depth of a state inside a span, whose length varies
extern yy_step_machine yy_steps[YY_N_MODES];  // prebuilt, or machines that stop at every byte
extern const yy_step_machine yy_stop_machine;  // two start states that stop at every byte
extern const yy_rule* yy_rules;                // the rows the automaton was made from, rule 1 first

extern FILE* yyin;  // the one input stream of the run; null means standard input

// Called with the rule number before each action, yytext and yyleng set (trailing context
// already given back); null for none. Only the full match loop calls it, so a reader of
// every token also turns the stepping loop off with yy_actions_only(true).
extern void (*yy_token_hook)(int rule);

void yy_load_automaton();  // the automaton of the program's own rule table, made at build time
int yylex();
void yyrestart(FILE* input);    // scan a new stream from its start; the buffer is kept
void yy_actions_only(bool on);  // tests and the fuzz harness: every token runs its action
void yy_shorten_token(int n);
[[noreturn]] void yy_fatal_error(const char* msg);

#endif  // TESSARIX_SCANNER_H
