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
