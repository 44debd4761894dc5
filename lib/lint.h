// Beta Code checks: the places where tessarix's output is probably not what the typist meant.
#ifndef TESSARIX_LINT_H
#define TESSARIX_LINT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct lint_finding {
    int line;             // from 1
    int column;           // from 1, counted in bytes
    const char* check;    // the check's name, e.g. "stray-mark"
    std::string message;  // what is wrong and what was probably meant
    std::string text;     // the bytes of the token concerned
};

// What a check proposes for a finding that has one meaning: the bytes at off..off + len of
// the input written as meant (lib/fix.cpp makes the rewrites).
enum lint_fix_kind : unsigned char {
    LINT_FIX_NONE,        // the finding has no single meaning, or no rewrite is sure
    LINT_FIX_REPLACE,     // by `text`: a capital's marks before its letter, a parenthesis in a
                          // span, a last sigma that is final
    LINT_FIX_APOSTROPHE,  // the letter `text` and its apostrophe at the end of a word: an
                          // elision, or the letter with breve
};

struct lint_fix {
    lint_fix_kind kind;
    size_t off;             // the first byte rewritten
    size_t len;             // the bytes rewritten, from off
    std::string_view text;  // see lint_fix_kind
};

// A finding as lint_stream hands it on: the views hold until the call they are passed to returns.
struct lint_finding_view {
    int line;
    int column;
    const char* check;  // one of lint_checks
    std::string_view message;
    std::string_view text;
    size_t offset;  // of the first byte concerned, where line and column are
    lint_fix fix;   // its rewrite, if it has one
};

// Where lint_stream puts its findings, one call each, in input order.
class lint_output {
public:
    virtual void finding(const lint_finding_view& f) = 0;

protected:
    ~lint_output() = default;
};

// The names of the checks, in the order the manual lists them; null after the last.
extern const char* const lint_checks[];

// Checks the n bytes at in as one whole input, as tessarix would read it; appends the
// findings in input order. Each call reads with a scanner of its own (the thread's, kept for
// its next call), so calls in several threads, and during conversions, go on at once.
void lint_block(const char* in, size_t n, std::vector<lint_finding>* out);

// The same findings handed on as they are found: a finding is held back only while one that
// comes before it in the input may still be found (the opening mark of a quotation that is
// still open), so the memory used does not grow with the number of findings.
void lint_stream(const char* in, size_t n, lint_output* out);

// The same findings, every token of the input read through its action: slower, the reference
// for lint_block's own reading (its quick lines, and its tokens matched without their actions).
void lint_block_every_token(const char* in, size_t n, std::vector<lint_finding>* out);


#endif  // TESSARIX_LINT_H
