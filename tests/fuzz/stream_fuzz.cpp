// libFuzzer target: the library's converter fed in pieces writes the bytes of the whole text,
// by every way in and out of it, and the one-shot conversion writes what the program writes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter.h"
#include "scanner.h"
#include "tessarix.h"
#include "tessarix/tessarix.hpp"

// The input: the text first, then, read from the end, `how` and the places where the text is
// cut into pieces (each a 16-bit number taken modulo the text's length plus one). Bit 0 of how
// flushes the output function's converter between pieces. Bits 3 to 5 all set (one input in
// eight) repeat the text to LONG_TEXT bytes, so that the output passes the end of the
// converter's output block of 64 KiB, and leave out the ways that write to it as the others
// do. Bits 1 and 2 both set add the check of the cap, which scans three times the cap's
// length; bits 6 and 7 tell where the span of that check ends.
constexpr size_t MAX_CUTS = 24;
constexpr uint8_t FLUSH_BETWEEN = 1;
constexpr uint8_t CAPPED = 6;
constexpr uint8_t LONG = 0x38;
constexpr int CAP_SHIFT = 6;
constexpr size_t LONG_TEXT = (1 << 16) + 4096;

// A span of about the cap's length, which the check of the cap puts into the text: its
// length is CAP_SPAN plus up to 24, so that it ends on either side of the cap.
constexpr size_t CAP_SPAN = YY_BUF_SIZE - 12;
constexpr size_t CAP_STEP = 8;

[[noreturn]] static void fail(const char* what) {
    fprintf(stderr, "stream_fuzz: %s\n", what);
    abort();
}

static void must(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

using pieces = std::vector<std::string_view>;

// The text cut at the given places, in order; places that repeat give empty pieces.
static pieces cut(std::string_view text, std::vector<size_t> at) {
    std::sort(at.begin(), at.end());
    pieces p;
    size_t from = 0;
    for (size_t to : at) {
        p.push_back(text.substr(from, to - from));
        from = to;
    }
    p.push_back(text.substr(from));
    return p;
}

// What a conversion wrote, and for each escape past U+10FFFF its value and the length of the
// output when the handler was called, by which all that came before it has been written.
struct converted {
    std::string out;
    std::vector<std::pair<uint32_t, size_t>> illegal;
};

static tessarix::unicode_options options_for(bool word_end, converted* c) {
    tessarix::unicode_options o;
    o.word_end = word_end;
    o.on_illegal_code_point = [c](uint32_t cp) {
        c->illegal.emplace_back(cp, c->out.size());
        // a conversion of its own while this one waits
        must(tessarix::to_unicode("a)") == "\xE1\xBC\x80", "to_unicode in a handler differs");
    };
    return o;
}

// Each piece written to a string, the converter moved to another object halfway; after the
// finish, the text again in one piece, which must give the same bytes.
static converted by_strings(std::string_view text, const pieces& p, bool word_end) {
    converted c;
    tessarix::converter conv(options_for(word_end, &c));
    for (size_t i = 0; i < p.size(); ++i) {
        if (i == p.size() / 2) {
            tessarix::converter moved(std::move(conv));
            conv = std::move(moved);
        }
        conv.write(p[i], c.out);
    }
    conv.finish(c.out);
    const auto seen = c.illegal;
    std::string again;
    conv.write(text, again);  // after a finish it starts again, as a new one
    conv.finish(again);
    must(again == c.out, "a converter after its finish differs from a new one");
    c.illegal = seen;
    return c;
}

// Each piece written to an output function, with flush() between pieces when asked.
static converted by_functions(const pieces& p, bool word_end, bool flush_between) {
    converted c;
    tessarix::converter conv(options_for(word_end, &c));
    const tessarix::output_function out = [&c](std::string_view bytes) { c.out.append(bytes); };
    for (std::string_view piece : p) {
        conv.write(piece, out);
        if (flush_between) {
            conv.flush(out);
        }
    }
    conv.finish(out);
    conv.flush(out);  // nothing is left after the finish
    return c;
}

// The pieces read straight into the converter, each in as many reads as its room allows.
static converted by_reads(const pieces& p, bool word_end) {
    converted c;
    tessarix::converter conv(options_for(word_end, &c));
    const tessarix::output_function out = [&c](std::string_view bytes) { c.out.append(bytes); };
    size_t next = 0;
    std::string_view rest;
    const auto read = [&](char* to, size_t room) -> long {
        while (rest.empty() && next < p.size()) {
            rest = p[next++];
        }
        size_t n = std::min(room, rest.size());
        std::copy_n(rest.data(), n, to);
        rest.remove_prefix(n);
        return static_cast<long>(n);
    };
    for (;;) {
        long got = conv.read_from(read, out);
        must(got >= 0, "read_from failed with no failed read");
        if (got == 0) {
            break;
        }
    }
    conv.finish(out);
    return c;
}

static void record_illegal(uint32_t cp, void* data) {
    static_cast<converted*>(data)->illegal.emplace_back(cp, 0);
}

// The C interface: the pieces through one converter, its outputs joined.
static converted by_c(const pieces& p, bool word_end) {
    converted c;
    tessarix_converter* conv = tessarix_converter_new(word_end);
    must(conv != nullptr, "tessarix_converter_new failed");
    tessarix_converter_on_illegal_code_point(conv, record_illegal, &c);
    for (size_t i = 0; i <= p.size(); ++i) {
        char* out = nullptr;
        size_t len = 0;
        int code = i < p.size()
                       ? tessarix_converter_write(conv, p[i].data(), p[i].size(), &out, &len)
                       : tessarix_converter_finish(conv, &out, &len);
        must(code == TESSARIX_OK && out != nullptr && out[len] == '\0', "a C call failed");
        c.out.append(out, len);
        tessarix_free(out);
    }
    tessarix_converter_free(conv);
    return c;
}

// What the program writes for the text on its standard input: its filter on streams in memory.
static std::string by_program(std::string_view text) {
    FILE* in = text.empty() ? fopen("/dev/null", "r")
                            : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    char* written = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&written, &len);
    must(in != nullptr && out != nullptr, "no streams in memory");
    int write_error = 0;
    must(filter_stream(in, out, false, &write_error) == EXIT_CONVERTED && write_error == 0,
         "the program's filter failed");
    fclose(in);
    fclose(out);
    std::string s(written, len);
    free(written);
    return s;
}

// The escapes' values alone, for ways whose output cannot be seen while it is written.
static std::vector<uint32_t> values(const converted& c) {
    std::vector<uint32_t> v;
    for (const auto& e : c.illegal) {
        v.push_back(e.first);
    }
    return v;
}

static void check_ways(std::string_view text, const pieces& p, bool word_end, uint8_t how) {
    converted whole;
    whole.out = tessarix::to_unicode(text, options_for(word_end, &whole));
    const std::vector<uint32_t> escapes = values(whole);
    converted functions = by_functions(p, word_end, (how & FLUSH_BETWEEN) != 0);
    must(functions.out == whole.out, "pieces written to a function differ from to_unicode");
    must(values(functions) == escapes, "the escapes past U+10FFFF differ");
    converted reads = by_reads(p, word_end);
    must(reads.out == whole.out, "pieces read straight in differ from to_unicode");
    must(reads.illegal == functions.illegal, "the output before an escape differs, read in");
    if ((how & LONG) == LONG) {
        return;
    }
    converted strings = by_strings(text, p, word_end);
    must(strings.out == whole.out, "pieces written to a string differ from to_unicode");
    must(strings.illegal == functions.illegal, "the output before an escape differs");
    converted by_c_interface = by_c(p, word_end);
    must(by_c_interface.out == whole.out, "the C converter differs from to_unicode");
    must(values(by_c_interface) == escapes, "the C handler saw other escapes");
    char* one_shot = nullptr;
    size_t len = 0;
    must(tessarix_to_unicode(text.data(), text.size(), word_end, &one_shot, &len) == TESSARIX_OK,
         "tessarix_to_unicode failed");
    must(std::string_view(one_shot, len) == whole.out, "tessarix_to_unicode differs");
    tessarix_free(one_shot);
    if (!word_end) {
        must(by_program(text) == whole.out, "the program writes other bytes than to_unicode");
    }
}

// A scanner with the cap lowered to its first buffer, as the library's tests lower it: the
// text whole or in pieces fails at the same token, having written the same bytes before it.
struct capped_run {
    std::string out;
    bool failed;
};

static capped_run convert_capped(const pieces& p) {
    static yy_scanner s;
    static bool made = false;
    if (!made) {
        yy_init_scanner(s, yy_program_automaton());
        made = true;
    }
    yy_reset_scanner(s);
    s.buf_cap = YY_BUF_SIZE;
    capped_run r = {{}, false};
    const yy_sink sink = string_sink(&r.out);
    try {
        for (std::string_view piece : p) {
            yy_scan(s, piece.data(), piece.size(), sink);
        }
        yy_scan_end(s, sink);
    } catch (const tessarix::error& e) {
        must(e.code() == tessarix::ERROR_SPAN, "the cap threw another error");
        r.failed = true;
    }
    yy_flush(s, sink);
    return r;
}

// The text with a span of about the cap's length opened at the first cut, cut at the same
// places and a few inside the span.
static void check_cap(std::string_view text, std::vector<size_t> at, uint8_t how) {
    size_t open = at.empty() ? 0 : at[0];
    std::string span = "{" + std::string(CAP_SPAN + CAP_STEP * (how >> CAP_SHIFT), 'x');
    std::string capped = std::string(text.substr(0, open)) + span + std::string(text.substr(open));
    for (size_t& place : at) {
        place += place > open ? span.size() : 0;
    }
    for (size_t k = 1; k < 4; ++k) {
        at.push_back(open + k * span.size() / 4);
    }
    capped_run whole = convert_capped({capped});
    capped_run fed = convert_capped(cut(capped, at));
    must(fed.failed == whole.failed, "the cap fails in pieces where the whole does not");
    must(fed.out == whole.out, "the cap leaves other bytes written in pieces");
    if (!whole.failed) {
        tessarix::unicode_options o;
        o.word_end = false;
        must(whole.out == tessarix::to_unicode(capped, o), "a capped scanner writes other bytes");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    std::vector<uint16_t> cuts(in.ConsumeIntegralInRange<size_t>(0, MAX_CUTS));
    for (uint16_t& c : cuts) {
        c = in.ConsumeIntegral<uint16_t>();
    }
    std::string text = in.ConsumeRemainingBytesAsString();
    if ((how & LONG) == LONG && !text.empty()) {
        text.reserve(LONG_TEXT + text.size());
        for (size_t n = text.size(); text.size() < LONG_TEXT;) {
            text.append(text, 0, n);
        }
    }
    std::vector<size_t> at;
    for (uint16_t c : cuts) {
        at.push_back(c % (text.size() + 1));
    }
    const pieces p = cut(text, at);
    for (bool word_end : {false, true}) {
        check_ways(text, p, word_end, how);
    }
    if ((how & CAPPED) == CAPPED) {
        check_cap(text, at, how);
    }
    return 0;
}
