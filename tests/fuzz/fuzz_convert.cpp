// libFuzzer target: each input converted whole, twice, through the engine's own stream reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>  // fopencookie too, a GNU extension
#include <cstdlib>
#include <string>

#include "convert.h"
#include "output.h"
#include "scanner.h"

// Appends what the stream writes to the std::string the cookie points at.
static ssize_t append_to_string(void* cookie, const char* p, size_t n) {
    static_cast<std::string*>(cookie)->append(p, n);
    return static_cast<ssize_t>(n);
}

// One conversion of the input as a run of its own: the conversion state goes back to its
// start and the engine rescans from the new stream, keeping the buffer it grew (as one long
// run would). An unbuffered output leaves the engine no room to write into, so every token
// goes the one-token way (its template or its rule's action); a buffered one lets most
// tokens take the step table.
static std::string convert(const uint8_t* data, size_t size, bool unbuffered) {
    std::string converted;
    FILE* out = fopencookie(&converted, "w", {nullptr, append_to_string, nullptr, nullptr});
    // fmemopen refuses an empty buffer; /dev/null reads as one.
    FILE* in = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r") : fopen("/dev/null", "r");
    if (out == nullptr || in == nullptr) {
        abort();
    }
    if (unbuffered) {
        setvbuf(out, nullptr, _IONBF, 0);
    }
    reset_conversion_state();
    yyout = out;
    yyrestart(in);
    yylex();
    fclose(in);
    fclose(out);
    return converted;
}

// The two paths must write the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string stepped = convert(data, size, false);
    std::string by_action = convert(data, size, true);
    if (stepped != by_action) {
        size_t at = 0;
        while (at < stepped.size() && at < by_action.size() && stepped[at] == by_action[at]) {
            at++;
        }
        fprintf(stderr, "outputs differ at byte %zu: %zu bytes buffered, %zu unbuffered\n", at,
                stepped.size(), by_action.size());
        abort();
    }
    return 0;
}
