// The C++ interface of the converter: the one-shot to_unicode and the converter fed in pieces,
// each conversion on a scanner of its own.
#include <cstdint>
#include <memory>

#include "large_pages.h"
#include "scanner.h"
#include "tessarix/tessarix.hpp"

namespace tessarix {

const char* version() noexcept { return TESSARIX_VERSION; }

struct converter::state {
    unicode_options options;
    yy_scanner scanner;
    state() { yy_init_scanner(scanner, yy_program_automaton()); }
    ~state() { yy_free_scanner(scanner); }
    state(const state&) = delete;
    state& operator=(const state&) = delete;
};

// Runs scan, then hands what the output block holds to out: what was converted before a
// throw reaches out too.
template <class Scan>
static void then_flush(yy_scanner& s, yy_sink out, Scan scan) {
    try {
        scan();
    } catch (...) {
        yy_flush(s, out);
        throw;
    }
    yy_flush(s, out);
}

// The end of the input, its output handed to out; the scanner starts again. With word_end
// the end ends a word, as a line end would: the line feed is a token of its own and writes
// itself, as the last byte of the output, which the caller drops.
static void finish_scan(yy_scanner& s, bool word_end, yy_sink out) {
    then_flush(s, out, [&] {
        if (word_end) {
            yy_scan(s, "\n", 1, out);
        }
        yy_scan_end(s, out);
    });
    yy_reset_scanner(s);
}

static void finish_into(yy_scanner& s, bool word_end, std::string& out) {
    finish_scan(s, word_end, string_sink(&out));
    if (word_end) {
        out.pop_back();
    }
}

// note [one-shot conversions]
// A scanner holds about 90 KiB (its output block, the input buffer, the second stretch's
// area), more than a short text is worth allocating for, so a thread keeps the one its last
// to_unicode used. A handler that converts again while the kept one is busy gets its own.
std::string to_unicode(std::string_view betacode, unicode_options options) {
    thread_local std::unique_ptr<converter::state> kept;
    thread_local bool kept_busy = false;
    std::unique_ptr<converter::state> own;
    converter::state* st;
    if (!kept_busy) {
        if (kept == nullptr) {
            kept.reset(new converter::state);
        }
        st = kept.get();
    } else {
        own.reset(new converter::state);
        st = own.get();
    }
    struct busy_while_here {
        bool& busy;
        bool was;
        ~busy_while_here() { busy = was; }
    } busy{kept_busy, kept_busy};
    kept_busy = true;
    yy_scanner& s = st->scanner;
    yy_reset_scanner(s);  // after a throw in the last call, it may stand anywhere
    s.w.out.illegal = &options.on_illegal_code_point;
    std::string out;
    if (betacode.size() > OUT_BLOCK) {
        out.reserve(betacode.size() + betacode.size() * 3 / 5);  // Greek grows by about half
        ask_for_large_pages(out.data(), out.capacity());         // note [large output]
    }
    yy_sink sink = string_sink(&out);
    then_flush(s, sink, [&] { yy_scan(s, betacode.data(), betacode.size(), sink); });
    finish_into(s, options.word_end, out);
    return out;
}

converter::converter(unicode_options options) : state_(new state) {
    state_->options = std::move(options);
    state_->scanner.w.out.illegal = &state_->options.on_illegal_code_point;
}
converter::~converter() = default;
converter::converter(converter&&) noexcept = default;
converter& converter::operator=(converter&&) noexcept = default;

void converter::write(std::string_view in, std::string& out) {
    yy_scanner& s = state_->scanner;
    yy_sink sink = string_sink(&out);
    then_flush(s, sink, [&] { yy_scan(s, in.data(), in.size(), sink); });
}

void converter::finish(std::string& out) {
    finish_into(state_->scanner, state_->options.word_end, out);
}

// The caller's function as a sink; with hold_last, the last byte handed over is held back,
// so that the finish of a word end can drop it.
struct function_sink {
    const output_function& out;
    bool hold_last;     // keep the last byte handed over back
    bool held = false;  // a byte is held
    char last = 0;      // that byte
};

static void hand_to_function(void* to, const char* p, size_t n) {
    function_sink& f = *static_cast<function_sink*>(to);
    if (n == 0) {
        return;
    }
    if (!f.hold_last) {
        f.out(std::string_view(p, n));
        return;
    }
    if (f.held) {
        f.out(std::string_view(&f.last, 1));
    }
    if (n > 1) {
        f.out(std::string_view(p, n - 1));
    }
    f.last = p[n - 1];
    f.held = true;
}

static yy_sink sink_of(function_sink& f) { return {hand_to_function, &f}; }

void converter::write(std::string_view in, const output_function& out) {
    function_sink f = {out, false};
    yy_scan(state_->scanner, in.data(), in.size(), sink_of(f));
}

void converter::finish(const output_function& out) {
    function_sink f = {out, state_->options.word_end};
    finish_scan(state_->scanner, state_->options.word_end, sink_of(f));
}

void converter::flush(const output_function& out) {
    function_sink f = {out, false};
    yy_flush(state_->scanner, sink_of(f));
}

static long read_by_function(void* from, char* p, size_t room) {
    return (*static_cast<const std::function<long(char*, std::size_t)>*>(from))(p, room);
}

long converter::read_from(const std::function<long(char* p, std::size_t room)>& read,
                          const output_function& out) {
    function_sink f = {out, false};
    using reader = std::function<long(char*, std::size_t)>;
    return yy_scan_read(state_->scanner, read_by_function, const_cast<reader*>(&read), sink_of(f));
}

}  // namespace tessarix
