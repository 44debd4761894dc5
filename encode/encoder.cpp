// Unicode text to Beta Code: each character as the piece that writes it, checked by converting back.
#include "encoder.h"

#include <utf8proc.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "block.h"

// note [choosing pieces]
// The tables (see note [how the encoder's tables are made] in gen_encoder) hold, per mode,
// the groups of pieces that write one text, each piece with the set of bytes that may
// follow it without the scanner joining it to them or changing what it writes. The encoder
// walks the NFC text and takes, in the current mode, the group of the longest text that
// matches there and whose quotation state holds. The group's piece stays pending until the
// first byte of what comes next is known; then the first piece of the group (shortest
// first) that allows that byte is written, or, if none does, a piece followed by the empty
// span "{}", which every piece allows and after which the scanner starts afresh. So every
// piece is one token of the scanner, written by the rule the tables ran, and the whole
// converts back to the text. A character that the current mode cannot write but another
// can is written after that mode's code; one that no mode writes goes in a verbatim span,
// with the plain ASCII pieces between two such characters (spaces, digits, punctuation), so
// that a Latin phrase takes one span.
//
// Each block is checked all the same: converted back by the program's own core and
// compared with its NFC form. A block that does not convert back is encoded again line by
// line, and a line that still does not goes in a span whole; fallbacks counts them.

struct enc_piece {
    const char* text;  // as typed
    uint8_t len;
    uint16_t mask;  // index into enc_masks: the next bytes (and the end, bit 256) it allows
};

struct enc_group {
    uint8_t mode;     // the mode it writes in
    uint8_t need;     // quotation state it needs: 0 any, 1 closed, 2 open
    uint8_t toggles;  // 1 when it opens or closes the quotation
    int8_t selects;   // a mode code: the mode it selects; -1 for other pieces
    uint8_t out_len;
    uint16_t lower;   // index into enc_candidates: the pieces, small letters first
    uint16_t upper;   // the same pieces, capitals first
    uint16_t n;       // pieces in the group
    const char* out;  // what the pieces write
};

#include "encoder_tables.inc"

constexpr int END_BYTE = 256;    // the end of the input, as the byte after the last piece
constexpr int NO_MASK = -1;      // nothing written yet, or a span last: any byte may follow
constexpr int N_MODES = 4;       // as yy_mode() numbers them
constexpr int WRITTEN_MODES[] = {0, 2, 3};  // Greek, Coptic, Hebrew: Latin text goes in spans
constexpr codept DENSE_LIMIT = 0x3000;     // code points below it are looked up directly
constexpr const char* EMPTY_SPAN = "{}";

// Groups by mode and first code point, longest text first.
struct enc_index {
    std::vector<uint16_t> groups;           // group numbers in that order
    std::vector<uint32_t> first[N_MODES];  // by code point below DENSE_LIMIT: start in groups
    std::vector<uint16_t> count[N_MODES];  // and how many
    std::vector<uint16_t> rest[N_MODES];   // groups whose text begins at DENSE_LIMIT or above
    int codes[N_MODES];                    // the mode code group for each mode, -1 for none
    int quote_piece[N_MODES];              // the group that opens the mode's quotation
};

static codept first_codept(const char* s, size_t n) {
    utf8proc_int32_t cp = 0;
    utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s), static_cast<ssize_t>(n), &cp);
    return cp < 0 ? 0 : static_cast<codept>(cp);
}

static const enc_index& index_of_groups() {
    static enc_index ix;
    static bool built = false;
    if (built) {
        return ix;
    }
    std::vector<uint16_t> order;
    for (int mode = 0; mode < N_MODES; ++mode) {
        ix.codes[mode] = -1;
        ix.quote_piece[mode] = -1;
        ix.first[mode].assign(DENSE_LIMIT, 0);
        ix.count[mode].assign(DENSE_LIMIT, 0);
    }
    for (int g = 0; g < ENC_N_GROUPS; ++g) {
        const enc_group& gr = enc_groups[g];
        if (gr.selects >= 0) {
            ix.codes[gr.selects] = g;
        } else {
            order.push_back(static_cast<uint16_t>(g));
            if (gr.need == 1 && gr.toggles) {
                ix.quote_piece[gr.mode] = g;
            }
        }
    }
    auto key = [](uint16_t g) {
        const enc_group& gr = enc_groups[g];
        return std::make_pair(gr.mode * 0x110000LL + first_codept(gr.out, gr.out_len),
                              -static_cast<int>(gr.out_len));
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](uint16_t a, uint16_t b) { return key(a) < key(b); });
    for (uint16_t g : order) {
        const enc_group& gr = enc_groups[g];
        codept cp = first_codept(gr.out, gr.out_len);
        if (cp >= DENSE_LIMIT) {
            ix.rest[gr.mode].push_back(g);
            continue;
        }
        if (ix.count[gr.mode][cp] == 0) {
            ix.first[gr.mode][cp] = static_cast<uint32_t>(ix.groups.size());
        }
        ++ix.count[gr.mode][cp];
        ix.groups.push_back(g);
    }
    built = true;
    return ix;
}

static bool mask_has(int mask, int next) {
    return mask == NO_MASK || (enc_masks[mask][next >> 3] >> (next & 7) & 1) != 0;
}

// The work on one block: the stream's state and the piece not yet written.
struct enc_run {
    encode_stream* st;
    std::string* out;
    const enc_index* ix;
    int pending;              // group of the piece not yet written, -1 for none
    unsigned char pending_first;  // its first byte, which the piece before it has allowed
    bool span_open;           // a span has begun; its text is in span
    std::string span;         // raw bytes of the open span, escaped when it closes
    std::vector<int> held;    // plain ASCII pieces after the span's last character
};

static const uint16_t* candidates(const enc_run& r, const enc_group& g) {
    return enc_candidates + (r.st->upper ? g.upper : g.lower);
}

// Writes the pending piece as the first of its group that allows next; else one that
// allows "{" (all do) and the empty span.
static void resolve(enc_run& r, int next) {
    if (r.pending < 0) {
        return;
    }
    const enc_group& g = enc_groups[r.pending];
    const uint16_t* cands = candidates(r, g);
    const enc_piece* chosen = nullptr;
    const enc_piece* closable = nullptr;
    for (int i = 0; i < g.n && chosen == nullptr; ++i) {
        const enc_piece& p = enc_pieces[cands[i]];
        if (static_cast<unsigned char>(p.text[0]) != r.pending_first) {
            continue;
        }
        if (mask_has(p.mask, next)) {
            chosen = &p;
        } else if (closable == nullptr && mask_has(p.mask, '{')) {
            closable = &p;
        }
    }
    r.pending = -1;
    if (chosen != nullptr) {
        r.out->append(chosen->text, chosen->len);
        r.st->last_mask = chosen->mask;
        return;
    }
    assert(closable != nullptr);  // the tables keep only pieces that allow "{"
    r.out->append(closable->text, closable->len);
    r.out->append(EMPTY_SPAN);
    r.st->last_mask = NO_MASK;
}

static void push_piece(enc_run& r, int g) {
    const enc_group& gr = enc_groups[g];
    unsigned char first = static_cast<unsigned char>(enc_pieces[candidates(r, gr)[0]].text[0]);
    if (r.pending >= 0) {
        resolve(r, first);
    } else if (!mask_has(r.st->last_mask, first)) {
        r.out->append(EMPTY_SPAN);  // the last block ended on a piece that this byte would join
    }
    r.pending = g;
    r.pending_first = first;
    if (gr.toggles) {
        int style = enc_quote_style[r.st->mode];
        r.st->quote_open[style] ^= 1;
    }
    if (gr.selects >= 0) {
        r.st->mode = gr.selects;
    }
}

static bool is_hex(unsigned char c) { return isxdigit(c) != 0; }

// The span's bytes as the verbatim span writes them: braces, NUL and a backslash before
// "u" as escapes, six digits where a hexadecimal digit follows.
static void append_span(std::string* out, const std::string& text) {
    out->push_back('{');
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        bool escape = c == '{' || c == '}' || c == '\0' || (c == '\\' && next == 'u');
        if (!escape) {
            out->push_back(static_cast<char>(c));
            continue;
        }
        char buf[16];
        snprintf(buf, sizeof buf, is_hex(next) ? "\\u%06x" : "\\u%x", c);
        out->append(buf);
    }
    out->push_back('}');
}

static void close_span(enc_run& r) {
    if (!r.span_open) {
        return;
    }
    append_span(r.out, r.span);
    r.span.clear();
    r.span_open = false;
    r.st->last_mask = NO_MASK;
    std::vector<int> held;
    held.swap(r.held);
    for (int g : held) {
        push_piece(r, g);
    }
}

static void add_to_span(enc_run& r, const char* s, size_t n) {
    if (!r.span_open) {
        resolve(r, '{');
        r.span_open = true;
    }
    for (int g : r.held) {
        r.span.append(enc_groups[g].out, enc_groups[g].out_len);
    }
    r.held.clear();
    r.span.append(s, n);
}

static bool quote_allows(const enc_run& r, int mode, const enc_group& g) {
    if (g.need == 0) {
        return true;
    }
    int open = r.st->quote_open[enc_quote_style[mode]];
    return g.need == (open ? 2 : 1);
}

// The group of the longest text at s that the mode writes, -1 for none.
static int find_group(const enc_run& r, int mode, const char* s, size_t n, codept cp) {
    const enc_index& ix = *r.ix;
    const uint16_t* list = nullptr;
    size_t count = 0;
    if (cp < DENSE_LIMIT) {
        list = ix.groups.data() + ix.first[mode][cp];
        count = ix.count[mode][cp];
    } else {
        list = ix.rest[mode].data();
        count = ix.rest[mode].size();
    }
    for (size_t i = 0; i < count; ++i) {
        const enc_group& g = enc_groups[list[i]];
        if (g.out_len <= n && memcmp(g.out, s, g.out_len) == 0 && quote_allows(r, mode, g)) {
            return list[i];
        }
    }
    return -1;
}

// A plain ASCII piece that writes itself and may stand inside a span between two of its
// characters: a space, a digit, punctuation ("}" as its escape).
static bool can_hold(const enc_run& r, int g) {
    const enc_group& gr = enc_groups[g];
    if (gr.out_len != 1 || gr.need != 0 || gr.toggles || gr.selects >= 0) {
        return false;
    }
    unsigned char c = static_cast<unsigned char>(gr.out[0]);
    const enc_piece& p = enc_pieces[candidates(r, gr)[0]];
    return c >= ' ' && c < 0x7F && p.len == 1 &&
           static_cast<unsigned char>(p.text[0]) == c;
}

// Encodes NFC text, valid UTF-8, with no check.
static void encode_nfc(encode_stream* st, const char* s, size_t n, bool last, std::string* out) {
    enc_run r = {st, out, &index_of_groups(), -1, 0, false, {}, {}};
    for (size_t i = 0; i < n;) {
        codept cp = first_codept(s + i, n - i);
        int mode = st->mode;
        int g = find_group(r, mode, s + i, n - i, cp);
        for (int other : WRITTEN_MODES) {
            if (g >= 0 || cp < 0x80) {
                break;  // an ASCII character that the mode does not write goes in a span
            }
            if (other != st->mode && r.ix->codes[other] >= 0) {
                g = find_group(r, other, s + i, n - i, cp);
                mode = other;
            }
        }
        if (g < 0) {
            add_to_span(r, s + i, utf8proc_utf8class[static_cast<unsigned char>(s[i])]);
            i += utf8proc_utf8class[static_cast<unsigned char>(s[i])];
            continue;
        }
        i += enc_groups[g].out_len;
        if (r.span_open && mode == st->mode && can_hold(r, g)) {
            r.held.push_back(g);
            continue;
        }
        close_span(r);
        if (mode != st->mode) {
            push_piece(r, r.ix->codes[mode]);
        }
        push_piece(r, g);
    }
    close_span(r);
    resolve(r, last ? END_BYTE : '{');
    if (last && !mask_has(st->last_mask, END_BYTE)) {
        out->append(EMPTY_SPAN);  // the last block ended on a piece that the end would change
        st->last_mask = NO_MASK;
    }
}

// Beta Code that brings a fresh run into the stream's state; "{}" keeps its pieces apart.
static std::string state_prefix(const encode_stream* st) {
    const enc_index& ix = index_of_groups();
    std::string s;
    bool opened[N_QUOTE_STYLES] = {};
    for (int mode : WRITTEN_MODES) {
        int style = enc_quote_style[mode];
        if (st->quote_open[style] && !opened[style] && ix.quote_piece[mode] >= 0) {
            const enc_group& code = enc_groups[ix.codes[mode]];
            const enc_group& quote = enc_groups[ix.quote_piece[mode]];
            s += enc_pieces[enc_candidates[code.lower]].text;
            s += EMPTY_SPAN;
            s += enc_pieces[enc_candidates[quote.lower]].text;
            s += EMPTY_SPAN;
            opened[style] = true;
        }
    }
    if (st->mode != 0 || !s.empty()) {
        s += enc_pieces[enc_candidates[enc_groups[ix.codes[st->mode]].lower]].text;
        s += EMPTY_SPAN;
    }
    return s;
}

static bool converts_back(const std::string& prefix, const std::string& beta, bool last,
                          const char* text, size_t n) {
    std::string before;
    convert_block(prefix.data(), prefix.size(), false, &before);
    std::string whole = prefix + beta;
    if (!last) {
        whole += EMPTY_SPAN;  // the next block begins with a byte its last piece allows
    }
    std::string back;
    convert_block(whole.data(), whole.size(), false, &back);
    return back.size() == before.size() + n && back.compare(0, before.size(), before) == 0 &&
           memcmp(back.data() + before.size(), text, n) == 0;
}

// Encodes NFC text and converts it back; what does not come back is done again by lines,
// and a single line that does not goes in a span.
static void encode_checked(encode_stream* st, const char* s, size_t n, bool last,
                           std::string* out) {
    encode_stream saved = *st;
    std::string beta;
    std::string prefix = state_prefix(st);
    encode_nfc(st, s, n, last, &beta);
    if (converts_back(prefix, beta, last, s, n)) {
        out->append(beta);
        return;
    }
    *st = saved;
    const char* line_end = static_cast<const char*>(memchr(s, '\n', n));
    if (line_end != nullptr && static_cast<size_t>(line_end - s + 1) < n) {
        size_t head = static_cast<size_t>(line_end - s + 1);
        encode_checked(st, s, head, false, out);
        encode_checked(st, s + head, n - head, last, out);
        return;
    }
    ++st->fallbacks;
    append_span(out, std::string(s, n));
    st->last_mask = NO_MASK;
}

void encode_stream_start(encode_stream* st, bool upper) {
    *st = encode_stream{};
    st->upper = upper;
    st->mode = 0;
    st->last_mask = NO_MASK;
}

static size_t first_invalid(const char* in, size_t n) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(in);
    for (size_t i = 0; i < n;) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(n - i), &cp);
        if (len <= 0 || cp < 0) {
            return i;
        }
        i += static_cast<size_t>(len);
    }
    return n;
}

bool encode_stream_block(encode_stream* st, const char* in, size_t n, bool last, std::string* out,
                         size_t* bad_at) {
    utf8proc_uint8_t* nfc = nullptr;
    utf8proc_ssize_t len = 0;
    if (n > 0) {
        len = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(in),
                           static_cast<utf8proc_ssize_t>(n), &nfc,
                           static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    }
    if (len < 0) {
        *bad_at = first_invalid(in, n);
        return false;
    }
    encode_checked(st, reinterpret_cast<const char*>(nfc), static_cast<size_t>(len), last, out);
    free(nfc);
    return true;
}

bool encode_block(const char* in, size_t n, bool upper, std::string* out, size_t* bad_at) {
    encode_stream st;
    encode_stream_start(&st, upper);
    return encode_stream_block(&st, in, n, true, out, bad_at);
}

size_t encode_cut(const char* in, size_t n) {
    const void* lf = memrchr(in, '\n', n);
    if (lf != nullptr) {
        return static_cast<size_t>(static_cast<const char*>(lf) - in) + 1;
    }
    for (size_t i = n; i-- > 1;) {
        if (static_cast<unsigned char>(in[i]) < 0x80) {
            return i;  // an ASCII character is never joined to what comes before it
        }
    }
    return 0;
}
