// libFuzzer target: each input converted whole, three ways, by scanners of their own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scanner.h"
#include "support.h"

enum convert_way { STEPPED, STEPPED_SHORT_PIECES, ACTIONS_ONLY };

// One conversion of the input as a run of its own; with short pieces the input is fed a few
// bytes at a time, so that the buffer ends, and with them the stepping loop's stops and the
// waiting matches, fall in other places than with the input whole.
static std::string convert(const uint8_t* data, size_t size, convert_way way) {
    static yy_scanner s;  // its buffer kept from one input to the next, as one long run's is
    static bool made = false;
    if (!made) {
        yy_init_scanner(s, yy_program_automaton());
        made = true;
    }
    yy_reset_scanner(s);
    s.actions_only = way == ACTIONS_ONLY;
    std::string converted;
    const yy_sink out = string_sink(&converted);
    const char* p = reinterpret_cast<const char*>(data);
    for (size_t at = 0, turn = 0; at < size;) {
        size_t take = way == STEPPED_SHORT_PIECES ? std::min(size - at, 1 + turn++ % 7) : size;
        yy_scan(s, p + at, take, out);
        at += take;
    }
    yy_scan_end(s, out);
    yy_flush(s, out);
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
    must_equal(convert(data, size, STEPPED_SHORT_PIECES), by_action, "stepped, short pieces");
    return 0;
}
