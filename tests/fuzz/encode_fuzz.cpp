// libFuzzer target: Beta Code from to_betacode converts back to the NFC form of any valid
// UTF-8, the same however it is fed and cut into blocks; on invalid UTF-8 the error names
// the first byte that is not UTF-8, and nothing of it or after it is written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "encoder.h"
#include "normalise.h"
#include "tessarix.h"
#include "tessarix/tessarix.hpp"
#include "utf8.h"

// The input: the text first, then, read from the end, `how`, the first size of the program's
// blocks, and the places where the text is cut into the pieces written to an encoder (16-bit
// numbers taken modulo the text's length plus one). Bit 0 of how chooses the upper-case
// style; bits 1 to 4 all set (one input in sixteen) repeat the text up to its first byte that
// is not UTF-8 to LONG_TEXT bytes, so that the library cuts it into blocks of its own, and
// leave out the ways that cut it as the others do.
constexpr size_t MAX_CUTS = 16;
constexpr uint8_t UPPER = 1;
constexpr uint8_t LONG = 0x1E;
constexpr size_t LONG_TEXT = (1 << 16) + 4096;
constexpr size_t NOT_BAD = SIZE_MAX;  // first_bad of valid UTF-8

[[noreturn]] static void fail(const char* what) {
    fprintf(stderr, "encode_fuzz: %s\n", what);
    abort();
}

static void must(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// The offset of the first byte that is not UTF-8, by the library's own decoder (utf8proc
// reads it for the encoder); NOT_BAD for none.
static size_t first_bad(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        codept cp = 0;
        int len = utf8_decode(s.data() + i, s.size() - i, &cp);
        if (len == 0) {
            return i;
        }
        i += static_cast<size_t>(len);
    }
    return NOT_BAD;
}

static std::string nfc(std::string_view s) {
    std::string r;
    append_nfc_at_once(s.data(), s.size(), &r);
    return r;
}

static std::string back(std::string_view beta) {
    tessarix::unicode_options o;
    o.word_end = false;
    return tessarix::to_unicode(beta, o);
}

static tessarix::betacode_options style(bool upper, bool check) {
    tessarix::betacode_options o;
    o.upper = upper;
    o.check = check;
    return o;
}

// The error of to_betacode: its offset, or NOT_BAD when it wrote Beta Code into *beta.
static size_t encode_whole(std::string_view text, bool upper, bool check, std::string* beta) {
    try {
        *beta = tessarix::to_betacode(text, style(upper, check));
        return NOT_BAD;
    } catch (const tessarix::error& e) {
        must(e.code() == tessarix::ERROR_UTF8, "to_betacode threw another error");
        return e.offset();
    }
}

// The same through an encoder fed the pieces; *beta holds what it wrote before a throw. After
// its finish the same encoder writes the same for the text whole.
static size_t encode_pieces(std::string_view text, const std::vector<size_t>& at, bool upper,
                            std::string* beta) {
    tessarix::encoder e(style(upper, false));
    size_t from = 0;
    try {
        for (size_t to : at) {
            e.write(text.substr(from, to - from), *beta);
            from = to;
        }
        e.write(text.substr(from), *beta);
        e.finish(*beta);
    } catch (const tessarix::error& err) {
        must(err.code() == tessarix::ERROR_UTF8, "the encoder threw another error");
        return err.offset();
    }
    std::string again;
    e.write(text, again);
    e.finish(again);
    must(again == *beta, "an encoder after its finish differs from a new one");
    return NOT_BAD;
}

// The blocks as tessarix-encode reads them, but from a first size of `block` bytes: each
// filled, cut where encode_cut allows and grown while it allows none, until a read comes
// short. Returns the offset of the error, or NOT_BAD with the Beta Code in *beta.
static size_t encode_blocks(std::string_view text, size_t block, bool upper, bool check,
                            std::string* beta) {
    encode_stream st;
    encode_stream_start(&st, upper);
    st.check = check;
    for (size_t pos = 0, room = block;;) {
        size_t have = std::min(room, text.size() - pos);
        bool eof = have < room;  // a short read: the program's fread met the end
        size_t cut = eof ? have : encode_cut(text.data() + pos, have);
        if (cut == 0 && !eof) {
            room *= 2;
            continue;
        }
        size_t bad_at = 0;
        if (!encode_stream_block(&st, text.data() + pos, cut, eof, beta, &bad_at)) {
            return pos + bad_at;
        }
        must(st.fallbacks == 0, "a block did not convert back and went in a span");
        pos += cut;
        if (eof) {
            return NOT_BAD;
        }
    }
}

static void check_valid(std::string_view text, const std::vector<size_t>& at, size_t block,
                        bool upper, bool long_text) {
    std::string beta;
    must(encode_whole(text, upper, false, &beta) == NOT_BAD, "to_betacode failed on UTF-8");
    must(back(beta) == nfc(text), "the Beta Code does not convert back to the NFC form");
    std::string fed;
    must(encode_pieces(text, at, upper, &fed) == NOT_BAD && fed == beta,
         "an encoder fed in pieces writes other Beta Code");
    if (long_text) {
        return;
    }
    std::string checked;
    must(encode_whole(text, upper, true, &checked) == NOT_BAD && checked == beta,
         "the checked way writes other Beta Code");
    char* out = nullptr;
    size_t len = 0;
    must(tessarix_to_betacode(text.data(), text.size(), upper, &out, &len) == TESSARIX_OK &&
             std::string_view(out, len) == beta,
         "tessarix_to_betacode differs");
    tessarix_free(out);
    std::string blocks[2];
    for (bool check : {false, true}) {
        must(encode_blocks(text, block, upper, check, &blocks[check]) == NOT_BAD,
             "a block failed on UTF-8");
    }
    must(back(blocks[0]) == nfc(text), "the Beta Code in blocks does not convert back");
    must(blocks[1] == blocks[0], "the checked way writes other Beta Code in blocks");
}

static void check_invalid(std::string_view text, const std::vector<size_t>& at, size_t block,
                          bool upper, bool long_text, size_t bad) {
    std::string beta;
    must(encode_whole(text, upper, false, &beta) == bad, "to_betacode names another byte");
    // What was written before the error is the Beta Code of whole blocks before the bad byte,
    // each ended as if "{" came next.
    const std::string valid = nfc(text.substr(0, bad));
    std::string fed;
    must(encode_pieces(text, at, upper, &fed) == bad, "the encoder names another byte");
    must(valid.starts_with(back(fed + "{}")),
         "the encoder wrote more than the text before the bad byte");
    if (long_text) {
        return;
    }
    must(encode_whole(text, upper, true, &beta) == bad, "the checked way names another byte");
    char untouched = 0;
    char* out = &untouched;
    size_t len = 7;
    must(tessarix_to_betacode(text.data(), text.size(), upper, &out, &len) == TESSARIX_ERROR_UTF8 &&
             out == &untouched && len == 7,
         "tessarix_to_betacode handed over a result for invalid UTF-8");
    std::string blocks;
    must(encode_blocks(text, block, upper, false, &blocks) == bad, "a block names another byte");
    must(valid.starts_with(back(blocks + "{}")),
         "the blocks before the bad one wrote more than the text before it");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    const size_t block = in.ConsumeIntegralInRange<size_t>(1, 256);
    std::vector<uint16_t> cuts(in.ConsumeIntegralInRange<size_t>(0, MAX_CUTS));
    for (uint16_t& c : cuts) {
        c = in.ConsumeIntegral<uint16_t>();
    }
    std::string text = in.ConsumeRemainingBytesAsString();
    size_t bad = first_bad(text);
    const bool long_text = (how & LONG) == LONG;
    if (long_text && bad != 0 && !text.empty()) {
        const std::string rest = text.substr(std::min(bad, text.size()));
        text.resize(text.size() - rest.size());
        for (size_t n = text.size(); text.size() < LONG_TEXT;) {
            text.append(text, 0, n);
        }
        bad = rest.empty() ? NOT_BAD : text.size();
        text += rest;
    }
    std::vector<size_t> at;
    for (uint16_t c : cuts) {
        at.push_back(c % (text.size() + 1));
    }
    std::sort(at.begin(), at.end());
    const bool upper = (how & UPPER) != 0;
    if (bad == NOT_BAD) {
        check_valid(text, at, block, upper, long_text);
    } else {
        check_invalid(text, at, block, upper, long_text, bad);
    }
    return 0;
}
