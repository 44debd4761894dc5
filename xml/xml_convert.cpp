// Conversion, checks and fixes of the Beta Code inside an XML document, on expat's events and
// byte positions, through the library's converter and checks and the caller's fix.
#include "xml_convert.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string_view>

#include "utf8.h"

constexpr const char* MSG_ENCODING = "encoding \"";  // then the declared name
constexpr const char* MSG_ENCODING_END = "\" is not supported: only UTF-8 and US-ASCII are read";
constexpr const char* MSG_READ = "error reading '";  // then the name, "': " and the reason
constexpr const char* MSG_UTF16 =
    "encoding UTF-16 is not supported: only UTF-8 and US-ASCII are read";
constexpr const char* MSG_NO_MEMORY = ": out of memory";  // after the name
constexpr const char* MSG_NOT_XML = "the Beta Code here converts to U+";  // then the code point
constexpr const char* MSG_NOT_XML_END = ", which XML 1.0 cannot hold";
constexpr size_t SNIFF_BYTES = 2;       // read before the parser starts: a UTF-16 document shows
constexpr size_t COMPACT_AT = 1 << 16;  // settled text kept before it is dropped from the front

// note [copying by byte positions]
// The output is the input with some stretches of it replaced: the character data of Greek
// elements and the values of the named attributes. Everything else is copied from the raw
// input bytes, never rebuilt from what the parser reports, so declarations, references,
// quotes and spacing come out as they were. The raw bytes from `copied` on are kept in
// `pending` until they are written. Every handler learns its event's input position from
// expat; after each block the bytes up to the end of the last event are settled and written,
// unless a Greek stretch is still open (its raw bytes may yet be replaced). So `pending`
// holds one block, a token that expat has not finished and what an open stretch has not
// settled: its size does not grow with the document.
//
// A stretch is the character data between two events of any other kind (tags, comments,
// processing instructions, CDATA markers, references kept as written), or the part of a
// named attribute's value between two references to entities, which are kept as written too.
// Its text is what the parser decoded, except that line ends are taken as they stand in the
// input, so that a CRLF file keeps its CRLF.
//
// note [a stretch in pieces]
// A stretch reaches the converter piece by piece as the parser reports it (a line, a
// reference), and what the converter gives back is written as it comes, so memory does not
// grow with a long text node. While that output is the stretch's own text byte for byte,
// nothing is written for it: the raw input is copied instead, references as written, as far
// as the output has matched (a reference once all it stands for is matched). From the first
// byte where the output differs, the stretch is written converted and escaped and its raw
// bytes are passed over. So a stretch that the conversion leaves as it was is copied as it
// was written: Greek already in Unicode is not touched at all.

enum stretch_kind { IN_TEXT, IN_CDATA, IN_VALUE };

// A place in the document.
struct place {
    int line;       // from 1
    int column;     // in bytes, from 1, as tessarix-lint counts
    int character;  // in characters, from 1, as the parser's messages count
};

// Where a piece of a stretch's text comes from.
struct segment {
    size_t len;           // bytes of text
    XML_Index raw_start;  // the input bytes it stands for
    XML_Index raw_end;
    bool as_written;  // the text is those bytes; else a reference or a line end read as a space
    place at;         // where raw_start is
};

struct stretch {
    bool open = false;
    stretch_kind kind = IN_TEXT;
    char quote = 0;                // IN_VALUE: the value's quote character
    XML_Index raw_end = 0;         // the end of its last piece
    bool changed = false;          // written converted from some byte on
    std::string text;              // its text from `settled` on; when checking, all of it
    size_t settled = 0;            // bytes of text copied raw or written
    size_t matched = 0;            // bytes after those that the output has matched
    std::deque<segment> segments;  // where text[settled...] comes from
    char last[2] = {0, 0};         // the last two bytes of its output, for "]]>"
    bool ends_in_cr = false;       // its last piece is a line end written as a CR alone
    bool cdata_closed = false;     // IN_CDATA: its section closed for references, not yet opened
    std::string carry;             // output that ends inside a character, kept for the rest
    place at = {};                 // where it begins, for messages
};

struct xml_run {
    XML_Parser parser;           // the run's parser; its user data is this record
    const xml_options* options;  // what is Greek, which attributes are converted
    FILE* out;                   // where the document goes; null when checking
    const std::function<void(const tessarix::finding_view&)>* each;  // checking: the findings
    const xml_fixer* fix;         // fixing: the caller's fix of a stretch; else null
    const char* name;             // the input's name, for messages
    tessarix::converter converter;  // one stretch at a time; finish() starts it afresh
    std::string output;             // what the converter gave back last, or the fixed stretch
    std::vector<tessarix::rewrite> rewrites;  // fixing: the rewrites of the stretch
    std::string pending;            // raw input from pending_base on, not yet written
    XML_Index pending_base = 0;     // input offset of pending[0]
    XML_Index copied = 0;           // input before this offset is written
    XML_Index event_end = 0;        // end of the last event reported
    std::vector<char> greek;        // for each open element: 1 when its language is Greek
    bool in_cdata = false;          // inside a CDATA section
    bool ascii = false;             // declared US-ASCII: write the converted Greek as references
    stretch st;                     // the stretch being converted or checked
    std::string failure;            // a refusal from inside a handler, stops the parse
    XML_Index cursor = 0;           // an input offset that place_of has reached
    place cursor_at = {1, 1, 1};    // its place
    bool after_cr = false;          // the byte before cursor is a CR: an LF then ends no line
};

static bool equal_no_case(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

void default_greek_langs(xml_options* options) { options->greek_langs = {"greek", "grc", "grc-*"}; }

void add_greek_langs(xml_options* options, const char* list) {
    while (*list != '\0') {
        size_t n = strcspn(list, ",");
        if (n > 0) {
            options->greek_langs.emplace_back(list, n);
        }
        list += list[n] == ',' ? n + 1 : n;
    }
}

void take_lang_option(xml_options* options, bool* given, const char* list) {
    if (!*given) {
        options->greek_langs.clear();
        *given = true;
    }
    add_greek_langs(options, list);
}

bool is_greek_lang(const xml_options& options, const char* value) {
    size_t n = strlen(value);
    for (const std::string& lang : options.greek_langs) {
        size_t k = lang.size();
        if (k >= 2 && lang.compare(k - 2, 2, "-*") == 0) {  // a prefix, the hyphen included
            if (n > k - 1 && equal_no_case(value, lang.data(), k - 1)) {
                return true;
            }
        } else if (n == k && equal_no_case(value, lang.data(), k)) {
            return true;
        }
    }
    return false;
}

static bool is_named_attribute(const xml_options& options, const char* name) {
    for (const std::string& a : options.attributes) {
        if (a == name) {
            return true;
        }
    }
    return false;
}

// Stops the parse with "NAME:LINE:COLUMN: reason".
static void fail_at(xml_run* r, int line, int column, const std::string& reason) {
    if (r->failure.empty()) {
        r->failure = std::string(r->name) + ":" + std::to_string(line) + ":" +
                     std::to_string(column) + ": " + reason;
    }
    XML_StopParser(r->parser, XML_FALSE);
}

// Stops the parse with the reason placed where the parser is, as it counts.
static void fail_here(xml_run* r, const std::string& reason) {
    fail_at(r, static_cast<int>(XML_GetCurrentLineNumber(r->parser)),
            static_cast<int>(XML_GetCurrentColumnNumber(r->parser)) + 1, reason);
}

// Runs a handler's work: the converter's refusal (a span past its cap) and a failed
// allocation stop the parse with a message instead of passing through expat.
template <typename F>
static void guarded(xml_run* r, F work) {
    if (!r->failure.empty()) {
        return;
    }
    try {
        work();
    } catch (const tessarix::error& e) {
        fail_at(r, r->st.at.line, r->st.at.character, e.what());
    } catch (const std::bad_alloc&) {
        r->failure = std::string(r->name) + MSG_NO_MEMORY;
        XML_StopParser(r->parser, XML_FALSE);
    }
}

// Notes the position of the event being reported and returns its input offset.
static XML_Index event_start(xml_run* r) {
    XML_Index start = XML_GetCurrentByteIndex(r->parser);
    XML_Index end = start + XML_GetCurrentByteCount(r->parser);
    if (end > r->event_end) {
        r->event_end = end;
    }
    return start;
}

static const char* raw_at(const xml_run* r, XML_Index offset) {
    assert(offset >= r->pending_base);
    return r->pending.data() + (offset - r->pending_base);
}

// Moves *at past the n bytes at p: LF, CR LF and CR each end a line, as for the parser;
// *after_cr says whether the byte before p is a CR.
static void advance_place(const char* p, size_t n, place* at, bool* after_cr) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '\r' || p[i] == '\n') {
            at->line += p[i] == '\r' || !*after_cr;
            at->column = at->character = 1;
        } else {
            at->column++;
            at->character += (p[i] & 0xC0) != 0x80;  // not a continuation byte
        }
        *after_cr = p[i] == '\r';
    }
}

// The place of an input offset at or after the cursor, which moves there.
static place place_of(xml_run* r, XML_Index offset) {
    if (offset > r->cursor) {
        advance_place(raw_at(r, r->cursor), static_cast<size_t>(offset - r->cursor), &r->cursor_at,
                      &r->after_cr);
        r->cursor = offset;
    }
    return r->cursor_at;
}

static void put(xml_run* r, const char* p, size_t n) {
    if (r->out != nullptr) {
        fwrite(p, 1, n, r->out);
    }
}

// Writes the raw input from `copied` up to offset.
static void copy_to(xml_run* r, XML_Index offset) {
    if (offset > r->copied) {
        put(r, raw_at(r, r->copied), static_cast<size_t>(offset - r->copied));
        r->copied = offset;
    }
}

// The code point of the character the converter wrote at s[i], and its length in *n. It
// writes whole characters; the one sequence that is not UTF-8 is a surrogate, the three bytes
// ED A0 80 to ED BF BF that a "\u" escape writes, which XML cannot hold either.
static uint32_t code_point_at(std::string_view s, size_t i, size_t* n) {
    codept cp = 0;
    int len = utf8_decode(s.data() + i, s.size() - i, &cp);
    if (len == 0) {
        *n = std::min<size_t>(3, s.size() - i);
        return *n < 3 ? 0xD800 : 0xD000 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
    }
    *n = static_cast<size_t>(len);
    return cp;
}

// XML 1.0's Char: no control character but tab and line ends, no surrogate, no U+FFFE, U+FFFF.
static bool is_xml_char(uint32_t cp) {
    return cp >= 0x20 ? (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000)
                      : cp == '\t' || cp == '\n' || cp == '\r';
}

// Whether the character at s[i] can stand in XML; when not, the parse is stopped with a
// message that names it, at the place where the stretch begins.
static bool is_xml_char_at(xml_run* r, std::string_view s, size_t i) {
    unsigned char c = s[i];
    if (c >= 0x20 && c != 0xED && c != 0xEF) {
        return true;  // no character that XML lacks begins with it
    }
    size_t n;
    uint32_t cp = code_point_at(s, i, &n);
    if (is_xml_char(cp)) {
        return true;
    }
    char hex[16];
    snprintf(hex, sizeof hex, "%04X", cp);
    fail_at(r, r->st.at.line, r->st.at.character, MSG_NOT_XML + std::string(hex) + MSG_NOT_XML_END);
    return false;
}

// The byte k places before s[i] in the stretch's output, from its last bytes when s does
// not reach that far back.
static char byte_before(const stretch& st, std::string_view s, size_t i, size_t k) {
    return i >= k ? s[i - k] : st.last[2 - (k - i)];
}

// The reference that stands for s[i] in the stretch's kind of place: "&" and "<" always,
// ">" after "]]" in text, where "]]>" would end nothing, and in a value its quote and the
// white space that the parser would otherwise read as a space.
static const char* escape_of(const stretch& st, std::string_view s, size_t i) {
    char quote = st.kind == IN_VALUE ? st.quote : 0;
    switch (s[i]) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return quote == 0 && byte_before(st, s, i, 1) == ']' && byte_before(st, s, i, 2) == ']'
                       ? "&gt;"
                       : nullptr;
        case '"':
            return quote == '"' ? "&quot;" : nullptr;
        case '\'':
            return quote == '\'' ? "&apos;" : nullptr;
        case '\t':
            return quote != 0 ? "&#9;" : nullptr;
        case '\n':
            return quote != 0 ? "&#10;" : nullptr;
        case '\r':
            return quote != 0 ? "&#13;" : nullptr;
    }
    return nullptr;
}

static void note_last(stretch* st, std::string_view s) {
    if (s.size() >= 2) {
        st->last[0] = s[s.size() - 2];
        st->last[1] = s.back();
    } else if (s.size() == 1) {
        st->last[0] = st->last[1];
        st->last[1] = s[0];
    }
}

// Where s stops being whole characters: the start of a last sequence that is cut short.
static size_t whole_characters(std::string_view s) {
    for (size_t k = 1; k <= 3 && k <= s.size(); k++) {
        unsigned char c = s[s.size() - k];
        if (c < 0x80) {
            return s.size();
        }
        if (c >= 0xC0) {
            size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return n > k ? s.size() - k : s.size();
        }
    }
    return s.size();
}

// Writes s, the next part of the converted stretch, escaped for where it goes; inside CDATA,
// where no reference works, a "]]>" closes the section after the "]]" and opens another for
// the ">", and with ascii what is not ASCII goes out as character references (in CDATA, the
// section closed around them). False, with the parse stopped, for a character that XML cannot
// hold. Unless final, a character cut short at the end of s waits for the rest, and a section
// closed for references is opened again only for the next ASCII byte, so that the pieces of a
// stretch write what it writes whole.
static bool write_converted(xml_run* r, std::string_view s, bool final) {
    stretch& st = r->st;
    std::string joined;
    if (!st.carry.empty()) {
        joined = st.carry;
        joined.append(s);
        s = joined;
    }
    size_t end = final ? s.size() : whole_characters(s);
    std::string rest(s.substr(end));
    s = s.substr(0, end);
    size_t done = 0;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = s[i];
        const char* esc = nullptr;
        if (!is_xml_char_at(r, s, i)) {
            return false;
        }
        if (c >= 0x80 && r->ascii) {
            put(r, s.data() + done, i - done);
            if (st.kind == IN_CDATA && !st.cdata_closed) {
                put(r, "]]>", 3);
                st.cdata_closed = true;
            }
            for (size_t n = 1; i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80; i += n) {
                if (!is_xml_char_at(r, s, i)) {
                    return false;
                }
                char ref[16];
                int len = snprintf(ref, sizeof ref, "&#x%X;", code_point_at(s, i, &n));
                put(r, ref, static_cast<size_t>(len));
            }
            i = std::min(i, s.size());
            done = i--;
            continue;
        }
        if (st.cdata_closed) {  // ASCII after references: the section again
            put(r, "<![CDATA[", 9);
            st.cdata_closed = false;
        }
        if (st.kind == IN_CDATA && c == '>' && byte_before(st, s, i, 1) == ']' &&
            byte_before(st, s, i, 2) == ']') {
            put(r, s.data() + done, i - done);
            put(r, "]]><![CDATA[", 12);
            done = i;
        } else if (st.kind != IN_CDATA && (esc = escape_of(st, s, i)) != nullptr) {
            put(r, s.data() + done, i - done);
            put(r, esc, strlen(esc));
            done = i + 1;
        }
    }
    put(r, s.data() + done, s.size() - done);
    if (final && st.cdata_closed) {
        put(r, "<![CDATA[", 9);
        st.cdata_closed = false;
    }
    note_last(&st, s);
    st.carry = rest;
    return true;
}

// Copies the raw input of what the output has matched, as far as it can be copied: a
// reference waits until all it stands for is matched.
static void settle(xml_run* r) {
    stretch& st = r->st;
    while (st.matched > 0 && !st.segments.empty()) {
        segment& s = st.segments.front();
        size_t take = std::min(st.matched, s.len);
        if (!s.as_written && take < s.len) {
            break;
        }
        copy_to(r, s.as_written ? s.raw_start + static_cast<XML_Index>(take) : s.raw_end);
        note_last(&st, std::string_view(st.text).substr(st.settled, take));
        st.settled += take;
        st.matched -= take;
        if (take == s.len) {
            st.segments.pop_front();
        } else {
            s.len -= take;
            s.raw_start += static_cast<XML_Index>(take);
        }
    }
    if (st.settled >= COMPACT_AT && st.settled * 2 >= st.text.size()) {
        st.text.erase(0, st.settled);
        st.settled = 0;
    }
}

// Takes what the converter gave back for the stretch (note [a stretch in pieces]).
static void take_output(xml_run* r, bool final) {
    stretch& st = r->st;
    std::string_view out = r->output;
    if (st.changed) {
        write_converted(r, out, final);
        return;
    }
    std::string_view ahead = std::string_view(st.text).substr(st.settled + st.matched);
    size_t m = 0;
    while (m < out.size() && m < ahead.size() && out[m] == ahead[m]) {
        m++;
    }
    st.matched += m;
    settle(r);
    if (m == out.size() && !(final && m < ahead.size())) {
        return;  // still the text as written
    }
    std::string held = st.text.substr(st.settled, st.matched);  // inside a reference
    st.changed = true;
    st.text.clear();
    st.segments.clear();
    st.settled = st.matched = 0;
    if (write_converted(r, held, false)) {
        write_converted(r, out.substr(m), final);
    }
    r->copied = st.raw_end;
}

static void begin_stretch(xml_run* r, stretch_kind kind, char quote, XML_Index raw_start,
                          const place& at) {
    copy_to(r, raw_start);
    stretch& st = r->st;
    st.open = true;
    st.at = at;
    st.kind = kind;
    st.quote = quote;
    st.changed = false;
    st.text.clear();
    st.segments.clear();
    st.settled = st.matched = 0;
    st.last[0] = st.last[1] = 0;
    st.carry.clear();
    st.cdata_closed = false;
}

// The next piece of the stretch, its text standing for the input [raw_start, raw_end).
static void add_piece(xml_run* r, std::string_view text, XML_Index raw_start, XML_Index raw_end,
                      bool as_written, const place& at) {
    stretch& st = r->st;
    st.raw_end = raw_end;
    if (!st.changed) {
        st.text.append(text);
        st.segments.push_back({text.size(), raw_start, raw_end, as_written, at});
    }
    if (r->out == nullptr || r->fix != nullptr) {
        return;  // checked or fixed whole at its end
    }
    r->output.clear();
    r->converter.write(text, r->output);
    take_output(r, false);
    if (st.changed) {
        r->copied = raw_end;
    }
}

// Where the findings on a stretch's text are in the document. The findings come in order,
// each line's from its start, so each is found from the one before.
struct finding_placer {
    int line = 1;           // the line of the finding before, in the text
    size_t line_start = 0;  // its first byte
    size_t seg = 0;         // the segment of the finding before
    size_t seg_start = 0;   // its first byte in the text
};

// The place in the document of the text's byte at line, column (from 1).
static place place_in_document(const stretch& st, finding_placer* p, int line, int column) {
    if (line < p->line) {
        *p = finding_placer();  // the text of a call before
    }
    for (; p->line < line; p->line++) {
        p->line_start = st.text.find('\n', p->line_start) + 1;
    }
    size_t at = std::min(p->line_start + static_cast<size_t>(column) - 1, st.text.size() - 1);
    if (at < p->seg_start) {
        p->seg = 0, p->seg_start = 0;
    }
    for (; p->seg + 1 < st.segments.size() && p->seg_start + st.segments[p->seg].len <= at;
         p->seg++) {
        p->seg_start += st.segments[p->seg].len;
    }
    const segment& s = st.segments[p->seg];
    place doc = s.at;
    if (s.as_written) {
        bool after_cr = false;  // no segment starts inside a CR LF
        advance_place(st.text.data() + p->seg_start, at - p->seg_start, &doc, &after_cr);
    }
    return doc;
}

// Hands on the findings on the whole stretch, each at its place in the document.
static void check_stretch(xml_run* r) {
    stretch& st = r->st;
    st.text += '\n';  // its end is a word end, as a line end after it makes it
    finding_placer p;
    tessarix::lint(st.text, [&](const tessarix::finding_view& f) {
        place doc = place_in_document(st, &p, f.line, f.column);
        (*r->each)({doc.line, doc.column, f.check, f.message, f.text});
    });
}

// note [fixing a stretch]
// A stretch is fixed whole, as one input, at its end: until then `copied` stays at its start,
// so its raw bytes are all in `pending`. What each rewrite of the fix wrote is written escaped
// as converted text is, in place of the raw bytes of what it took, and the raw bytes between
// the rewrites are copied as they stand: a reference or a line end that no rewrite took stays
// as written. A rewrite begins and ends between characters, so never inside a reference,
// each of which stands for one. Only a "]]>" that a rewrite and the bytes after it would make
// takes more: the "]" and ">" after the rewrite are written with it, the ">" escaped.

// Where the stretch's text bytes are in the input, asked in order.
struct text_cursor {
    size_t seg = 0;        // the segment of the offset asked last, or the one after it
    size_t seg_start = 0;  // its first byte in the text
};

// The input offset of the text offset at, which is between two characters.
static XML_Index raw_offset(const stretch& st, text_cursor* c, size_t at) {
    for (; c->seg + 1 < st.segments.size() && c->seg_start + st.segments[c->seg].len <= at;
         c->seg++) {
        c->seg_start += st.segments[c->seg].len;
    }
    const segment& s = st.segments[c->seg];
    if (at == c->seg_start) {
        return s.raw_start;
    }
    assert(s.as_written || at == c->seg_start + s.len);
    return s.as_written ? s.raw_start + static_cast<XML_Index>(at - c->seg_start) : s.raw_end;
}

// Whether the output before out_at and the text from at on make a "]]>" across them.
static bool closes_section(std::string_view fixed, size_t out_at, std::string_view text,
                           size_t at) {
    auto out = [&](size_t back) { return out_at >= back ? fixed[out_at - back] : '\0'; };
    auto in = [&](size_t ahead) { return at + ahead < text.size() ? text[at + ahead] : '\0'; };
    return (out(2) == ']' && out(1) == ']' && in(0) == '>') ||
           (out(1) == ']' && in(0) == ']' && in(1) == '>');
}

// Writes the stretch fixed: its first n bytes of text became `fixed` through `rewrites`
// (note [fixing a stretch]). False, with the parse stopped, when it cannot be written.
static bool write_fixed(xml_run* r, std::string_view fixed,
                        const std::vector<tessarix::rewrite>& rewrites, size_t n) {
    stretch& st = r->st;
    std::string_view text(st.text.data(), n);
    text_cursor c;
    for (size_t k = 0; k < rewrites.size(); ++k) {
        const tessarix::rewrite& w = rewrites[k];
        size_t end = w.in_at + w.in_len;
        size_t out_end = w.out_at + w.out_len;
        size_t copied_to = k + 1 < rewrites.size() ? rewrites[k + 1].in_at : n;
        while (st.kind != IN_VALUE && end < copied_to &&
               closes_section(fixed, out_end, text, end)) {
            end++, out_end++;
        }
        copy_to(r, raw_offset(st, &c, w.in_at));
        st.last[0] = w.out_at >= 2 ? fixed[w.out_at - 2] : '\0';
        st.last[1] = w.out_at >= 1 ? fixed[w.out_at - 1] : '\0';
        if (!write_converted(r, fixed.substr(w.out_at, out_end - w.out_at), true)) {
            return false;
        }
        r->copied = raw_offset(st, &c, end);
    }
    return true;
}

// Fixes the whole stretch, or with no output checks it, through the caller's fix; the
// findings left are handed on at their places in the document.
static void fix_stretch(xml_run* r) {
    stretch& st = r->st;
    st.text += '\n';  // its end is a word end, as a line end after it makes it
    size_t n = st.text.size() - 1;
    bool writing = r->out != nullptr;
    r->output.clear();
    r->rewrites.clear();
    finding_placer p;
    (*r->fix)(st.text, writing ? &r->output : nullptr, writing ? &r->rewrites : nullptr,
              [&](const tessarix::finding_view& f) {
                  place doc = place_in_document(st, &p, f.line, f.column);
                  (*r->each)({doc.line, doc.column, f.check, f.message, f.text});
              });
    if (!writing) {
        return;
    }
    assert(!r->output.empty() && r->output.back() == '\n');
    assert(r->rewrites.empty() || r->rewrites.back().in_at + r->rewrites.back().in_len <= n);
    write_fixed(r, std::string_view(r->output).substr(0, r->output.size() - 1), r->rewrites, n);
}

// Ends the open stretch: the rest of its conversion, its checks or its fix.
static void end_stretch(xml_run* r) {
    stretch& st = r->st;
    if (!st.open) {
        return;
    }
    st.open = false;
    if (r->fix != nullptr) {
        fix_stretch(r);
        return;
    }
    if (r->out == nullptr) {
        check_stretch(r);
        return;
    }
    r->output.clear();
    r->converter.finish(r->output);
    take_output(r, true);
    if (st.changed) {
        r->copied = st.raw_end;
    }
}

static void on_character_data(void* data, const XML_Char* s, int len) {
    xml_run* r = static_cast<xml_run*>(data);
    guarded(r, [&] {
        XML_Index start = event_start(r);
        if (r->greek.empty() || !r->greek.back()) {
            return;  // copied raw
        }
        XML_Index end = start + XML_GetCurrentByteCount(r->parser);
        const char* raw = raw_at(r, start);
        bool reference = raw[0] == '&' && !r->in_cdata;
        // A CR written raw would be read as a line end, and an LF written after a CR that ends
        // a line would be read as part of it: keep such references as written.
        if (reference && len == 1 &&
            (s[0] == '\r' || (s[0] == '\n' && r->st.open && r->st.ends_in_cr))) {
            end_stretch(r);
            return;
        }
        place at = place_of(r, start);
        if (!r->st.open) {
            begin_stretch(r, r->in_cdata ? IN_CDATA : IN_TEXT, 0, start, at);
        }
        bool line_end = !reference && len == 1 && s[0] == '\n';
        std::string_view text = line_end ? std::string_view(raw, static_cast<size_t>(end - start))
                                         : std::string_view(s, static_cast<size_t>(len));
        add_piece(r, text, start, end, !reference, at);
        r->st.ends_in_cr = line_end && text == "\r";
    });
}

// One attribute of a start tag: offsets from the "<", and the quote character.
struct attribute_span {
    size_t name, name_len, value, value_len;
    char quote;
};

static bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the next attribute of a start tag that the parser has accepted, from *pos on.
static bool next_attribute(const char* tag, size_t n, size_t* pos, attribute_span* a) {
    size_t i = *pos;
    while (i < n && is_xml_space(tag[i])) {
        i++;
    }
    if (i >= n || tag[i] == '/' || tag[i] == '>') {
        return false;
    }
    a->name = i;
    while (i < n && tag[i] != '=' && !is_xml_space(tag[i])) {
        i++;
    }
    a->name_len = i - a->name;
    while (i < n && tag[i] != '"' && tag[i] != '\'') {  // space, "=", space
        i++;
    }
    a->quote = tag[i];
    a->value = ++i;
    while (i < n && tag[i] != a->quote) {
        i++;
    }
    a->value_len = i - a->value;
    *pos = i + 1;
    return i < n;
}

static void append_utf8(std::string* s, uint32_t cp) {
    if (cp < 0x80) {
        *s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *s += static_cast<char>(0xC0 | cp >> 6);
        *s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *s += static_cast<char>(0xE0 | cp >> 12);
        *s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *s += static_cast<char>(0xF0 | cp >> 18);
        *s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// What a character reference or a predefined entity stands for ("#x3b1", "amp"); false for a
// reference to another entity, which is kept as written.
static bool decode_reference(std::string_view ref, std::string* text) {
    static constexpr struct {
        std::string_view name;
        char c;
    } predefined[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    text->clear();
    if (!ref.empty() && ref[0] == '#') {
        bool hex = ref.size() > 1 && ref[1] == 'x';
        uint32_t cp = static_cast<uint32_t>(
            strtoul(std::string(ref.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10));
        append_utf8(text, cp);  // the parser has checked that it is a character
        return true;
    }
    for (const auto& p : predefined) {
        if (ref == p.name) {
            *text = p.c;
            return true;
        }
    }
    return false;
}

// Converts a named attribute's value, the raw bytes [v, v + n) at input offset base: its
// references decoded but those to entities, which are kept as written and split it into
// stretches, and its line ends and tabs read as spaces, as the parser reads them.
static void convert_value(xml_run* r, const char* v, size_t n, XML_Index base, char quote,
                          place at) {
    std::string decoded;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        std::string_view text;
        bool as_written = false;
        if (v[i] == '&') {
            j = static_cast<const char*>(memchr(v + i, ';', n - i)) - v + 1;
            if (!decode_reference(std::string_view(v + i + 1, j - i - 2), &decoded)) {
                end_stretch(r);  // an entity's reference, copied as written with what follows
            }
            text = decoded;
        } else if (v[i] == '\r' || v[i] == '\n' || v[i] == '\t') {
            j = v[i] == '\r' && i + 1 < n && v[i + 1] == '\n' ? i + 2 : i + 1;
            text = " ";
        } else {
            while (j < n && v[j] != '&' && v[j] != '\r' && v[j] != '\n' && v[j] != '\t') {
                j++;
            }
            text = std::string_view(v + i, j - i);
            as_written = true;
        }
        if (!text.empty()) {
            if (!r->st.open) {
                begin_stretch(r, IN_VALUE, quote, base + static_cast<XML_Index>(i), at);
            }
            add_piece(r, text, base + static_cast<XML_Index>(i), base + static_cast<XML_Index>(j),
                      as_written, at);
        }
        bool after_cr = false;  // a value's CR LF is one piece
        advance_place(v + i, j - i, &at, &after_cr);
        i = j;
    }
    end_stretch(r);
}

// Writes VALUE in place of the raw value of an attribute.
static void replace_value(xml_run* r, XML_Index value, size_t value_len, char quote) {
    copy_to(r, value);
    r->st.at = place_of(r, value);
    r->st.kind = IN_VALUE;
    r->st.quote = quote;
    r->st.last[0] = r->st.last[1] = 0;
    write_converted(r, r->options->set_lang, true);
    r->copied = value + static_cast<XML_Index>(value_len);
}

// Rewrites the attributes of a start tag that are to change: the named ones converted, the
// language value at index lang_at (or -1) replaced by --set-lang's.
static void rewrite_attributes(xml_run* r, XML_Index start, const XML_Char** atts, int specified,
                               int lang_at) {
    const char* tag = raw_at(r, start);
    size_t len = XML_GetCurrentByteCount(r->parser);
    size_t pos = 1;
    while (pos < len && !is_xml_space(tag[pos]) && tag[pos] != '/' && tag[pos] != '>') {
        pos++;  // the element name
    }
    place at = place_of(r, start);
    bool after_cr = false;
    size_t seen = 0;  // `at` is the place of tag[seen]
    for (int k = 0; k < specified; k += 2) {
        attribute_span a;
        bool found = next_attribute(tag, len, &pos, &a);
        assert(found && strlen(atts[k]) == a.name_len &&
               memcmp(atts[k], tag + a.name, a.name_len) == 0);
        (void)found;
        XML_Index value = start + static_cast<XML_Index>(a.value);
        if (k == lang_at) {
            replace_value(r, value, a.value_len, a.quote);
        } else if (is_named_attribute(*r->options, atts[k])) {
            advance_place(tag + seen, a.value - seen, &at, &after_cr);
            seen = a.value;
            convert_value(r, tag + a.value, a.value_len, value, a.quote, at);
        }
        if (!r->failure.empty()) {
            return;
        }
    }
}

static void on_start_element(void* data, const XML_Char*, const XML_Char** atts) {
    xml_run* r = static_cast<xml_run*>(data);
    guarded(r, [&] {
        end_stretch(r);
        XML_Index start = event_start(r);
        int lang_at = -1;  // xml:lang, else lang; defaulted ones count too
        bool named = false;
        int specified = XML_GetSpecifiedAttributeCount(r->parser);  // an index into atts
        for (int k = 0; atts[k] != nullptr; k += 2) {
            if (strcmp(atts[k], "xml:lang") == 0 || (lang_at < 0 && strcmp(atts[k], "lang") == 0)) {
                lang_at = k;
            }
            named = named || (k < specified && is_named_attribute(*r->options, atts[k]));
        }
        bool own = lang_at >= 0 && is_greek_lang(*r->options, atts[lang_at + 1]);
        bool greek = lang_at >= 0 ? own : !r->greek.empty() && r->greek.back();
        r->greek.push_back(greek);
        bool set_lang =
            own && lang_at < specified && !r->options->set_lang.empty() && r->out != nullptr;
        if (named || set_lang) {
            rewrite_attributes(r, start, atts, specified, set_lang ? lang_at : -1);
        }
    });
}

static void on_end_element(void* data, const XML_Char*) {
    xml_run* r = static_cast<xml_run*>(data);
    guarded(r, [&] {
        end_stretch(r);
        event_start(r);
        r->greek.pop_back();
    });
}

static void on_cdata_start(void* data) {
    xml_run* r = static_cast<xml_run*>(data);
    guarded(r, [&] {
        end_stretch(r);
        event_start(r);
        r->in_cdata = true;
    });
}

static void on_cdata_end(void* data) {
    xml_run* r = static_cast<xml_run*>(data);
    guarded(r, [&] {
        end_stretch(r);
        event_start(r);
        r->in_cdata = false;
    });
}

// Every other event: comments, processing instructions, the DOCTYPE, references that stay
// as written. Setting this handler also keeps expat from expanding internal entities.
static void on_other(void* data, const XML_Char*, int) {
    xml_run* r = static_cast<xml_run*>(data);
    guarded(r, [&] {
        end_stretch(r);
        event_start(r);
    });
}

static void on_xml_decl(void* data, const XML_Char*, const XML_Char* encoding, int) {
    xml_run* r = static_cast<xml_run*>(data);
    guarded(r, [&] {
        event_start(r);
        r->ascii = encoding != nullptr && strcasecmp(encoding, "US-ASCII") == 0;
        if (encoding != nullptr && strcasecmp(encoding, "UTF-8") != 0 && !r->ascii) {
            fail_here(r, std::string(MSG_ENCODING) + encoding + MSG_ENCODING_END);
        }
    });
}

static void set_handlers(xml_run* r) {
    XML_Parser p = r->parser;
    XML_SetUserData(p, r);
    XML_SetDefaultHandler(p, on_other);
    XML_SetXmlDeclHandler(p, on_xml_decl);
    XML_SetElementHandler(p, on_start_element, on_end_element);
    XML_SetCharacterDataHandler(p, on_character_data);
    XML_SetCdataSectionHandler(p, on_cdata_start, on_cdata_end);
    // The external DTD is never read: references to what it declares pass as written.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

// A UTF-16 document, with a byte order mark or without one (a NUL among its first two bytes,
// which no UTF-8 document has): expat would follow it whatever encoding it is given.
static bool is_utf16(std::string_view start) {
    return !start.empty() && (start[0] == '\xFE' || start[0] == '\xFF' || start[0] == '\0' ||
                              (start.size() > 1 && start[1] == '\0'));
}

// Parses in block by block; false with the message in *error.
static bool parse_all(xml_run* r, FILE* in, size_t block_size, std::string* error) {
    std::vector<char> block(block_size);
    bool started = false;  // the parser has had the first bytes
    for (bool last = false; !last;) {
        size_t n = fread(block.data(), 1, block_size, in);
        if (n < block_size && ferror(in)) {
            *error = std::string(MSG_READ) + r->name + "': " + strerror(errno);
            return false;
        }
        last = n < block_size;
        r->pending.append(block.data(), n);
        std::string_view parse(block.data(), n);
        if (!started) {
            if (r->pending.size() < SNIFF_BYTES && !last) {
                continue;
            }
            if (is_utf16(r->pending)) {
                *error = std::string(r->name) + ":1:1: " + MSG_UTF16;
                return false;
            }
            started = true;
            parse = r->pending;
        }
        if (XML_Parse(r->parser, parse.data(), static_cast<int>(parse.size()), last) !=
                XML_STATUS_OK ||
            !r->failure.empty()) {
            if (r->failure.empty()) {
                fail_here(r, XML_ErrorString(XML_GetErrorCode(r->parser)));
            }
            *error = r->failure;
            return false;
        }
        if (!r->st.open) {
            copy_to(r, r->event_end);
        }
        place_of(r, r->copied);  // the bytes before copied go
        r->pending.erase(0, static_cast<size_t>(r->copied - r->pending_base));
        r->pending_base = r->copied;
    }
    guarded(r, [&] { end_stretch(r); });
    if (!r->failure.empty()) {
        *error = r->failure;
        return false;
    }
    copy_to(r, r->pending_base + static_cast<XML_Index>(r->pending.size()));
    return true;
}

static bool run(FILE* in, FILE* out, const std::function<void(const tessarix::finding_view&)>* each,
                const xml_fixer* fix, const xml_options& options, const char* name,
                size_t block_size, std::string* error) {
    try {
        // A declared encoding is checked, never obeyed.
        std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
            XML_ParserCreate("UTF-8"), XML_ParserFree);
        if (parser == nullptr) {
            throw std::bad_alloc();
        }
        xml_run r;
        r.parser = parser.get();
        r.options = &options;
        r.out = out;
        r.each = each;
        r.fix = fix;
        r.name = name;
        set_handlers(&r);
        return parse_all(&r, in, block_size, error);
    } catch (const std::bad_alloc&) {
        *error = std::string(name) + MSG_NO_MEMORY;
        return false;
    }
}

bool convert_xml(FILE* in, FILE* out, const xml_options& options, const char* name,
                 size_t block_size, std::string* error) {
    return run(in, out, nullptr, nullptr, options, name, block_size, error);
}

bool lint_xml(FILE* in, const xml_options& options, const char* name, size_t block_size,
              const std::function<void(const tessarix::finding_view&)>& each, std::string* error) {
    return run(in, nullptr, &each, nullptr, options, name, block_size, error);
}

bool fix_xml(FILE* in, FILE* out, const xml_options& options, const char* name, size_t block_size,
             const xml_fixer& fix, const std::function<void(const tessarix::finding_view&)>& each,
             std::string* error) {
    return run(in, out, &each, &fix, options, name, block_size, error);
}
