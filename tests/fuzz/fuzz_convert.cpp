// libFuzzer target: one whole conversion per input, read by the engine from a stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "convert.h"
#include "output.h"
#include "scanner.h"

static FILE* discard;  // /dev/null, opened on the first input: the conversion is thrown away

// Each input is a run of its own: the conversion state goes back to its start and the engine
// rescans from the new stream, keeping the buffer it grew (as one long run would).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (discard == nullptr && (discard = fopen("/dev/null", "w")) == nullptr) {
        return 0;
    }
    // fmemopen refuses an empty buffer; /dev/null reads as one.
    FILE* in = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                        : fopen("/dev/null", "r");
    if (in == nullptr) {
        return 0;
    }
    reset_conversion_state();
    yyout = discard;
    yyrestart(in);
    yylex();
    fclose(in);
    return 0;
}
