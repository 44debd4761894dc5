// libFuzzer target: each input converted whole, three ways, through the engine's own reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // fopencookie too, a GNU extension
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert.h"
#include "output.h"
#include "scanner.h"
#include "support.h"

// Appends what the stream writes to the std::string the cookie points at.
static ssize_t append_to_string(void* cookie, const char* p, size_t n) {
    static_cast<std::string*>(cookie)->append(p, n);
    return static_cast<ssize_t>(n);
}

// The input handed out a few bytes per read, so that the buffer ends, and with them the
// stepping loop's stops and the refills, fall in other places than with whole reads.
struct short_reads {
    const uint8_t* p;  // next byte to hand out
    size_t left;       // bytes not yet handed out
    size_t turn;       // reads so far: the next read's size follows from it
};

static ssize_t read_short(void* cookie, char* buf, size_t n) {
    short_reads* r = static_cast<short_reads*>(cookie);
    size_t take = std::min({n, r->left, 1 + r->turn++ % 7});
    memcpy(buf, r->p, take);
    r->p += take;
    r->left -= take;
    return static_cast<ssize_t>(take);
}

enum convert_way { STEPPED, STEPPED_SHORT_READS, ACTIONS_ONLY };

// One conversion of the input as a run of its own: the conversion state goes back to its
// start and the engine rescans from the new stream, keeping the buffer it grew (as one long
// run would).
static std::string convert(const uint8_t* data, size_t size, convert_way way) {
    std::string converted;
    short_reads reader = {data, size, 0};
    FILE* out = fopencookie(&converted, "w", {nullptr, append_to_string, nullptr, nullptr});
    // fmemopen refuses an empty buffer; /dev/null reads as one.
    FILE* in = way == STEPPED_SHORT_READS
                   ? fopencookie(&reader, "r", {read_short, nullptr, nullptr, nullptr})
               : size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                          : fopen("/dev/null", "r");
    if (out == nullptr || in == nullptr) {
        abort();
    }
    if (way == STEPPED_SHORT_READS) {
        setvbuf(in, nullptr, _IONBF, 0);  // each of the engine's reads one read of the cookie
    }
    reset_conversion_state();
    yy_actions_only(way == ACTIONS_ONLY);
    yyout = out;
    yyrestart(in);
    yylex();
    fclose(in);
    fclose(out);
    return converted;
}

static void must_equal(const std::string& got, const std::string& want, const char* how) {
    size_t at = first_difference(got, want);
    if (at == std::string::npos) {
        return;
    }
    fprintf(stderr, "%s: output differs at byte %zu: %zu bytes, the actions wrote %zu\n", how,
            at, got.size(), want.size());
    abort();
}

// The stepping machines only stand in for the rules' actions: however the input arrives,
// the stepped conversion must write the bytes that the actions alone write.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string by_action = convert(data, size, ACTIONS_ONLY);
    must_equal(convert(data, size, STEPPED), by_action, "stepped");
    must_equal(convert(data, size, STEPPED_SHORT_READS), by_action, "stepped, short reads");
    return 0;
}
