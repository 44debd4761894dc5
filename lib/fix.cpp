// tessarix-lint --fix and tessarix::fix: the text read in a dialect, and the findings of the
// checks on it that have one meaning rewritten as the checks say they were meant.
#include "fix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "output.h"
#include "tessarix/tessarix.hpp"

// note [what a fix rewrites]
// The text is read once by the dialect's rewriter, when there is one, and once by the checks,
// on the rewriter's output; each finding comes with the rewrite its check proposes when it
// has one meaning (lint_fix), and nothing here reads the text again. A rewrite takes whole
// tokens and writes tokens that the scanner reads alone, as the checks made sure, so that
// every token outside the rewrites is read as before, in the same mode and quotation, and
// writes the same bytes. A finding at a byte that an earlier rewrite took is fixed with it
// (the iota subscript of "*w)=|", which goes with the capital's marks); a rewrite that would
// take a byte of a finding already handed on as left is not made. An apostrophe that the
// dialect wrote as the breve stays the breve, whatever is chosen for the others; a breve is
// written as its letter and the combining breve in a span, which no check takes for an
// elision.

namespace {

constexpr char SPAN_OPEN = '{';
constexpr char SPAN_CLOSE = '}';
// The breve after its letter, in a span: the letter is kept as typed, so that the token before
// it reads as before (an "s" before "{" would be final), and the letter with breve is the
// canonical equivalent of the one tessarix wrote for it.
constexpr codept COMBINING_BREVE = 0x0306;

// The index of a finding's check in lint_checks: the name is one of its pointers.
int check_index(const char* check) {
    int i = 0;
    while (lint_checks[i] != nullptr && lint_checks[i] != check) {
        ++i;
    }
    return i;
}

// An escape of a span, with at least four digits, as the checks' messages write it.
void add_escape(std::string* s, codept cp) {
    char escape[12];
    snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
    *s += escape;
}

// Where the places of the text read are in the input: through the dialect's rewrites, with
// the input's lines counted up to the place asked for last. Places are asked in input order.
struct placer {
    const char* in;
    const std::vector<dialect_rewrite>* rewrites;  // null: the text read is the input
    size_t k = 0;           // the rewrites before this end before the place asked for last
    size_t counted = 0;     // the line feeds of the input before this are counted
    int line = 1;           // the line of `counted`
    size_t line_start = 0;  // its first byte

    // A byte that a rewrite wrote is at the start of the bytes it rewrote.
    size_t input_offset(size_t at) {
        const std::vector<dialect_rewrite>& rw = *rewrites;
        while (k < rw.size() && rw[k].out_at + rw[k].out_len <= at) {
            ++k;
        }
        if (k < rw.size() && rw[k].out_at <= at) {
            return rw[k].in_at;
        }
        if (k == 0) {
            return at;
        }
        const dialect_rewrite& before = rw[k - 1];
        return before.in_at + before.in_len + (at - before.out_at - before.out_len);
    }

    // The finding f of the text read, at its place in the input.
    lint_finding_view placed(const lint_finding_view& f) {
        if (rewrites == nullptr) {
            return f;
        }
        size_t off = input_offset(f.offset);
        while (const void* nl = memchr(in + counted, '\n', off - counted)) {
            counted = static_cast<size_t>(static_cast<const char*>(nl) - in) + 1;
            line_start = counted;
            ++line;
        }
        counted = off;
        return {line, static_cast<int>(off - line_start + 1), f.check, f.message, f.text, off, {}};
    }
};

// Sorts each finding of the checks as it comes: fixed, by a rewrite made now or the one
// before, or left, handed on at its place in the input. The findings come in input order, and
// so the text read is copied to the output as they come, each rewrite made as it is found.
// When it is not fixing, it only hands them on, but for the breves of the dialect.
class fix_pass final : public lint_output {
   public:
    fix_pass(const fix_settings& s, const std::vector<dialect_rewrite>* rewrites, placer* where,
             lint_output* left)
        : s_(s), rewrites_(rewrites), where_(where), left_(left) {}

    // Fixes as they come: the text read is `read`, its copy goes to *out, the fixes made to
    // *fixes when it is not null.
    void fix_into(std::string_view read, std::string* out, std::vector<fix_rewrite>* fixes) {
        read_ = read;
        out_ = out;
        fixes_ = fixes;
        out->reserve(out->size() + read.size());
    }

    // The end of the text read: the rest of it.
    void finish() {
        if (out_ != nullptr) {
            out_->append(read_.substr(edited_to_));
        }
    }

    void finding(const lint_finding_view& f) override {
        if (s_.left_out >> check_index(f.check) & 1) {
            return;
        }
        bool dialect_breve = f.fix.kind == LINT_FIX_APOSTROPHE && breve_written(f.fix.off);
        if (out_ == nullptr) {
            if (!dialect_breve) {
                hand_on(f);
            }
            return;
        }
        if (f.offset < edited_to_) {
            return;  // taken by the rewrite before
        }
        if (f.fix.kind == LINT_FIX_NONE || f.fix.off < edited_to_ ||
            (any_left_ && f.fix.off <= last_left_)) {
            hand_on(f);
            return;
        }
        out_->append(read_.substr(edited_to_, f.fix.off - edited_to_));
        size_t at = out_->size();
        *out_ += f.fix.text;
        if (f.fix.kind == LINT_FIX_APOSTROPHE) {
            *out_ += SPAN_OPEN;
            add_escape(out_, s_.breve || dialect_breve ? COMBINING_BREVE : s_.elision);
            *out_ += SPAN_CLOSE;
        }
        if (fixes_ != nullptr) {
            fixes_->push_back({f.fix.off, f.fix.len, at, out_->size() - at, f.check});
        }
        edited_to_ = f.fix.off + f.fix.len;
    }

   private:
    // Whether the apostrophe after the letter at `at` of the text read is a breve that the
    // dialect wrote: its rewrite of the letter begins there. Asked in input order.
    bool breve_written(size_t at) {
        if (rewrites_ == nullptr) {
            return false;
        }
        const std::vector<dialect_rewrite>& rw = *rewrites_;
        while (k_ < rw.size() && rw[k_].out_at < at) {
            ++k_;
        }
        for (size_t j = k_; j < rw.size() && rw[j].out_at == at; ++j) {
            if (rw[j].kind == DIALECT_BREVE) {
                return true;
            }
        }
        return false;
    }

    void hand_on(const lint_finding_view& f) {
        any_left_ = true;
        last_left_ = f.offset;
        if (left_ != nullptr) {
            left_->finding(where_->placed(f));
        }
    }

    const fix_settings& s_;
    const std::vector<dialect_rewrite>* rewrites_;  // the dialect's, or null
    placer* where_;
    lint_output* left_;                          // null: the findings left are dropped
    std::string_view read_;                      // the text the checks read
    std::string* out_ = nullptr;                 // null: the findings are handed on, not fixed
    std::vector<fix_rewrite>* fixes_ = nullptr;  // the fixes made, when asked for
    size_t k_ = 0;          // rewrites_ before this begin before the last apostrophe asked for
    size_t edited_to_ = 0;  // the end of the last rewrite in the text read: copied up to here
    bool any_left_ = false;
    size_t last_left_ = 0;  // the offset of the last finding handed on
};

// Whether a rewrite of the bytes from `at`, `len` of them, takes some of [a, b): shares a byte
// with it, or, when it takes none, stands between two of its bytes.
bool overlaps(size_t at, size_t len, size_t a, size_t b) {
    return len == 0 ? a < at && at < b : at < b && a < at + len;
}

// The rewrites from the input to the output: the dialect's (from the input to the text read)
// and the fixes' (from the text read to the output), joined where they take bytes of the same
// stretch of the text read, such as a breve the dialect wrote and the fix wrote again. A
// stretch takes the name of the dialect's rewrite, when it has one.
void compose(const std::vector<dialect_rewrite>& d, const std::vector<fix_rewrite>& e,
             size_t out_base, std::vector<fix_rewrite>* out) {
    constexpr size_t NONE = SIZE_MAX;
    size_t i = 0;
    size_t j = 0;
    size_t d_read = 0, d_in = 0;          // where the dialect's rewrites done end: read, input
    size_t e_read = 0, e_out = out_base;  // where the fixes done end: read, output
    while (i < d.size() || j < e.size()) {
        bool dialect_first = j == e.size() || (i < d.size() && d[i].out_at <= e[j].in_at);
        size_t a = dialect_first ? d[i].out_at : e[j].in_at;
        size_t b = dialect_first ? a + d[i].out_len : a + e[j].in_len;
        size_t first_d = NONE, last_d = NONE, first_e = NONE, last_e = NONE;
        for (bool grew = true; grew;) {
            grew = false;
            if (i < d.size() &&
                (first_d == NONE && first_e == NONE ? dialect_first
                                                    : overlaps(d[i].out_at, d[i].out_len, a, b))) {
                first_d = first_d == NONE ? i : first_d;
                last_d = i;
                b = std::max(b, d[i].out_at + d[i].out_len);
                ++i;
                grew = true;
            } else if (j < e.size() && (first_d == NONE && first_e == NONE
                                            ? !dialect_first
                                            : overlaps(e[j].in_at, e[j].in_len, a, b))) {
                first_e = first_e == NONE ? j : first_e;
                last_e = j;
                b = std::max(b, e[j].in_at + e[j].in_len);
                ++j;
                grew = true;
            }
        }
        size_t in_at =
            first_d != NONE && d[first_d].out_at == a ? d[first_d].in_at : a - d_read + d_in;
        if (last_d != NONE) {
            d_read = d[last_d].out_at + d[last_d].out_len;
            d_in = d[last_d].in_at + d[last_d].in_len;
        }
        size_t in_end = b - d_read + d_in;
        size_t out_at =
            first_e != NONE && e[first_e].in_at == a ? e[first_e].out_at : a - e_read + e_out;
        if (last_e != NONE) {
            e_read = e[last_e].in_at + e[last_e].in_len;
            e_out = e[last_e].out_at + e[last_e].out_len;
        }
        size_t out_end = b - e_read + e_out;
        const char* kind = first_d != NONE ? dialect_kind_names[d[first_d].kind] : e[first_e].kind;
        out->push_back({in_at, in_end - in_at, out_at, out_end - out_at, kind});
    }
}

}  // namespace

void fix_text(const char* in, size_t n, const fix_settings& s, std::string* out,
              const fix_report& report) {
    std::string rewritten;
    std::vector<dialect_rewrite> dialect_rewrites;
    std::string_view read(in, n);
    if (s.dialect != DIALECT_NONE) {
        dialect_rewrite_text(in, n, static_cast<dialect_name>(s.dialect), s.keep_format, &rewritten,
                             &dialect_rewrites);
        read = rewritten;
    }
    const std::vector<dialect_rewrite>* rewrites =
        s.dialect != DIALECT_NONE ? &dialect_rewrites : nullptr;
    placer where = {in, rewrites};
    fix_pass pass(s, rewrites, &where, report.remaining);
    size_t base = out->size();
    std::vector<fix_rewrite> fixes;
    bool listed = report.rewrites != nullptr || report.fixes != nullptr;
    pass.fix_into(read, out, listed ? &fixes : nullptr);
    lint_stream(read.data(), read.size(), &pass);
    pass.finish();
    if (report.rewrites != nullptr) {
        compose(dialect_rewrites, fixes, base, report.rewrites);
    }
    if (report.fixes != nullptr) {
        report.fixes->insert(report.fixes->end(), fixes.begin(), fixes.end());
    }
    if (report.read != nullptr) {
        report.read->append(read);
    }
}

void lint_in_dialect(const char* in, size_t n, dialect_name dialect, bool keep_format,
                     lint_output* out) {
    std::string read;
    std::vector<dialect_rewrite> rewrites;
    dialect_rewrite_text(in, n, dialect, keep_format, &read, &rewrites);
    placer where = {in, &rewrites};
    fix_settings s;
    fix_pass pass(s, &rewrites, &where, out);
    lint_stream(read.data(), read.size(), &pass);
}

namespace {

// Keeps the findings left, as the interface has them.
class keep_findings final : public lint_output {
   public:
    explicit keep_findings(std::vector<tessarix::finding>* to) : to_(to) {}
    void finding(const lint_finding_view& f) override {
        to_->push_back(
            {f.line, f.column, std::string(f.check), std::string(f.message), std::string(f.text)});
    }

   private:
    std::vector<tessarix::finding>* to_;
};

bool is_character(uint32_t cp) { return cp <= MAX_CODEPT && (cp < 0xD800 || cp > 0xDFFF); }

}  // namespace

namespace tessarix {

fix_result fix(std::string_view betacode, const fix_options& options) {
    if (!is_character(options.elision)) {
        throw error(ERROR_OPTION, "fix(): the elision mark is not a Unicode character");
    }
    fix_settings s;
    switch (options.dialect) {
        case dialect::tessarix:
            break;
        case dialect::perseus:
            s.dialect = DIALECT_PERSEUS;
            break;
        case dialect::tlg:
            s.dialect = DIALECT_TLG;
            break;
        default:
            throw error(ERROR_OPTION, "fix(): no such dialect");
    }
    if (options.apostrophe != apostrophe::elision && options.apostrophe != apostrophe::breve) {
        throw error(ERROR_OPTION, "fix(): no such choice for the apostrophe");
    }
    s.keep_format = options.keep_format;
    s.breve = options.apostrophe == apostrophe::breve;
    s.elision = options.elision;
    fix_result result;
    keep_findings left(&result.remaining);
    std::vector<fix_rewrite> rewrites;
    fix_report report;
    report.remaining = &left;
    report.rewrites = &rewrites;
    fix_text(betacode.data(), betacode.size(), s, &result.text, report);
    result.rewrites.reserve(rewrites.size());
    for (const fix_rewrite& r : rewrites) {
        result.rewrites.push_back({r.in_at, r.in_len, r.out_at, r.out_len, r.kind});
    }
    return result;
}

}  // namespace tessarix
