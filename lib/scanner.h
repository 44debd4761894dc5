// Scanner engine at run time: the automaton's tables, the scanner of one conversion, and its calls.
#ifndef TESSARIX_SCANNER_H
#define TESSARIX_SCANNER_H

#include <cstdint>
#include <string>

#include "convert.h"
#include "rules.h"

constexpr int YY_BUF_SIZE = 16384;           // initial capacity of the input array
constexpr int YY_READ_SIZE = 8192;           // most bytes asked of one read
constexpr int YY_MAX_BUF_SIZE = 1 << 30;     // capacity past which the array cannot double
constexpr int YY_END_OF_BUFFER = 259;        // the NUL state's action code, after the token rules

// tessarix::error's text for a token that would pass YY_MAX_BUF_SIZE.
constexpr const char* MSG_SPAN_CAP =
    "scanner input buffer overflow: a verbatim span of 2^30 bytes or more";

// The automaton. State 0 is dead, state 1 is entered on a NUL byte (end of buffer or a NUL
// of the data), state 2 is the start. Class 0 holds the NUL byte alone; class 1 holds the
// bytes that no rule names, and a NUL of the data is matched as one of them.
constexpr int YY_MAX_CLASSES = 64;
constexpr int YY_MAX_STATES = 2048;
constexpr int YY_DEAD = 0;
constexpr int YY_EOB_STATE = 1;
constexpr int YY_START = 2;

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
extern const yy_step_machine yy_stop_machine;  // two start states that stop at every byte

// The tables a scanner runs on: read-only, shared by every scanner that runs on them.
struct yy_automaton {
    int n_classes;                  // classes in use, NUL's class 0 included
    int n_states;                   // states in use, dead and end-of-buffer included
    const uint8_t* ec;              // by byte: its class
    const int16_t* nxt;             // by state * n_classes + class: the next state
    const int16_t* accept;          // by state: the lowest rule ending there, 0 for none
    const uint8_t* final;           // by state: 1 when every byte leads to the dead state
    const uint32_t* match;          // by state * n_classes + class: see note [the match loop]
    const yy_step_machine* steps;   // by mode: its stepping machine
    const yy_rule* rules;           // the rows the automaton was made from, rule 1 first
};

// The automaton of the program's own rule table, made at build time (tables.cpp).
const yy_automaton& yy_program_automaton();

// Called with the rule number before each action, the token set (trailing context already
// given back); only the full match loop calls it, so a reader of every token also sets
// actions_only.
using yy_token_hook = void (*)(void* data, const char* text, int len, int rule);

// One conversion's scanner: its input buffer, its match state and its writer. Nothing of it
// is shared; see note [feeding the scanner] in scanner.cpp.
struct yy_scanner {
    yy_writer w;                  // conversion state and output block
    const yy_automaton* a;        // the tables it runs on
    char* buf;                    // buf_size + 2 bytes: the input, then two NUL end markers
    int buf_size;                 // capacity, not counting the two end markers
    int buf_cap;                  // capacity past which it cannot double: YY_MAX_BUF_SIZE, or
                                  // less in the tests of the cap
    int n_chars;                  // valid bytes; NUL end markers at this index and the next
    bool ended;                   // no more input: a match at the end finishes there
    char* c_buf_p;                // scan position: where the next token starts
    char hold_char;               // the byte a token's terminating NUL covers
    // A match that met the end of the input before more came, taken up where it stood.
    bool resume;                  // set while such a match waits
    uint32_t resume_row;          // the row of the state it stood in
    int resume_at;                // bytes of it read, from the token's start
    int resume_last;              // length of its longest accepted prefix so far
    int resume_accepting;         // the state that accepted that prefix, 0 for none
    // See note [two stretches at once].
    bool split_paid;              // the last split was taken, or a stretch ran long enough
    int split_backoff;            // splits not tried after the next dropped one
    int split_wait;               // splits still not to be tried
    long splits_taken;            // splits whose second stretch was kept, and
    long splits_dropped;          // those dropped: counted for the tests
    bool actions_only;            // every token through its action: tests, the linter's reference
    yy_token_hook hook;           // null for none
    void* hook_data;              // passed to hook
    alignas(64) char split_out[2 * YY_TEMPLATE_SLOW + 64];  // the second stretch's output area
};

// note [the match loop]
// The one matcher of the run time, for the scanner and the linter alike: from a state, each
// byte's class and one look-up in `match`, noting each accepting state passed, until the
// automaton can go no further or the bytes end. An entry of `match` is the transition with
// what the matcher asks of the state it leads to, so that a byte costs one look-up: its row
// (state * n_classes, where the next look-up starts), the state, whether it accepts and
// whether it is final; 0 for the dead state. A NUL byte is matched as a byte no rule names
// (its column is that of class 1; class 0 holds it alone for the stepping machines), and the
// end is told by position, not by a marker.
constexpr uint32_t YY_MATCH_ACCEPTS = 1;
constexpr uint32_t YY_MATCH_FINAL = 2;
constexpr int YY_MATCH_STATE_SHIFT = 2;
constexpr uint32_t YY_MATCH_STATE_MASK = 0x7FF;
constexpr int YY_MATCH_ROW_SHIFT = 13;
static_assert(YY_MAX_STATES - 1 <= YY_MATCH_STATE_MASK &&
                  (uint64_t{YY_MAX_STATES} * YY_MAX_CLASSES) << YY_MATCH_ROW_SHIFT <= UINT32_MAX,
              "a state and its row fit an entry");

constexpr uint32_t yy_match_entry(int state, int n_classes, bool accepts, bool final) {
    return state == YY_DEAD ? 0
                            : static_cast<uint32_t>(state * n_classes) << YY_MATCH_ROW_SHIFT |
                                  static_cast<uint32_t>(state) << YY_MATCH_STATE_SHIFT |
                                  (final ? YY_MATCH_FINAL : 0) | (accepts ? YY_MATCH_ACCEPTS : 0);
}

// A match in progress.
struct yy_match_state {
    uint32_t row;        // where the automaton stands: its state * n_classes
    const char* cp;      // the next byte to read
    const char* last;    // just past the longest accepted prefix so far
    int accepting;       // the state that accepted it, 0 for none
};

// Steps m until the automaton can go no further or the bytes reach end; returns true when it
// stopped at end, where more bytes could take it further.
inline bool yy_match_run(const yy_automaton& a, yy_match_state& m, const char* end) {
    const uint32_t* match = a.match;
    const uint8_t* ec = a.ec;
    uint32_t row = m.row;
    const char* cp = m.cp;
    bool at_end = false;
    for (;;) {
        if (cp == end) {
            at_end = true;
            break;
        }
        uint32_t e = match[row + ec[static_cast<unsigned char>(*cp)]];
        if (e == 0) {
            break;
        }
        ++cp;
        row = e >> YY_MATCH_ROW_SHIFT;
        if (e & YY_MATCH_ACCEPTS) {
            m.accepting = static_cast<int>(e >> YY_MATCH_STATE_SHIFT & YY_MATCH_STATE_MASK);
            m.last = cp;
            if (e & YY_MATCH_FINAL) {
                break;
            }
        }
    }
    m.row = row;
    m.cp = cp;
    return at_end;
}

// The longest match of the program's automaton a in s[0..n), the end of s taken as the end of
// the input: its length, and its rule in *rule (0 when n is 0).
int yy_match_string(const yy_automaton& a, const char* s, size_t n, int* rule);

// Makes s an empty scanner on the tables a, in the state a conversion starts in: Greek mode,
// no quotation open. Throws std::bad_alloc.
void yy_init_scanner(yy_scanner& s, const yy_automaton& a);
void yy_free_scanner(yy_scanner& s);
// Back to the state a conversion starts in; the buffer is kept.
void yy_reset_scanner(yy_scanner& s);
// Scans the n bytes at in after what came before, handing to out the whole output blocks that
// the tokens ending within them fill; a token the next bytes may still lengthen waits for
// them, and the part of a block waits for yy_flush. Throws tessarix::error (the 2^30 cap of
// an unfinished token) and std::bad_alloc.
void yy_scan(yy_scanner& s, const char* in, size_t n, yy_sink out);
// The same for the next piece of input, which read(from, p, room) puts straight into the
// buffer: at most room bytes at p, their count returned (0 at the end of the input, which
// ends nothing here; negative for a failure, returned as it is, nothing scanned).
long yy_scan_read(yy_scanner& s, long (*read)(void* from, char* p, size_t room), void* from,
                  yy_sink out);
// The end of the input: the waiting bytes are scanned and written. The conversion state is
// left as the last token left it; yy_reset_scanner starts again.
void yy_scan_end(yy_scanner& s, yy_sink out);
// Hands what the output block holds to out.
void yy_flush(yy_scanner& s, yy_sink out);

#endif  // TESSARIX_SCANNER_H
