// Unicode text to Beta Code: each character as the piece that writes it, in blocks as the
// program reads them, checked by converting back where asked.
#include "encoder.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "normalise.h"
#include "tessarix/tessarix.hpp"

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

// note [the check]
// So the Beta Code converts back by construction: each piece is taken by the scanner as the
// token it is, given the byte after it, and the tables ran that token's action in the mode
// and quotation state the encoder keeps. Nothing is converted back by default; the tests
// hold the construction to it (random text, every Greek character before every byte a piece
// begins with, what tessarix writes, blocks cut anywhere, all through the real converter).
// With check (--check) every character goes by the general path, the blocks are cut and
// normalised as note [one block] says, and each is converted back by the program's own
// core and compared with its NFC form. A block that does not convert back is encoded again
// in two halves cut after a line feed, down to single lines, and a line that still does
// not goes in a span whole, which always converts back; fallbacks counts those lines. The
// tests also hold the fast way to the checked one, byte for byte.

struct enc_piece {
    char text[8];  // as typed, NUL-padded so that eight bytes can be copied at once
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

constexpr int END_BYTE = 256;  // the end of the input, as the byte after the last piece
constexpr int NO_MASK = -1;    // nothing written yet, or a span last: any byte may follow
constexpr int WRITTEN_MODES[] = {MODE_GREEK, MODE_COPTIC, MODE_HEBREW};  // Latin text: spans
constexpr int N_KEYS = 0x3001;                                           // see key_of
constexpr const char* EMPTY_SPAN = "{}";

// Groups by mode and the first character of their text, longest text first.
struct enc_bucket {
    uint16_t first;  // start in enc_index::groups
    uint16_t count;
    int16_t only;  // the one group, when its text is the character alone and needs no state
};
// The first piece of a group in one style, where the encoder reads it on every character.
struct enc_lead {
    const char* text;
    uint8_t len;
    uint8_t first;        // its first byte
    uint8_t out_len;      // the length of the group's text
    uint8_t toggles;      // as the group's
    int8_t selects;       // as the group's
    uint16_t mask;        // index into enc_masks
    const uint8_t* bits;  // the mask itself
};

// note [the fast path]
// The common case as one look-up: a character that one group of the mode writes alone,
// needing no quotation state, and that normalisation leaves as it is and joins to nothing
// before it (see note [normalising only where needed]), with the first piece of that group
// in one style. The tables are indexed by the bytes of the character (ASCII, two bytes, three
// from 0xE1 on, the Greek Extended block), so that a sequence that is not valid UTF-8 finds an
// empty entry: the fast path reads text that has not been normalised or checked yet. Pieces
// are Beta Code, so their first bytes are ASCII; the bytes are sorted into classes on which
// every mask agrees, and a piece's mask becomes a word of bits by class. Class 0 is that of
// the empty entries, which no mask allows.
struct enc_fast {
    uint64_t text;    // as enc_piece, eight bytes in memory order
    uint64_t allows;  // the classes of the bytes that may follow the piece
    uint8_t len;      // the piece's
    uint8_t cls;      // the class of the piece's first byte; 0 for an empty entry
    uint16_t mask;    // index into enc_masks
    uint16_t group;
};
constexpr size_t FAST_TWO = 0x80;                    // two bytes: (first - 0x80) << 8 | second
constexpr size_t FAST_THREE = FAST_TWO + 0x6000;     // three from 0xE1: second << 8 | third
constexpr size_t FAST_GREEK = FAST_THREE + 0x10000;  // entries in Greek mode; the others: ASCII
constexpr int MAX_CLASSES = 64;

struct enc_index {
    enc_fast* fast[2][N_MODES];     // by style and mode, then as note [the fast path] says
    uint64_t allows[ENC_N_MASKS];   // by mask: the classes of the bytes it allows
    std::vector<enc_lead> lead[2];  // by group: small letters first, capitals first
    std::vector<uint16_t> groups;   // group numbers in that order
    std::vector<enc_bucket> bucket[N_MODES];  // by key_of
    int codes[N_MODES];                       // the mode code group for each mode, -1 for none
    int quote_piece[N_MODES];                 // the group that opens the mode's quotation
};

// The code point of the character at s (valid UTF-8) where it is below U+3000, where all
// that the tables write lies; one shared key for the rest.
static int key_of(const char* s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s);
    int key = N_KEYS - 1;
    if (b[0] < 0x80) {
        key = b[0];
    } else if (b[0] < 0xE0) {
        key = (b[0] & 0x1F) << 6 | (b[1] & 0x3F);
    } else if (b[0] < 0xE3) {
        key = (b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F);
    }
    return key;
}

static enc_index build_index() {
    enc_index ix;
    std::vector<uint16_t> order;
    for (int mode = 0; mode < N_MODES; ++mode) {
        ix.codes[mode] = -1;
        ix.quote_piece[mode] = -1;
        ix.bucket[mode].assign(N_KEYS, enc_bucket{0, 0, -1});
    }
    for (int g = 0; g < ENC_N_GROUPS; ++g) {
        const enc_group& gr = enc_groups[g];
        for (int upper = 0; upper < 2; ++upper) {
            const enc_piece& p = enc_pieces[enc_candidates[upper ? gr.upper : gr.lower]];
            ix.lead[upper].push_back({p.text, p.len, static_cast<uint8_t>(p.text[0]), gr.out_len,
                                      gr.toggles, gr.selects, p.mask, enc_masks[p.mask]});
        }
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
        return std::make_tuple(gr.mode, key_of(gr.out), -static_cast<int>(gr.out_len));
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](uint16_t a, uint16_t b) { return key(a) < key(b); });
    for (uint16_t g : order) {
        const enc_group& gr = enc_groups[g];
        enc_bucket& b = ix.bucket[gr.mode][key_of(gr.out)];
        if (b.count == 0) {
            b.first = static_cast<uint16_t>(ix.groups.size());
        }
        ++b.count;
        ix.groups.push_back(g);
        int len = utf8proc_utf8class[static_cast<unsigned char>(gr.out[0])];
        bool alone = gr.out_len == len && gr.need == 0 && key_of(gr.out) < N_KEYS - 1;
        b.only = b.count == 1 && alone ? static_cast<int16_t>(g) : -1;
    }
    // the classes of the bytes below 0x80, by what the masks say of them
    uint8_t cls[0x80];
    std::vector<std::vector<bool>> seen;
    for (int b = 0; b < 0x80; ++b) {
        std::vector<bool> sig;
        for (int m = 0; m < ENC_N_MASKS; ++m) {
            sig.push_back((enc_masks[m][b >> 3] >> (b & 7) & 1) != 0);
        }
        auto at = std::find(seen.begin(), seen.end(), sig);
        cls[b] = static_cast<uint8_t>(1 + (at - seen.begin()));
        if (at == seen.end()) {
            seen.push_back(sig);
        }
    }
    bool fits = seen.size() < MAX_CLASSES;  // else there is no fast path
    for (int m = 0; m < ENC_N_MASKS; ++m) {
        ix.allows[m] = 0;
        for (int b = 0; b < 0x80 && fits; ++b) {
            if ((enc_masks[m][b >> 3] >> (b & 7) & 1) != 0) {
                ix.allows[m] |= uint64_t{1} << cls[b];
            }
        }
    }
    for (int upper = 0; upper < 2; ++upper) {
        for (int mode = 0; mode < N_MODES; ++mode) {
            // calloc: the pages that no character touches stay unmapped
            size_t size = mode == 0 ? FAST_GREEK : FAST_TWO;
            enc_fast* fast = static_cast<enc_fast*>(calloc(size, sizeof(enc_fast)));
            ix.fast[upper][mode] = fast;
            for (int cp = 0; cp < N_KEYS - 1 && fits; ++cp) {
                int g = ix.bucket[mode][cp].only;
                if (g < 0 || (mode != 0 && cp >= 0x80) || cp == '\n') {
                    continue;  // a line feed goes by the general path, see encode_nfc
                }
                const unsigned char* t = reinterpret_cast<const unsigned char*>(enc_groups[g].out);
                size_t at = 0;
                if (t[0] < 0x80) {
                    at = t[0];
                } else if (t[0] < 0xE0) {
                    at = FAST_TWO + ((t[0] - 0x80u) << 8 | t[1]);
                } else if (t[0] == 0xE1) {
                    at = FAST_THREE + (t[1] << 8 | t[2]);
                } else {
                    continue;
                }
                if (!is_stable(cp)) {
                    continue;
                }
                const enc_lead& lead = ix.lead[upper][g];  // an ASCII first byte, at most 8 bytes
                enc_fast& f = fast[at];
                memcpy(&f.text, lead.text, sizeof f.text);
                f.allows = ix.allows[lead.mask];
                f.len = lead.len;
                f.cls = cls[lead.first];
                f.mask = lead.mask;
                f.group = static_cast<uint16_t>(g);
            }
        }
    }
    return ix;
}

static const enc_index& index_of_groups() {
    static const enc_index ix = build_index();  // built once, on first use
    return ix;
}

static bool mask_has(int mask, int next) {
    return mask == NO_MASK || (enc_masks[mask][next >> 3] >> (next & 7) & 1) != 0;
}

// The work on one block: the stream's state and the piece not yet written.
struct enc_run {
    encode_stream* st;
    char* w;  // where the next byte of Beta Code goes
    const enc_index* ix;
    int pending;                  // group of the piece not yet written, -1 for none
    unsigned char pending_first;  // its first byte, which the piece before it has allowed
    bool span_open;               // a span has begun; its text is in span
    std::string span;             // raw bytes of the open span, escaped when it closes
    std::vector<int> held;        // plain ASCII pieces after the span's last character
};

static void put(enc_run& r, const char* s, size_t n) {
    memcpy(r.w, s, n);
    r.w += n;
}

static const uint16_t* candidates(const enc_run& r, const enc_group& g) {
    return enc_candidates + (r.st->upper ? g.upper : g.lower);
}

// The pending piece when the group's first piece does not allow next: the first that does,
// else one that allows "{" and the empty span.
[[gnu::noinline]] static void resolve_other(enc_run& r, int next) {
    const enc_group& g = enc_groups[r.pending];
    const uint16_t* cands = candidates(r, g);
    const enc_piece* chosen = nullptr;
    const enc_piece* closable = nullptr;
    for (int i = 0; i < g.n && chosen == nullptr; ++i) {
        const enc_piece& p = enc_pieces[cands[i]];
        if (i > 0 && static_cast<unsigned char>(p.text[0]) != r.pending_first) {
            continue;  // the first piece gave the byte that the piece before has allowed
        }
        if (mask_has(p.mask, next)) {
            chosen = &p;
        } else if (closable == nullptr && mask_has(p.mask, '{')) {
            closable = &p;
        }
    }
    r.pending = -1;
    if (chosen != nullptr) {
        put(r, chosen->text, chosen->len);
        r.st->last_mask = chosen->mask;
        return;
    }
    // Every group the generator keeps has a piece that "{" may follow among those that begin
    // with the byte its first piece begins with (gen_encoder checks it).
    put(r, closable->text, closable->len);
    put(r, EMPTY_SPAN, 2);
    r.st->last_mask = NO_MASK;
}

// Writes the pending piece as the first of its group that allows next.
static inline void resolve(enc_run& r, int next) {
    if (r.pending < 0) {
        return;
    }
    const enc_lead& lead = r.ix->lead[r.st->upper][r.pending];
    if ((lead.bits[next >> 3] >> (next & 7) & 1) == 0) {
        resolve_other(r, next);
        return;
    }
    memcpy(r.w, lead.text, sizeof enc_piece::text);  // the buffer has room past the end
    r.w += lead.len;
    r.st->last_mask = lead.mask;
    r.pending = -1;
}

static inline void push_piece(enc_run& r, int g) {
    const enc_lead& lead = r.ix->lead[r.st->upper][g];
    if (r.pending >= 0) {
        resolve(r, lead.first);
    } else if (!mask_has(r.st->last_mask, lead.first)) {
        put(r, EMPTY_SPAN, 2);  // the last block ended on a piece that this byte would join
    }
    r.pending = g;
    r.pending_first = lead.first;
    if (lead.toggles) {
        int style = enc_quote_style[r.st->mode];
        r.st->quote_open[style] ^= 1;
    }
    if (lead.selects >= 0) {
        r.st->mode = lead.selects;
    }
}

static bool is_hex(unsigned char c) { return isxdigit(c) != 0; }

// Most bytes that one byte of a span takes: an escape of six digits.
constexpr size_t SPAN_GROWTH = 8;

// Writes the n bytes at text at w as a verbatim span, braces, NUL and a backslash before
// "u" as escapes, six digits where a hexadecimal digit follows; returns the end. There must
// be room for SPAN_GROWTH * n + 2 bytes.
static char* put_span(char* w, const char* text, size_t n) {
    static const char HEX[] = "0123456789abcdef";
    *w++ = '{';
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char next = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
        bool escape = c == '{' || c == '}' || c == '\0' || (c == '\\' && next == 'u');
        if (!escape) {
            *w++ = static_cast<char>(c);
            continue;
        }
        *w++ = '\\';
        *w++ = 'u';
        if (is_hex(next)) {
            for (int k = 0; k < 4; ++k) {
                *w++ = '0';
            }
            *w++ = HEX[c >> 4];
        } else if (c >= 0x10) {
            *w++ = HEX[c >> 4];
        }
        *w++ = HEX[c & 0xF];
    }
    *w++ = '}';
    return w;
}

static void append_span(std::string* out, const char* text, size_t n) {
    size_t at = out->size();
    out->resize(at + SPAN_GROWTH * n + 2);
    char* end = put_span(out->data() + at, text, n);
    out->resize(static_cast<size_t>(end - out->data()));
}

static void close_span(enc_run& r) {
    if (!r.span_open) {
        return;
    }
    r.w = put_span(r.w, r.span.data(), r.span.size());
    r.span.clear();
    r.span_open = false;
    r.st->last_mask = NO_MASK;
    for (int g : r.held) {
        push_piece(r, g);  // which leaves held alone
    }
    r.held.clear();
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
[[gnu::noinline]] static int find_group_of(const enc_run& r, int mode, const char* s, size_t n,
                                           enc_bucket bucket) {
    const enc_index& ix = *r.ix;
    const uint16_t* list = ix.groups.data() + bucket.first;
    for (size_t i = 0; i < bucket.count; ++i) {
        const enc_group& g = enc_groups[list[i]];
        if (g.out_len > n) {
            continue;
        }
        size_t b = 0;
        while (b < g.out_len && g.out[b] == s[b]) {
            ++b;
        }
        if (b == g.out_len && quote_allows(r, mode, g)) {
            return list[i];
        }
    }
    return -1;
}

static inline int find_group(const enc_run& r, int mode, const char* s, size_t n) {
    enc_bucket bucket = r.ix->bucket[mode][key_of(s)];
    if (bucket.only >= 0) {
        return bucket.only;  // valid UTF-8 holds the whole character
    }
    return find_group_of(r, mode, s, n, bucket);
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
    return c >= ' ' && c < 0x7F && p.len == 1 && static_cast<unsigned char>(p.text[0]) == c;
}

// The common case, in a loop of its own that keeps its state in locals (every byte written
// through a char pointer might otherwise change the structs it reads): a piece pending, no
// span open, and a character with a fast entry whose first byte the pending piece allows.
// Returns where it stopped, for the general path.
template <bool GREEK>
static size_t encode_fast(enc_run& r, const char* text, size_t i, size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const enc_fast* fast = r.ix->fast[r.st->upper][r.st->mode];
    const enc_lead& pending = r.ix->lead[r.st->upper][r.pending];
    enc_fast start = {};  // the pending piece, as an entry
    memcpy(&start.text, pending.text, sizeof start.text);
    start.allows = r.ix->allows[pending.mask];
    start.len = pending.len;
    start.mask = pending.mask;
    start.group = static_cast<uint16_t>(r.pending);
    const enc_fast* prev = &start;
    uint64_t piece = start.text;  // prev's, in locals
    uint64_t allows = start.allows;
    size_t len = start.len;
    char* w = r.w;
    const enc_fast* written = nullptr;  // the last piece written
    size_t safe = n >= 2 ? n - 2 : 0;   // three bytes can be read before it
    while (i < safe) {
        // the length from the first byte, not from the entry, so that the next character
        // need not wait for this one's entry to be read
        unsigned b0 = s[i];
        const enc_fast* next = nullptr;
        size_t step = 1;
        if (b0 < 0x80) {
            next = fast + b0;
        } else if (!GREEK) {
            break;
        } else if (b0 < 0xE0) {
            next = fast + FAST_TWO + ((b0 - 0x80) << 8 | s[i + 1]);
            step = 2;
        } else if (b0 == 0xE1) {
            next = fast + FAST_THREE + (s[i + 1] << 8 | s[i + 2]);
            step = 3;
        } else {
            break;
        }
        if ((allows >> next->cls & 1) == 0) {
            break;
        }
        memcpy(w, &piece, sizeof piece);  // the buffer has room past the end
        w += len;
        written = prev;
        prev = next;
        piece = next->text;
        allows = next->allows;
        len = next->len;
        i += step;
    }
    r.w = w;
    if (written != nullptr) {
        r.st->last_mask = written->mask;
        r.pending = prev->group;
        r.pending_first = r.ix->lead[r.st->upper][prev->group].first;
    }
    return i;
}

static size_t encode_plain(enc_run& r, const char* s, size_t i, size_t n) {
    if (r.span_open || r.pending < 0 || r.st->check) {
        return i;
    }
    return r.st->mode == 0 ? encode_fast<true>(r, s, i, n) : encode_fast<false>(r, s, i, n);
}

// Most bytes of Beta Code that one byte of text can take: a mode code, a piece and "{}"
// for a character of two bytes, an escape in a span for a character of one.
constexpr size_t MAX_GROWTH = 10;

// The end of a run: what is pending written as the end of a block, all appended to out.
static void finish_run(enc_run& r, bool last, const char* work, std::string* out) {
    close_span(r);
    resolve(r, last ? END_BYTE : '{');
    if (last && !mask_has(r.st->last_mask, END_BYTE)) {
        put(r, EMPTY_SPAN, 2);  // the last block ended on a piece that the end would change
        r.st->last_mask = NO_MASK;
    }
    out->append(work, static_cast<size_t>(r.w - work));
}

// Where a run may end as a block: just after a line feed, with the state there.
struct enc_line_end {
    size_t at;  // 0 for none yet
    size_t written;
    encode_stream st;
    int pending;  // the line feed's group
    unsigned char pending_first;
};

// A raw run stopped: ends as a block after the last line feed, returning the length of the
// text up to there, or, if there is none, puts the stream back as it was and returns 0.
static size_t stop_at_line_end(enc_run& r, const enc_line_end& line_end,
                               const encode_stream& at_start, char* work, std::string* out) {
    if (line_end.at == 0) {
        *r.st = at_start;
        return 0;
    }
    *r.st = line_end.st;
    r.w = work + line_end.written;
    r.pending = line_end.pending;
    r.pending_first = line_end.pending_first;
    r.span_open = false;
    r.span.clear();
    r.held.clear();
    finish_run(r, false, work, out);
    return line_end.at;
}

// Encodes NFC text, valid UTF-8, with no check; appends its Beta Code to out and returns n.
// With raw the text may be anything: at the first character that is not valid or not stable
// (where the text may not be in NFC) the run stops, and ends as a block after the last line
// feed before it, returning the length of that much; 0 if there is none, with out and the
// stream as they were. The caller normalises from there; see note [the fast path].
static size_t encode_nfc(encode_stream* st, const char* s, size_t n, bool last, std::string* out,
                         bool raw) {
    // the run writes here unchecked, then appends it to out
    thread_local std::unique_ptr<char[]> work;
    thread_local size_t work_size = 0;
    size_t need = MAX_GROWTH * n + 16;
    if (work_size < need) {
        work.reset(new char[need]);
        work_size = need;
    }
    enc_run r = {st, work.get(), &index_of_groups(), -1, 0, false, {}, {}};
    const encode_stream at_start = *st;
    enc_line_end line_end = {};
    for (size_t i = 0; i < n;) {
        i = encode_plain(r, s, i, n);
        if (i == n) {
            break;
        }
        if (raw && stable_char(s, i, n) == 0) {
            return stop_at_line_end(r, line_end, at_start, work.get(), out);
        }
        int mode = st->mode;
        int g = find_group(r, mode, s + i, n - i);
        for (int other : WRITTEN_MODES) {
            if (g >= 0 || static_cast<unsigned char>(s[i]) < 0x80) {
                break;  // an ASCII character that the mode does not write goes in a span
            }
            if (other != st->mode && r.ix->codes[other] >= 0) {
                g = find_group(r, other, s + i, n - i);
                mode = other;
            }
        }
        if (g >= 0 && mode != 0 && static_cast<unsigned char>(s[i]) >= 0x80) {
            // A Greek letter that Coptic or Hebrew mode writes too (the precomposed ones):
            // back to Greek already if the character after it needs Greek mode.
            int greek = find_group(r, 0, s + i, n - i);
            size_t next = i + enc_groups[g].out_len;
            if (raw && next < n && stable_char(s, next, n) == 0) {
                return stop_at_line_end(r, line_end, at_start, work.get(), out);
            }
            if (greek >= 0 && next < n && static_cast<unsigned char>(s[next]) >= 0x80 &&
                find_group(r, mode, s + next, n - next) < 0) {
                g = greek;
                mode = 0;
            }
        }
        if (g < 0) {
            add_to_span(r, s + i, utf8proc_utf8class[static_cast<unsigned char>(s[i])]);
            i += utf8proc_utf8class[static_cast<unsigned char>(s[i])];
            continue;
        }
        size_t end = i + enc_groups[g].out_len;
        if (raw) {
            for (size_t at = i; at < end;) {  // a text of more than one character
                size_t len = stable_char(s, at, n);
                if (len == 0) {
                    return stop_at_line_end(r, line_end, at_start, work.get(), out);
                }
                at += len;
            }
        }
        i = end;
        if (r.span_open && mode == st->mode && can_hold(r, g)) {
            r.held.push_back(g);
            continue;
        }
        close_span(r);
        if (mode != st->mode) {
            push_piece(r, r.ix->codes[mode]);
        }
        push_piece(r, g);
        if (raw && enc_groups[g].out_len == 1 && enc_groups[g].out[0] == '\n') {
            line_end = {i, static_cast<size_t>(r.w - work.get()), *st, g, r.pending_first};
        }
    }
    finish_run(r, last, work.get(), out);
    return n;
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

// Whether the Beta Code from start on in beta, after prefix, converts to the n bytes at text.
// What tessarix writes for beta, appended to back.
static void convert_back(std::string_view beta, std::string* back) {
    tessarix::unicode_options options;
    options.word_end = false;
    back->append(tessarix::to_unicode(beta, std::move(options)));
}

static bool converts_back(const std::string& prefix, std::string* beta, size_t start, bool last,
                          const char* text, size_t n) {
    std::string before;
    std::string back;
    if (!last) {
        *beta += EMPTY_SPAN;  // the next block begins with a byte its last piece allows
    }
    if (prefix.empty()) {
        convert_back(std::string_view(*beta).substr(start), &back);
    } else {
        convert_back(prefix, &before);
        std::string whole = prefix + beta->substr(start);
        convert_back(whole, &back);
    }
    if (!last) {
        beta->resize(beta->size() - strlen(EMPTY_SPAN));
    }
    return back.size() == before.size() + n && back.compare(0, before.size(), before) == 0 &&
           memcmp(back.data() + before.size(), text, n) == 0;
}

// Encodes NFC text and converts it back. What does not come back is done again in two
// halves cut after a line feed, and a single line that does not goes in a span.
static void encode_checked(encode_stream* st, const char* s, size_t n, bool last,
                           std::string* out) {
    if (!st->check) {
        encode_nfc(st, s, n, last, out, false);
        return;
    }
    encode_stream saved = *st;
    size_t start = out->size();
    std::string prefix = state_prefix(st);
    encode_nfc(st, s, n, last, out, false);
    if (converts_back(prefix, out, start, last, s, n)) {
        return;
    }
    out->resize(start);
    *st = saved;
    // after the last line feed of the first half, else the first one of the second
    const void* lf = memrchr(s, '\n', n / 2);
    if (lf == nullptr) {
        lf = memchr(s + n / 2, '\n', n - n / 2);
    }
    size_t half = lf == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(lf) - s) + 1;
    if (half > 0 && half < n) {
        encode_checked(st, s, half, false, out);
        encode_checked(st, s + half, n - half, last, out);
        return;
    }
    ++st->fallbacks;
    append_span(out, s, n);
    st->last_mask = NO_MASK;
}

void encode_stream_start(encode_stream* st, bool upper) {
    *st = encode_stream{};
    st->upper = upper;
    st->mode = 0;
    st->last_mask = NO_MASK;
}

// Encodes text as it is read, as far as it is in NFC (see encode_nfc), and with check
// converts that much back.
static size_t encode_as_read(encode_stream* st, const char* s, size_t n, bool last,
                             std::string* out) {
    encode_stream before = *st;
    size_t start = out->size();
    size_t done = encode_nfc(st, s, n, last, out, true);
    if (!st->check || (done == 0 && n > 0)) {
        return done;
    }
    bool whole = last && done == n;
    if (!converts_back(state_prefix(&before), out, start, whole, s, done)) {
        *st = before;
        out->resize(start);
        encode_checked(st, s, done, whole, out);  // which finds the same and falls back
    }
    return done;
}

// note [one block]
// A block is encoded as it is read up to the first character that is not valid or that
// normalisation could change, and ends as a block of its own after the last line feed
// before it. The line from there to its line feed is normalised and encoded as a block, and
// the rest is read in the same way again. The fast and the checked way take the same steps,
// so that they write the same Beta Code, and a block that needs normalising costs little
// more than its lines that do.
bool encode_stream_block(encode_stream* st, const char* in, size_t n, bool last, std::string* out,
                         size_t* bad_at) {
    const encode_stream at_start = *st;
    const size_t out_start = out->size();
    for (size_t pos = 0;;) {
        size_t rest = n - pos;
        size_t done = encode_as_read(st, in + pos, rest, last, out);
        pos += done;
        if (done == rest) {
            return true;
        }
        const void* lf = memchr(in + pos, '\n', n - pos);
        size_t end = lf == nullptr ? n : static_cast<size_t>(static_cast<const char*>(lf) - in) + 1;
        const char* line = in + pos;
        size_t len = end - pos;
        bool line_last = last && end == n;
        size_t stable = stable_run(reinterpret_cast<const utf8proc_uint8_t*>(line), 0, len);
        std::string nfc;
        if (!append_nfc(line, len, stable, &nfc, bad_at)) {
            *bad_at += pos;
            *st = at_start;
            out->resize(out_start);
            return false;
        }
        encode_checked(st, nfc.data(), nfc.size(), line_last, out);
        pos = end;
        if (pos == n) {
            return true;
        }
    }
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
    // Text with neither, such as Greek words between no-break spaces: before the last
    // stable character, since normalisation never reaches across one.
    for (size_t i = n; i-- > 1;) {
        if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80 && stable_char(in, i, n) > 0) {
            return i;
        }
    }
    return 0;
}

namespace tessarix {

// note [blocks as the program reads them]
// What the encoder writes depends on where its blocks end, so an encoder fed in pieces cuts
// its input where tessarix-encode does, whatever the pieces: it gathers ENCODE_BLOCK bytes
// (twice as many, and so on, while no cut is allowed in them, which takes a stretch with no
// stable character, such as a run of combining marks), encodes them up to the last place
// encode_cut allows, and keeps the rest for the next block; the end of the input ends the
// last block. So to_betacode, an encoder and the program give the same bytes, and memory
// stays flat on text of any length.
constexpr size_t ENCODE_BLOCK = 1 << 16;

struct encoder::state {
    encode_stream st;
    std::string held;  // input not yet encoded
    size_t room;       // bytes a block gathers: ENCODE_BLOCK, doubled while no cut is allowed
    size_t consumed;   // input bytes encoded before held
};

static void start(encoder::state& e, const betacode_options& options) {
    encode_stream_start(&e.st, options.upper);
    e.st.check = options.check;
    e.held.clear();
    e.room = ENCODE_BLOCK;
    e.consumed = 0;
}

// Encodes the first n bytes held, the last block of the input when last is set.
static void encode_held(encoder::state& e, size_t n, bool last, std::string& out) {
    size_t bad_at = 0;
    if (!encode_stream_block(&e.st, e.held.data(), n, last, &out, &bad_at)) {
        size_t at = e.consumed + bad_at;
        throw error(ERROR_UTF8, "the text is not UTF-8 at byte " + std::to_string(at), at);
    }
    e.held.erase(0, n);
    e.consumed += n;
}

encoder::encoder(betacode_options options) : state_(new state) { start(*state_, options); }
encoder::~encoder() = default;
encoder::encoder(encoder&&) noexcept = default;
encoder& encoder::operator=(encoder&&) noexcept = default;

void encoder::write(std::string_view utf8, std::string& out) {
    state& e = *state_;
    while (!utf8.empty()) {
        size_t take = std::min(utf8.size(), e.room - e.held.size());
        e.held.append(utf8.substr(0, take));
        utf8.remove_prefix(take);
        if (e.held.size() < e.room) {
            return;
        }
        size_t cut = encode_cut(e.held.data(), e.held.size());
        if (cut == 0) {
            e.room *= 2;  // a block with no place where it may end
            continue;
        }
        encode_held(e, cut, false, out);
    }
}

void encoder::finish(std::string& out) {
    state& e = *state_;
    betacode_options options;
    options.upper = e.st.upper;
    options.check = e.st.check;
    encode_held(e, e.held.size(), true, out);
    start(e, options);
}

std::string to_betacode(std::string_view utf8, betacode_options options) {
    encoder e(options);
    std::string out;
    e.write(utf8, out);
    e.finish(out);
    return out;
}

}  // namespace tessarix
