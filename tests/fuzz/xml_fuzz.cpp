// libFuzzer target: tessarix-xml's unit on any document. A well-formed one comes out
// well-formed, its markup events the same byte for byte and its Greek text and named
// attribute values what the converter makes of them; any document fails, if it fails, with
// "NAME:LINE:COLUMN: reason" and leaves no file behind; the block size changes nothing, and
// the checks of the same stretches find what the library finds in each.
#include <expat.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "output_file.h"
#include "tessarix/tessarix.hpp"
#include "xml_convert.h"

// The input: the document first, then, read from the end, `how` and the second block size.
// Bit 0 of how converts the attributes in NAMED; bits 1 and 2 choose the value of
// --set-lang among SET_LANGS; bit 3 takes LANGS for the language values instead of the
// default; bit 4 writes the output through the program's replacement of a file.
constexpr uint8_t CONVERT_NAMED = 1;
constexpr int SET_LANG_SHIFT = 1;
constexpr uint8_t OWN_LANGS = 8;
constexpr uint8_t TO_FILE = 16;
constexpr size_t MAX_BLOCK = 300;
const std::vector<std::string> NAMED = {"n", "key"};
const char* const SET_LANGS[] = {"", "grc", "el", "x\"<&'\tx"};  // the last one escaped
constexpr const char* LANGS = "el,x-*";
constexpr const char* NAME = "doc.xml";

[[noreturn]] static void fail(const char* what) {
    fprintf(stderr, "xml_fuzz: %s\n", what);
    abort();
}

static void must(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// A document's events as expat reports them to a parser set up as the unit sets up its own
// (references to entities kept, the external DTD never read).
enum event_kind { START, END, CDATA_START, CDATA_END, TEXT, DECL, OTHER };

struct event {
    event_kind kind;
    size_t start, end;  // its bytes
    std::string text;   // TEXT: as decoded; START: the name; DECL: the declared encoding
    std::vector<std::pair<std::string, std::string>> atts;  // START: specified, then defaulted
    size_t specified = 0;
};

struct parsed {
    std::vector<event> events;
    bool ok = false;
    std::string error;  // when not ok: "LINE:COLUMN: reason" as the unit places it
    int line = 0, column = 0;
};

static parsed* being_parsed;  // the handlers' record
static XML_Parser parser;     // made once, reset for each parse

static void add(event_kind kind, std::string text = {}) {
    size_t start = static_cast<size_t>(XML_GetCurrentByteIndex(parser));
    being_parsed->events.push_back(
        {kind, start, start + static_cast<size_t>(XML_GetCurrentByteCount(parser)), text});
}

static void on_start(void*, const XML_Char* name, const XML_Char** atts) {
    add(START, name);
    event& e = being_parsed->events.back();
    for (int k = 0; atts[k] != nullptr; k += 2) {
        e.atts.emplace_back(atts[k], atts[k + 1]);
    }
    e.specified = static_cast<size_t>(XML_GetSpecifiedAttributeCount(parser)) / 2;
}
static void on_end(void*, const XML_Char*) { add(END); }
static void on_text(void*, const XML_Char* s, int len) {
    add(TEXT, std::string(s, static_cast<size_t>(len)));
}
static void on_cdata_start(void*) { add(CDATA_START); }
static void on_cdata_end(void*) { add(CDATA_END); }
static void on_decl(void*, const XML_Char*, const XML_Char* encoding, int) {
    add(DECL, encoding != nullptr ? encoding : "");
}
static void on_other(void*, const XML_Char*, int) { add(OTHER); }

static parsed parse(std::string_view doc) {
    parsed p;
    if (parser == nullptr) {
        parser = XML_ParserCreate("UTF-8");
    } else {
        XML_ParserReset(parser, "UTF-8");
    }
    XML_SetDefaultHandler(parser, on_other);
    XML_SetXmlDeclHandler(parser, on_decl);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    being_parsed = &p;
    p.ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
    if (!p.ok) {
        p.line = static_cast<int>(XML_GetCurrentLineNumber(parser));
        p.column = static_cast<int>(XML_GetCurrentColumnNumber(parser)) + 1;
        p.error = std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
                  XML_ErrorString(XML_GetErrorCode(parser));
    }
    return p;
}

// The text of an attribute value's raw bytes (between its quotes) as a parser reads it:
// references decoded, white space made spaces. No references to entities in it.
static std::string value_text(std::string_view raw, char quote) {
    std::string doc = std::string("<a v=") + quote + std::string(raw) + quote + "/>";
    parsed p = parse(doc);
    must(p.ok && p.events.size() == 2 && p.events[0].atts.size() == 1,
         "a piece of a value does not read alone");
    return p.events[0].atts[0].second;
}

// A raw attribute value cut at its references to entities other than the predefined ones:
// the pieces between them, and the references as written.
struct cut_value {
    std::vector<std::string_view> pieces;  // one more than refs
    std::vector<std::string_view> refs;
};

static cut_value cut_at_entities(std::string_view v) {
    static const std::string_view predefined[] = {"amp", "lt", "gt", "quot", "apos"};
    cut_value c;
    size_t from = 0;
    for (size_t i = 0; (i = v.find('&', i)) != std::string_view::npos;) {
        size_t semi = v.find(';', i);
        std::string_view name = v.substr(i + 1, semi - i - 1);
        bool kept = name[0] != '#';
        for (std::string_view p : predefined) {
            kept = kept && name != p;
        }
        if (kept) {
            c.pieces.push_back(v.substr(from, i - from));
            c.refs.push_back(v.substr(i, semi + 1 - i));
            from = semi + 1;
        }
        i = semi + 1;
    }
    c.pieces.push_back(v.substr(from));
    return c;
}

// A start tag's bytes cut at its quotes: the bytes outside the values (one more piece than
// values) and the values, in document order. A tag that the parser took has quotes only there.
struct cut_tag {
    std::vector<std::string_view> outside;
    std::vector<std::string_view> values;
    std::vector<char> quotes;
};

static cut_tag cut_at_quotes(std::string_view tag) {
    cut_tag c;
    size_t from = 0;
    for (size_t i = 0; (i = tag.find_first_of("\"'", i)) != std::string_view::npos;) {
        size_t close = tag.find(tag[i], i + 1);
        c.outside.push_back(tag.substr(from, i + 1 - from));
        c.values.push_back(tag.substr(i + 1, close - i - 1));
        c.quotes.push_back(tag[i]);
        from = i = close;
    }
    c.outside.push_back(tag.substr(from));
    return c;
}

// What the unit converts, in document order: each stretch's text and where it lies.
struct stretch {
    std::string text;
    size_t start, end;  // its raw bytes
    bool in_value;
};

// The conversion of a stretch, or why the unit must refuse it.
struct converted {
    std::string out;     // as a parser reads it back: line ends made LF
    std::string refusal;  // empty when it converts
};

static bool is_xml_char(int32_t cp) {
    return cp >= 0x20 ? (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000)
                      : cp == '\t' || cp == '\n' || cp == '\r';
}

static converted convert(const std::string& text) {
    converted c;
    std::string out;
    try {
        out = tessarix::to_unicode(text);
    } catch (const tessarix::error& e) {
        c.refusal = e.what();
        return c;
    }
    for (size_t i = 0; i < out.size();) {
        utf8proc_int32_t cp = 0;
        auto p = reinterpret_cast<const utf8proc_uint8_t*>(out.data() + i);
        utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(out.size() - i), &cp);
        if (n < 0) {  // a surrogate from a \u escape, the one sequence the converter makes so
            must(out.size() - i >= 3 && p[0] == 0xED && p[1] >= 0xA0, "the converter wrote bad UTF-8");
            cp = (p[1] & 0x3F) << 6 | (p[2] & 0x3F) | 0xD000;
            n = 3;
        }
        if (!is_xml_char(cp)) {
            char hex[16];
            snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
            c.refusal = std::string("the Beta Code here converts to U+") + hex +
                        ", which XML 1.0 cannot hold";
            return c;
        }
        if (out[i] == '\r') {
            c.out += '\n';
            n += i + 1 < out.size() && out[i + 1] == '\n';
        } else {
            c.out.append(out, i, static_cast<size_t>(n));
        }
        i += static_cast<size_t>(n);
    }
    return c;
}
