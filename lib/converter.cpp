// The C++ interface of the converter: the one-shot to_unicode and the converter fed in pieces,
// each conversion on a scanner of its own.
#include <memory>

#include "scanner.h"
#include "tessarix/tessarix.hpp"

namespace tessarix {

const char* version() noexcept { return TESSARIX_VERSION; }

error::error(int code, const std::string& what, std::size_t offset)
    : std::runtime_error(what), code_(code), offset_(offset) {}

// note [one-shot conversions]
// A scanner holds about 90 KiB (its output block, the input buffer, the second stretch's
// area), more than a short text is worth allocating for, so a thread keeps the one its last
// to_unicode used. A handler that converts again while the kept one is busy gets its own.
struct converter::state {
    unicode_options options;
    yy_scanner scanner;
    state() { yy_init_scanner(scanner, yy_program_automaton()); }
    ~state() { yy_free_scanner(scanner); }
    state(const state&) = delete;
    state& operator=(const state&) = delete;
};

// The end of the input, appended to out: with word_end it ends a word, as a line end would.
static void finish_scan(yy_scanner& s, bool word_end, std::string& out) {
    if (word_end) {
        yy_scan(s, "\n", 1, out);  // a line feed is a token of its own and writes itself
    }
    yy_scan_end(s, out);
    yy_reset_scanner(s);
    if (word_end) {
        out.pop_back();
    }
}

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
        out.reserve(betacode.size() + betacode.size() / 2);  // Greek text grows by about half
    }
    yy_scan(s, betacode.data(), betacode.size(), out);
    finish_scan(s, options.word_end, out);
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
    yy_scan(state_->scanner, in.data(), in.size(), out);
}

void converter::finish(std::string& out) { finish_scan(state_->scanner, state_->options.word_end, out); }

}  // namespace tessarix
