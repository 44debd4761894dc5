// libtessarix for C++: Beta Code to Unicode (UTF-8) and back, and the checks of Beta Code.
//
// Every call is reentrant: a conversion keeps all of its state in its own object (a
// converter, an encoder) or on the stack of the call, and the tables are read-only and
// shared, so any number of conversions may run at once in different threads. The library
// never prints and never ends the process: a fatal condition is thrown to the caller.
//
// Build with `pkg-config --cflags --libs tessarix`, or in CMake with
// `find_package(tessarix CONFIG)` and the target `tessarix::tessarix`.
#ifndef TESSARIX_TESSARIX_HPP
#define TESSARIX_TESSARIX_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessarix {

// The version as `tessarix --version` prints it: "2.3".
const char* version() noexcept;

// The codes of error::code(), the same numbers as the C interface's TESSARIX_ERROR_*.
enum error_code : int {
    ERROR_SPAN = 1,    // a verbatim span (or the look-ahead of an unclosed "{") of 2^30 bytes
    ERROR_MEMORY = 2,  // the C interface's code for std::bad_alloc
    ERROR_UTF8 = 3,    // to_betacode: the input is not UTF-8
    ERROR_OPTION = 4,  // fix: an option out of its range, such as an elision mark that is no
                       // Unicode character
};

// A conversion that cannot go on. Out of memory is std::bad_alloc instead. After either,
// the converter or encoder that threw may only be destroyed; every other one is untouched.
class error : public std::runtime_error {
public:
    error(int code, const std::string& what, std::size_t offset = 0);
    int code() const noexcept { return code_; }
    // ERROR_UTF8: the offset of the first byte that is not UTF-8, counted from the start
    // of the whole input (all the pieces written to an encoder so far); else 0.
    std::size_t offset() const noexcept { return offset_; }

private:
    int code_;
    std::size_t offset_;
};

struct unicode_options {
    // The end of the input ends a word, as a line end after it would: a last "s" is the final
    // sigma. false gives exactly the bytes `tessarix` writes for the input.
    bool word_end = true;
    // Called with the value of each "\u" escape past U+10FFFF, which writes nothing; the
    // program prints "print_utf8() called with illegal Unicode code point U+110000". Empty:
    // such escapes vanish silently. When it is called, all that was converted before the
    // escape has been appended to the output string of the call in progress.
    std::function<void(std::uint32_t)> on_illegal_code_point;
};

struct betacode_options {
    bool upper = false;  // the upper-case style of Beta Code: *)/ANDRA for *)/andra
    bool check = false;  // encode the careful way, each block converted back and compared
};

// A place where the Beta Code will probably not convert as its typist meant, as
// tessarix-lint reports it.
struct finding {
    int line;             // from 1
    int column;           // from 1, counted in bytes
    std::string check;    // the check's name, such as "stray-mark"
    std::string message;  // what is wrong, and what was probably meant
    std::string text;     // the bytes concerned, as typed
};

// A finding as lint() hands it to a callback: the views hold until the callback returns.
struct finding_view {
    int line;
    int column;
    std::string_view check;
    std::string_view message;
    std::string_view text;
};

// The UTF-8 that tessarix writes for the Beta Code in `betacode`.
std::string to_unicode(std::string_view betacode, unicode_options options = {});

// Beta Code that tessarix converts back to the NFC form of `utf8`, as tessarix-encode writes
// it. Throws error (ERROR_UTF8) for bytes that are not UTF-8: overlong forms, surrogates
// and code points past U+10FFFF included.
std::string to_betacode(std::string_view utf8, betacode_options options = {});

// tessarix-lint's findings on `betacode`, read as one whole input, in input order.
std::vector<finding> lint(std::string_view betacode);
// The same findings handed to `each` one by one, as they are found.
void lint(std::string_view betacode, const std::function<void(const finding_view&)>& each);

// The conventions Beta Code is typed in, which fix() reads and rewrites into tessarix's own.
enum class dialect {
    tessarix,  // tessarix's own: nothing to rewrite before the checks
    perseus,   // "_" and "^" after a, i or u are the macron and the breve: "a_" is "a&"
    tlg,       // the TLG Beta Code Manual's numbered codes: "#2" is stigma, "[1" "(", "@1" a
               // page end, each written as its characters in a verbatim span, or removed
};

// What fix() makes of an apostrophe after a, i or u at the end of a word ("di'"), which
// tessarix writes as the letter with breve.
enum class apostrophe {
    elision,  // the elision mark, after the letter: "di{\u02BC}"
    breve,    // the letter and the combining breve: "di{\u0306}"
};

struct fix_options {
    tessarix::dialect dialect = tessarix::dialect::tessarix;  // the convention of the input
    bool keep_format = false;  // tlg: formatting codes kept as text in spans, not removed
    tessarix::apostrophe apostrophe = tessarix::apostrophe::elision;
    std::uint32_t elision = 0x02BC;  // the elision mark, written in a span as {\uXXXX}
};

// One rewrite of fix(): the bytes in_at to in_at + in_len of the input became the bytes out_at
// to out_at + out_len of the text (none for a code removed); every byte outside the rewrites
// is copied as it stands.
struct rewrite {
    std::size_t in_at;
    std::size_t in_len;
    std::size_t out_at;
    std::size_t out_len;
    // What was rewritten, a name of static storage: what the dialect read ("macron", "breve",
    // "character", "format-removed", "format-kept", "separator"), or the check whose finding
    // it fixes ("mark-after-capital", "ambiguous-apostrophe", "stray-mark",
    // "final-sigma-at-end").
    std::string_view kind;
};

struct fix_result {
    std::string text;                // the input, every finding that has one meaning rewritten
    std::vector<finding> remaining;  // the findings that could not be fixed, where the input
                                     // has them, in input order
    std::vector<rewrite> rewrites;   // in input order
};

// The Beta Code that tessarix converts to what was meant, as tessarix-lint --fix writes it:
// `betacode` read in the dialect and rewritten into tessarix's Beta Code, and every finding of
// lint() on that which has one meaning rewritten as meant: the marks of a capital typed after
// its letter moved before it ("*w)=|" is "*)=w|"), an apostrophe at the end of a word as
// options.apostrophe says (a breve the dialect wrote stays one), a parenthesis typed as text
// where no letter precedes it ("{(}"), a last "s" of the input made final ("s2"). lint() on
// the text finds none of those, and tessarix writes the same bytes as before at every place
// that was not rewritten. Throws error (ERROR_OPTION) for an option out of its range.
fix_result fix(std::string_view betacode, const fix_options& options = {});

// Where a converter may hand its output, block by block, instead of appending it to a string;
// the view holds until the call returns.
using output_function = std::function<void(std::string_view)>;

// A conversion fed in pieces: the bytes appended to `out` by all the writes and the finish
// are exactly those of to_unicode on the pieces joined, wherever the input was cut. After
// finish() the converter starts again, as a new one, on the next write.
class converter {
public:
    explicit converter(unicode_options options = {});
    ~converter();
    converter(converter&&) noexcept;
    converter& operator=(converter&&) noexcept;
    converter(const converter&) = delete;
    converter& operator=(const converter&) = delete;

    // Appends to `out` what the input so far converts to, up to the last token that `in`
    // completes; a token, span or final sigma that the next piece decides waits for it.
    void write(std::string_view in, std::string& out);
    // The end of the input: appends what the waiting bytes convert to.
    void finish(std::string& out);

    // The same, the output handed to `out` in whole blocks of 64 KiB as they fill, the rest
    // at the finish or at flush(), instead of appended to a string. After a throw, flush()
    // still hands over what was converted before it.
    void write(std::string_view in, const output_function& out);
    void finish(const output_function& out);
    void flush(const output_function& out);

    // Reads the next piece straight into the converter's own buffer, a copy less than write:
    // read(p, room) puts at most room bytes at p and returns their count, 0 at the end of the
    // input (finish() is still to be called), or a negative value for a failure. The bytes
    // read are converted as write() converts them; returns what read returned.
    long read_from(const std::function<long(char* p, std::size_t room)>& read,
                   const output_function& out);

    struct state;

private:
    std::unique_ptr<state> state_;
};

// An encoding fed in pieces, as tessarix-encode reads its input: the Beta Code appended by
// all the writes and the finish is that of to_betacode on the pieces joined. Memory stays
// flat whatever the length of the input. After finish() it starts again.
class encoder {
public:
    explicit encoder(betacode_options options = {});
    ~encoder();
    encoder(encoder&&) noexcept;
    encoder& operator=(encoder&&) noexcept;
    encoder(const encoder&) = delete;
    encoder& operator=(const encoder&) = delete;

    void write(std::string_view utf8, std::string& out);
    void finish(std::string& out);

    struct state;

private:
    std::unique_ptr<state> state_;
};

}  // namespace tessarix

#endif  // TESSARIX_TESSARIX_HPP
