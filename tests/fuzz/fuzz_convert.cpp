// libFuzzer target: each input converted whole, three ways, through the engine's own reads.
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
// goes the one-token way (its rule's action); a buffered one lets most
// tokens take the stepping machine.
static std::string convert(const uint8_t* data, size_t size, bool unbuffered, bool actions) {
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
    yy_actions_only(actions);
    yyout = out;
    yyrestart(in);
    yylex();
    fclose(in);
    fclose(out);
    return converted;
}

static void must_equal(const std::string& got, const std::string& want, const char* how) {
    if (got == want) {
        return;
    }
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) {
        at++;
    }
    fprintf(stderr, "%s: output differs at byte %zu: %zu bytes, the actions wrote %zu\n", how,
            at, got.size(), want.size());
    abort();
}

// The stepping machines only stand in for the rules' actions: the three
// paths must write the bytes that the actions alone write.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string by_action = convert(data, size, false, true);
    must_equal(convert(data, size, false, false), by_action, "stepped");
    must_equal(convert(data, size, true, false), by_action, "one token at a time");
    return 0;
}
