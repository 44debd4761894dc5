// Shared test support: capturing what the core writes, repeated text, the first difference.
#include "support.h"

#include <cstdio>

#include "convert.h"
#include "output.h"
#include "scanner.h"

yy_writer test_writer;

captured capture(const std::function<void(yy_writer&)>& call) {
    captured c;
    illegal_handler note = [&c](uint32_t cp) {
        char line[80];
        snprintf(line, sizeof line, "print_utf8() called with illegal Unicode code point U+%06X\n",
                 cp);
        c.err += line;
    };
    test_writer.out.illegal = &note;
    out_start(test_writer.out, string_sink(&c.out));
    call(test_writer);
    out_flush(test_writer.out);
    test_writer.out.illegal = nullptr;
    return c;
}

std::string convert_here(const std::string& input, const yy_automaton& a, bool actions_only,
                         split_counts* splits) {
    static yy_scanner s;  // about 90 KiB: not on the stack
    yy_init_scanner(s, a);
    s.actions_only = actions_only;
    std::string out;
    yy_scan(s, input.data(), input.size(), string_sink(&out));
    yy_scan_end(s, string_sink(&out));
    yy_flush(s, string_sink(&out));
    if (splits != nullptr) {
        *splits = {s.splits_taken, s.splits_dropped};
    }
    yy_free_scanner(s);
    return out;
}

std::string repeat(const std::string& s, size_t times) {
    std::string r;
    r.reserve(s.size() * times);
    for (size_t i = 0; i < times; i++) {
        r += s;
    }
    return r;
}

size_t first_difference(std::string_view a, std::string_view b) {
    if (a == b) {
        return std::string_view::npos;
    }
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        at++;
    }
    return at;
}
