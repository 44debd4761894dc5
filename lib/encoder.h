// Unicode text to Beta Code that tessarix converts back to the same text, in NFC.
#ifndef TESSARIX_ENCODER_H
#define TESSARIX_ENCODER_H

#include <cstddef>
#include <string>

#include "convert.h"

// Appends to out the Beta Code of the n bytes of UTF-8 at in, which tessarix converts back
// to their NFC form; upper writes the upper-case style. Returns false, with *bad_at set to
// the offset of the first byte that is not valid UTF-8 and out as it was, if there is one.
bool encode_block(const char* in, size_t n, bool upper, std::string* out, size_t* bad_at);

// A stream encoded block by block: what tessarix will be in after the Beta Code written so
// far, which the next block continues from.
struct encode_stream {
    bool upper;                      // the upper-case style
    bool check;                      // the careful way, as --check: see note [the check]
    int mode;                        // language mode as yy_mode() numbers it
    int quote_open[N_QUOTE_STYLES];  // per quote style: 1 while a quotation is open
    int last_mask;                   // next bytes the last piece allows; -1 for any
    size_t fallbacks;                // stretches that did not convert back and went in spans
};

void encode_stream_start(encode_stream* st, bool upper);
// Appends the Beta Code of one block, which must end where encode_cut allows; last marks the
// end of the stream. Returns false as encode_block does, the stream unchanged.
bool encode_stream_block(encode_stream* st, const char* in, size_t n, bool last, std::string* out,
                         size_t* bad_at);
// The length of the longest prefix of the n bytes at in after which a block may end without
// splitting a character or what normalisation joins (after a line feed, else before an ASCII
// byte, else before a stable character: see note [normalising only where needed]); 0 when
// there is none.
size_t encode_cut(const char* in, size_t n);

#endif  // TESSARIX_ENCODER_H
