// Conversion of the Beta Code inside an XML document, on expat's events and byte positions.
#include "xml_convert.h"

#include <expat.h>
#include <strings.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "block.h"

constexpr const char* MSG_ENCODING = "encoding \"";  // then the declared name
constexpr const char* MSG_ENCODING_END = "\" is not supported: only UTF-8 and US-ASCII are read";
constexpr const char* MSG_READ = "error reading '";  // then the name, "': " and the reason
constexpr const char* MSG_UTF16 =
    "encoding UTF-16 is not supported: only UTF-8 and US-ASCII are read";
constexpr const char* MSG_NO_MEMORY = ": out of memory";  // after the name

// note [copying by byte positions]
// The output is the input with some stretches of it replaced: the character data of Greek
// elements and the values of the named attributes. Everything else is copied from the raw
// input bytes, never rebuilt from what the parser reports, so declarations, references,
// quotes and spacing come out as they were. The raw bytes from `copied` on are kept in
// `pending` until they are written. Every handler learns its event's input position from
// expat; after each block the bytes up to the end of the last event are settled and written,
// unless a Greek stretch is still open (its raw bytes may yet be replaced). So `pending`
// holds one block, a token that expat has not finished and an open stretch: its size does
// not grow with the document.
//
// A stretch is the character data between two events of any other kind (tags, comments,
// processing instructions, CDATA markers, references kept as written). Its text is what the
// parser decoded, except that line ends are taken as they stand in the input, so that a CRLF
// file keeps its CRLF. A stretch that the conversion leaves as it was is copied raw, with
// its references as written: Greek already in Unicode is not touched at all.

struct xml_run {
    XML_Parser parser;            // the run's parser; its user data is this record
    const xml_options* options;   // what is Greek, which attributes are converted
    FILE* out;                    // where the document goes
    const char* name;             // the input's name, for messages
    std::string pending;          // raw input from pending_base on, not yet written
    XML_Index pending_base = 0;   // input offset of pending[0]
    XML_Index copied = 0;         // input before this offset is written
    XML_Index event_end = 0;      // end of the last event reported
    std::vector<char> greek;      // for each open element: 1 when its language is Greek
    bool in_cdata = false;        // inside a CDATA section
    bool ascii = false;           // declared US-ASCII: write the converted Greek as references
    bool in_stretch = false;      // a Greek stretch is open
    XML_Index stretch_start = 0;  // input offset of its first byte
    XML_Index stretch_end = 0;    // and of the byte after its last
    std::string text;             // its text, references decoded
    std::string converted;        // scratch for convert_block
    std::string failure;          // a refusal from inside a handler, stops the parse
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

// Writes the raw input from `copied` up to offset.
static void copy_to(xml_run* r, XML_Index offset) {
    if (offset > r->copied) {
        fwrite(raw_at(r, r->copied), 1, offset - r->copied, r->out);
        r->copied = offset;
    }
}

// Writes the characters of s from i on that are not ASCII as character references, up to
// the next ASCII byte; returns where they end. The converter writes whole UTF-8 sequences.
static size_t write_char_refs(FILE* out, const std::string& s, size_t i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80) {
        unsigned char lead = s[i];
        int n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        uint32_t cp = n == 1 ? lead : lead & (0x7F >> n);
        for (int k = 1; k < n && i + k < s.size(); k++) {
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        fprintf(out, "&#x%X;", cp);
        i += n;
    }
    return i < s.size() ? i : s.size();
}

// The reference that stands for s[i] in text (quote 0) or in a value between quote marks:
// "&" and "<" always, ">" after "]]" in text, where "]]>" would end nothing, and in a value
// its quote and the white space that the parser would otherwise read as a space.
static const char* escape_of(const std::string& s, size_t i, char quote) {
    switch (s[i]) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return quote == 0 && i >= 2 && s[i - 1] == ']' && s[i - 2] == ']' ? "&gt;" : nullptr;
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

// Writes s escaped for XML; with ascii, what is not ASCII as character references.
static void write_escaped(FILE* out, const std::string& s, char quote, bool ascii) {
    size_t done = 0;
    for (size_t i = 0; i < s.size(); i++) {
        const char* esc = escape_of(s, i, quote);
        if (ascii && static_cast<unsigned char>(s[i]) >= 0x80) {
            fwrite(s.data() + done, 1, i - done, out);
            done = write_char_refs(out, s, i);
            i = done - 1;
        } else if (esc != nullptr) {
            fwrite(s.data() + done, 1, i - done, out);
            fputs(esc, out);
            done = i + 1;
        }
    }
    fwrite(s.data() + done, 1, s.size() - done, out);
}

// Writes the content of a CDATA section: no reference works there, so a "]]>" that the
// conversion made closes the section after "]]" and opens a new one for the ">", and with
// ascii the section is closed around the character references of what is not ASCII.
static void write_cdata(FILE* out, const std::string& s, bool ascii) {
    size_t done = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s.compare(i, 3, "]]>") == 0) {
            fwrite(s.data() + done, 1, i + 2 - done, out);
            fputs("]]><![CDATA[", out);
            done = i + 2;
        } else if (ascii && static_cast<unsigned char>(s[i]) >= 0x80) {
            fwrite(s.data() + done, 1, i - done, out);
            fputs("]]>", out);
            done = write_char_refs(out, s, i);
            fputs("<![CDATA[", out);
            i = done - 1;
        }
    }
    fwrite(s.data() + done, 1, s.size() - done, out);
}

// Ends the open stretch: its conversion replaces its raw bytes, unless it changed nothing.
static void end_stretch(xml_run* r) {
    if (!r->in_stretch) {
        return;
    }
    r->in_stretch = false;
    r->converted.clear();
    convert_block(r->text.data(), r->text.size(), true, &r->converted);
    if (r->converted == r->text) {
        return;  // left raw, to be copied with what follows
    }
    copy_to(r, r->stretch_start);
    if (r->in_cdata) {
        write_cdata(r->out, r->converted, r->ascii);
    } else {
        write_escaped(r->out, r->converted, 0, r->ascii);
    }
    r->copied = r->stretch_end;
}

static void on_character_data(void* data, const XML_Char* s, int len) {
    xml_run* r = static_cast<xml_run*>(data);
    XML_Index start = event_start(r);
    if (r->greek.empty() || !r->greek.back()) {
        return;  // copied raw
    }
    XML_Index end = start + XML_GetCurrentByteCount(r->parser);
    const char* raw = raw_at(r, start);
    bool reference = raw[0] == '&' && !r->in_cdata;
    if (reference && len == 1 && s[0] == '\r') {
        end_stretch(r);  // a CR written raw would be read as a line end: keep the reference
        return;
    }
    if (!r->in_stretch) {
        copy_to(r, start);
        r->in_stretch = true;
        r->stretch_start = start;
        r->text.clear();
    }
    if (!reference && len == 1 && s[0] == '\n') {
        r->text.append(raw, end - start);  // the line end as written: LF, CR LF or CR
    } else {
        r->text.append(s, len);
    }
    r->stretch_end = end;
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

// Replaces the values of the named attributes among the specified ones of a start tag.
static void convert_attributes(xml_run* r, XML_Index start, const XML_Char** atts, int n) {
    const char* tag = raw_at(r, start);
    size_t len = XML_GetCurrentByteCount(r->parser);
    size_t pos = 1;
    while (pos < len && !is_xml_space(tag[pos]) && tag[pos] != '/' && tag[pos] != '>') {
        pos++;  // the element name
    }
    for (int k = 0; k < n; k += 2) {
        attribute_span a;
        bool found = next_attribute(tag, len, &pos, &a);
        assert(found && strlen(atts[k]) == a.name_len &&
               memcmp(atts[k], tag + a.name, a.name_len) == 0);
        (void)found;
        if (!is_named_attribute(*r->options, atts[k])) {
            continue;
        }
        r->converted.clear();
        convert_block(atts[k + 1], strlen(atts[k + 1]), true, &r->converted);
        if (r->converted == atts[k + 1]) {
            continue;
        }
        copy_to(r, start + a.value);
        write_escaped(r->out, r->converted, a.quote, r->ascii);
        r->copied = start + a.value + a.value_len;
    }
}

static void on_start_element(void* data, const XML_Char*, const XML_Char** atts) {
    xml_run* r = static_cast<xml_run*>(data);
    end_stretch(r);
    XML_Index start = event_start(r);
    const char* lang = nullptr;  // xml:lang, else lang; defaulted ones count too
    bool named = false;
    int specified = XML_GetSpecifiedAttributeCount(r->parser);
    for (int k = 0; atts[k] != nullptr; k += 2) {
        if (strcmp(atts[k], "xml:lang") == 0 || (lang == nullptr && strcmp(atts[k], "lang") == 0)) {
            lang = atts[k + 1];
        }
        named = named || (k < specified && is_named_attribute(*r->options, atts[k]));
    }
    bool greek =
        lang != nullptr ? is_greek_lang(*r->options, lang) : !r->greek.empty() && r->greek.back();
    r->greek.push_back(greek);
    if (named) {
        convert_attributes(r, start, atts, specified);
    }
}

static void on_end_element(void* data, const XML_Char*) {
    xml_run* r = static_cast<xml_run*>(data);
    end_stretch(r);
    event_start(r);
    r->greek.pop_back();
}

static void on_cdata_start(void* data) {
    xml_run* r = static_cast<xml_run*>(data);
    end_stretch(r);
    event_start(r);
    r->in_cdata = true;
}

static void on_cdata_end(void* data) {
    xml_run* r = static_cast<xml_run*>(data);
    end_stretch(r);
    event_start(r);
    r->in_cdata = false;
}

// Every other event: comments, processing instructions, the DOCTYPE, references that stay
// as written. Setting this handler also keeps expat from expanding internal entities.
static void on_other(void* data, const XML_Char*, int) {
    xml_run* r = static_cast<xml_run*>(data);
    end_stretch(r);
    event_start(r);
}

static void set_failure(xml_run* r, const std::string& reason) {
    r->failure = std::string(r->name) + ":" + std::to_string(XML_GetCurrentLineNumber(r->parser)) +
                 ":" + std::to_string(XML_GetCurrentColumnNumber(r->parser) + 1) + ": " + reason;
    XML_StopParser(r->parser, XML_FALSE);
}

static void on_xml_decl(void* data, const XML_Char*, const XML_Char* encoding, int) {
    xml_run* r = static_cast<xml_run*>(data);
    event_start(r);
    r->ascii = encoding != nullptr && strcasecmp(encoding, "US-ASCII") == 0;
    if (encoding != nullptr && strcasecmp(encoding, "UTF-8") != 0 && !r->ascii) {
        set_failure(r, std::string(MSG_ENCODING) + encoding + MSG_ENCODING_END);
    }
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

// The reason a parse failed, as the message gives it.
static void parse_failure(xml_run* r, std::string* error) {
    if (r->failure.empty()) {
        set_failure(r, XML_ErrorString(XML_GetErrorCode(r->parser)));
    }
    *error = r->failure;
}

bool convert_xml(FILE* in, FILE* out, const xml_options& options, const char* name,
                 size_t block_size, std::string* error) {
    xml_run r;
    r.options = &options;
    r.out = out;
    r.name = name;
    r.parser = XML_ParserCreate("UTF-8");  // a declared encoding is checked, never obeyed
    if (r.parser == nullptr) {
        *error = std::string(name) + MSG_NO_MEMORY;
        return false;
    }
    set_handlers(&r);
    std::vector<char> block(block_size);
    bool ok = true;
    for (bool last = false; ok && !last;) {
        size_t n = fread(block.data(), 1, block_size, in);
        if (n < block_size && ferror(in)) {
            *error = std::string(MSG_READ) + name + "': " + strerror(errno);
            ok = false;
            break;
        }
        last = n < block_size;
        if (r.pending_base == 0 && r.pending.empty() && n > 0 &&
            (block[0] == '\xFE' || block[0] == '\xFF')) {
            // A UTF-16 byte order mark: expat would follow it whatever encoding it is given.
            *error = std::string(name) + ":1:1: " + MSG_UTF16;
            ok = false;
            break;
        }
        r.pending.append(block.data(), n);
        if (XML_Parse(r.parser, block.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
            parse_failure(&r, error);
            ok = false;
            break;
        }
        if (!r.in_stretch) {
            copy_to(&r, r.event_end);
        }
        r.pending.erase(0, r.copied - r.pending_base);
        r.pending_base = r.copied;
    }
    if (ok) {
        end_stretch(&r);
        copy_to(&r, r.pending_base + static_cast<XML_Index>(r.pending.size()));
    }
    XML_ParserFree(r.parser);
    return ok;
}
