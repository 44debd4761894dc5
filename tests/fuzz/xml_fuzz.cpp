// libFuzzer target: tessarix-xml's unit on any document. A well-formed one comes out
// well-formed, its markup events the same byte for byte and its Greek text and named
// attribute values what the converter makes of them; any document fails, if it fails, with
// "NAME:LINE:COLUMN: reason" and leaves no file behind; the block size changes nothing, and
// the checks of the same stretches find what the library finds in each.
#include <dirent.h>
#include <expat.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "output_file.h"
#include "tessarix/tessarix.hpp"
#include "xml_convert.h"

// The target's own names stay in this file: the units it links have types of the same names.
namespace {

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

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "xml_fuzz: %s\n", what);
    abort();
}

void must(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// The same, showing the two strings that differ.
void must_equal(const std::string& a, const std::string& b, const char* what) {
    if (a != b) {
        fprintf(stderr, "xml_fuzz: [%s]\nxml_fuzz: [%s]\n", a.c_str(), b.c_str());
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

parsed* being_parsed;  // the handlers' record
XML_Parser parser;     // made once, reset for each parse

void add(event_kind kind, std::string text = {}) {
    size_t start = static_cast<size_t>(XML_GetCurrentByteIndex(parser));
    being_parsed->events.push_back(
        {kind, start, start + static_cast<size_t>(XML_GetCurrentByteCount(parser)), text, {}});
}

void on_start(void*, const XML_Char* name, const XML_Char** atts) {
    add(START, name);
    event& e = being_parsed->events.back();
    for (int k = 0; atts[k] != nullptr; k += 2) {
        e.atts.emplace_back(atts[k], atts[k + 1]);
    }
    e.specified = static_cast<size_t>(XML_GetSpecifiedAttributeCount(parser)) / 2;
}
void on_end(void*, const XML_Char*) { add(END); }
void on_text(void*, const XML_Char* s, int len) {
    add(TEXT, std::string(s, static_cast<size_t>(len)));
}
void on_cdata_start(void*) { add(CDATA_START); }
void on_cdata_end(void*) { add(CDATA_END); }
void on_decl(void*, const XML_Char*, const XML_Char* encoding, int) {
    add(DECL, encoding != nullptr ? encoding : "");
}
void on_other(void*, const XML_Char*, int) { add(OTHER); }

parsed parse(std::string_view doc) {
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
std::string value_text(std::string_view raw, char quote) {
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

cut_value cut_at_entities(std::string_view v) {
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

cut_tag cut_at_quotes(std::string_view tag) {
    cut_tag c;
    size_t from = 0;
    for (size_t i = 0; (i = tag.find_first_of("\"'", i)) != std::string_view::npos;) {
        size_t close = tag.find(tag[i], i + 1);
        c.outside.push_back(tag.substr(from, i + 1 - from));
        c.values.push_back(tag.substr(i + 1, close - i - 1));
        c.quotes.push_back(tag[i]);
        from = close;
        i = close + 1;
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
    std::string out_raw;  // as the converter writes it
    std::string refusal;  // empty when it converts
};

bool is_xml_char(int32_t cp) {
    return cp >= 0x20 ? (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000)
                      : cp == '\t' || cp == '\n' || cp == '\r';
}

converted convert(const std::string& text) {
    converted c;
    try {
        c.out_raw = tessarix::to_unicode(text);
    } catch (const tessarix::error& e) {
        c.refusal = e.what();
        return c;
    }
    const std::string& out = c.out_raw;
    for (size_t i = 0; i < out.size();) {
        utf8proc_int32_t cp = 0;
        auto p = reinterpret_cast<const utf8proc_uint8_t*>(out.data() + i);
        utf8proc_ssize_t n =
            utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(out.size() - i), &cp);
        if (n < 0) {  // a surrogate from a \u escape, the one sequence the converter makes so
            must(out.size() - i >= 3 && p[0] == 0xED && p[1] >= 0xA0,
                 "the converter wrote bad UTF-8");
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
        i += static_cast<size_t>(n);
    }
    return c;
}

// A place as the unit's messages give it: the line, and the column in characters, from 1;
// LF, CR LF and CR each end a line.
std::string place_of(std::string_view doc, size_t offset) {
    int line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (doc[i] == '\r' || doc[i] == '\n') {
            line += doc[i] == '\r' || i == 0 || doc[i - 1] != '\r';
            column = 1;
        } else {
            column += (doc[i] & 0xC0) != 0x80;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// What a document must become, worked out from its events: the stretches the unit converts
// and, for each event, its part in them.
enum attribute_part { KEPT, CONVERTED, REPLACED };

struct plan {
    std::vector<stretch> stretches;
    std::vector<converted> conversions;              // of each stretch
    std::vector<int> stretch_of;                     // by event: TEXT in a stretch, or -1
    std::vector<std::vector<attribute_part>> parts;  // by event: START's specified attributes
    std::vector<std::vector<std::vector<int>>> value_stretches;  // CONVERTED: by piece, or -1
    std::vector<bool> in_cdata;                                  // by stretch
    std::string refusal;  // "LINE:COLUMN: reason" of the first the unit must make, or empty
    std::string encoding_refusal;  // the same for the declared encoding alone, which checks make
    bool ascii = false;            // declared US-ASCII
};

plan plan_for(std::string_view doc, const parsed& p, const xml_options& options) {
    plan pl;
    const size_t n = p.events.size();
    pl.stretch_of.assign(n, -1);
    pl.parts.resize(n);
    pl.value_stretches.resize(n);
    std::vector<bool> greek;
    bool in_cdata = false;
    int open = -1;  // the stretch that a TEXT event may go on
    auto begin = [&](size_t start, bool in_value) {
        pl.stretches.push_back({{}, start, start, in_value});
        pl.in_cdata.push_back(in_cdata && !in_value);
        return static_cast<int>(pl.stretches.size()) - 1;
    };
    for (size_t i = 0; i < n; ++i) {
        const event& e = p.events[i];
        if (e.kind != TEXT) {
            open = -1;
        }
        if (e.kind == DECL && !e.text.empty() && strcasecmp(e.text.c_str(), "UTF-8") != 0 &&
            strcasecmp(e.text.c_str(), "US-ASCII") != 0 && pl.refusal.empty()) {
            pl.refusal = pl.encoding_refusal =
                place_of(doc, e.start) + ": encoding \"" + e.text +
                "\" is not supported: only UTF-8 and US-ASCII are read";
        } else if (e.kind == DECL) {
            pl.ascii = strcasecmp(e.text.c_str(), "US-ASCII") == 0;
        } else if (e.kind == START) {
            int lang_at = -1;
            for (size_t k = 0; k < e.atts.size(); ++k) {
                if (e.atts[k].first == "xml:lang" || (lang_at < 0 && e.atts[k].first == "lang")) {
                    lang_at = static_cast<int>(k);
                }
            }
            bool own = lang_at >= 0 && is_greek_lang(options, e.atts[lang_at].second.c_str());
            greek.push_back(lang_at >= 0 ? own : !greek.empty() && greek.back());
            bool replace =
                own && static_cast<size_t>(lang_at) < e.specified && !options.set_lang.empty();
            cut_tag tag = cut_at_quotes(doc.substr(e.start, e.end - e.start));
            for (size_t k = 0; k < e.specified; ++k) {
                bool named = false;
                for (const std::string& a : options.attributes) {
                    named = named || a == e.atts[k].first;
                }
                attribute_part part = replace && static_cast<int>(k) == lang_at ? REPLACED
                                      : named                                   ? CONVERTED
                                                                                : KEPT;
                pl.parts[i].push_back(part);
                pl.value_stretches[i].emplace_back();
                if (part != CONVERTED) {
                    continue;
                }
                std::string_view raw = tag.values[k];
                size_t base = e.start + static_cast<size_t>(raw.data() - doc.data() - e.start);
                for (std::string_view piece : cut_at_entities(raw).pieces) {
                    int s = -1;
                    if (!piece.empty()) {
                        s = begin(base + static_cast<size_t>(piece.data() - raw.data()), true);
                        pl.stretches[s].text = value_text(piece, tag.quotes[k]);
                        pl.stretches[s].end = pl.stretches[s].start + piece.size();
                    }
                    pl.value_stretches[i].back().push_back(s);
                }
            }
        } else if (e.kind == END) {
            greek.pop_back();
        } else if (e.kind == CDATA_START || e.kind == CDATA_END) {
            in_cdata = e.kind == CDATA_START;
        } else if (e.kind == TEXT && !greek.empty() && greek.back()) {
            std::string_view raw = doc.substr(e.start, e.end - e.start);
            bool reference = raw[0] == '&' && !in_cdata;
            bool after_cr = open >= 0 && pl.stretches[open].text.ends_with('\r');
            if (reference && (e.text == "\r" || (e.text == "\n" && after_cr))) {
                open = -1;  // kept as written: raw, it would be read as a line end or a part of one
                continue;
            }
            if (open < 0) {
                open = begin(e.start, false);
            }
            pl.stretch_of[i] = open;
            pl.stretches[open].text += !reference && e.text == "\n" ? std::string(raw) : e.text;
            pl.stretches[open].end = e.end;
        }
    }
    for (const stretch& s : pl.stretches) {
        pl.conversions.push_back(convert(s.text));
        if (pl.refusal.empty() && !pl.conversions.back().refusal.empty()) {
            pl.refusal = place_of(doc, s.start) + ": " + pl.conversions.back().refusal;
        }
    }
    return pl;
}

// Line ends as a parser reads them: CR LF and CR made LF. The unit writes the CRs of text and
// CDATA as they are, so that a file keeps its line ends; a CR that a \u escape writes there
// reads back as a line end too, and that is what the output is held to.
std::string lf_only(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        r += s[i] == '\r' ? '\n' : s[i];
        i += s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
    }
    return r;
}

// A start tag whose attributes change: the same bytes outside its values, each value as its
// part in the plan says.
void check_tag(std::string_view in_tag, std::string_view out_tag, const plan& pl, size_t i,
               const xml_options& options) {
    cut_tag a = cut_at_quotes(in_tag);
    cut_tag b = cut_at_quotes(out_tag);
    must(a.outside == b.outside && a.quotes == b.quotes,
         "a start tag's bytes outside its values changed");
    for (size_t k = 0; k < pl.parts[i].size(); ++k) {
        if (pl.parts[i][k] == KEPT) {
            must(a.values[k] == b.values[k], "a value that is not converted changed");
        } else if (pl.parts[i][k] == REPLACED) {
            must(value_text(b.values[k], b.quotes[k]) == options.set_lang,
                 "a language value is not the one set");
        } else {
            cut_value va = cut_at_entities(a.values[k]);
            cut_value vb = cut_at_entities(b.values[k]);
            must(va.refs == vb.refs && va.pieces.size() == vb.pieces.size(),
                 "a converted value lost or moved its references to entities");
            for (size_t j = 0; j < va.pieces.size(); ++j) {
                int s = pl.value_stretches[i][k][j];
                std::string want = s < 0 ? "" : pl.conversions[static_cast<size_t>(s)].out_raw;
                must(value_text(vb.pieces[j], b.quotes[k]) == want,
                     "a converted value is not what the converter makes of it");
            }
        }
    }
}

// The output's events against the input's: one for one with the same bytes, but for the
// stretches, which must read back as their conversion (in CDATA, across the sections that
// the unit closes and opens again for "]]>" and for references).
void check_output(std::string_view doc, const parsed& in, const plan& pl, std::string_view out_doc,
                  const xml_options& options) {
    parsed out = parse(out_doc);
    must(out.ok, "a well-formed document came out not well-formed");
    const std::vector<event>& ie = in.events;
    const std::vector<event>& oe = out.events;
    size_t oi = 0, in_end = 0, out_end = 0;
    for (size_t i = 0; i < ie.size();) {
        int s = pl.stretch_of[i];
        if (s >= 0) {
            for (; i < ie.size() && pl.stretch_of[i] == s; ++i) {
                in_end = std::max(in_end, ie[i].end);
            }
            const std::string want = lf_only(pl.conversions[static_cast<size_t>(s)].out_raw);
            const bool cdata = pl.in_cdata[static_cast<size_t>(s)];
            std::string got;
            bool inside = true;  // in a CDATA section, when the stretch is
            for (; oi < oe.size(); out_end = std::max(out_end, oe[oi++].end)) {
                const event& o = oe[oi];
                if (o.kind == TEXT && got.size() < want.size()) {
                    got += o.text;
                } else if (cdata && o.kind == CDATA_END && inside && got.size() < want.size()) {
                    inside = false;
                } else if (cdata && o.kind == CDATA_START && !inside) {
                    inside = true;
                } else {
                    break;
                }
            }
            must_equal(got, want, "a stretch does not read back as its conversion");
            must(inside, "a stretch in CDATA ends outside a CDATA section");
            continue;
        }
        const event& e = ie[i];
        must(oi < oe.size() && oe[oi].kind == e.kind, "the output has other markup events");
        const event& o = oe[oi];
        std::string_view gap_in = doc.substr(in_end, e.start > in_end ? e.start - in_end : 0);
        std::string_view gap_out =
            out_doc.substr(out_end, o.start > out_end ? o.start - out_end : 0);
        must(gap_in == gap_out, "the bytes between two events changed");
        std::string_view raw_in = doc.substr(e.start, e.end - e.start);
        std::string_view raw_out = out_doc.substr(o.start, o.end - o.start);
        bool rewritten = e.kind == START && std::any_of(pl.parts[i].begin(), pl.parts[i].end(),
                                                        [](attribute_part a) { return a != KEPT; });
        if (rewritten) {
            must(e.text == o.text, "a start tag has another name");
            check_tag(raw_in, raw_out, pl, i, options);
        } else {
            must(raw_in == raw_out, "an event's bytes changed");
        }
        in_end = std::max(in_end, e.end);
        out_end = std::max(out_end, o.end);
        ++i;
        ++oi;
    }
    must(oi == oe.size(), "the output has more events");
    must(doc.substr(std::min(in_end, doc.size())) ==
             out_doc.substr(std::min(out_end, out_doc.size())),
         "the bytes after the last event changed");
    bool ascii_in = std::all_of(doc.begin(), doc.end(), [](char c) { return (c & 0x80) == 0; });
    bool ascii_out =
        std::all_of(out_doc.begin(), out_doc.end(), [](char c) { return (c & 0x80) == 0; });
    must(!pl.ascii || !ascii_in || ascii_out, "a US-ASCII document came out with other bytes");
}

// The offset of a finding's line and column (in bytes) in the document.
size_t offset_of(std::string_view doc, int line, int column) {
    size_t at = 0;
    for (int l = 1; l < line && at < doc.size(); ++at) {
        if (doc[at] == '\n' || (doc[at] == '\r' && (at + 1 == doc.size() || doc[at + 1] != '\n'))) {
            ++l;
        }
    }
    return at + static_cast<size_t>(column) - 1;
}

// The findings in the document are those of the library on each stretch, each placed in its
// stretch at the bytes it quotes, as far as those are the stretch's text as written.
void check_findings(std::string_view doc, const plan& pl,
                    const std::vector<tessarix::finding>& got) {
    size_t k = 0;
    for (const stretch& s : pl.stretches) {
        for (const tessarix::finding& f : tessarix::lint(s.text + "\n")) {
            must(k < got.size(), "a finding on a stretch is missing in the document");
            const tessarix::finding& g = got[k++];
            must(g.check == f.check && g.message == f.message && g.text == f.text,
                 "a finding in the document differs from the one on its stretch");
            size_t at = offset_of(doc, g.line, g.column);
            must(at >= s.start && at <= s.end, "a finding lies outside its stretch");
            for (size_t j = 0; j < g.text.size() && at + j < s.end; ++j) {
                char d = doc[at + j];
                if (d == '&' || (s.in_value && (d == '\t' || d == '\n' || d == '\r'))) {
                    break;  // a reference, or white space that the value reads as a space
                }
                must(d == g.text[j], "a finding's text is not the document's bytes at its place");
            }
        }
    }
    must(k == got.size(), "a finding in the document is on no stretch");
}

FILE* reading(std::string_view doc) {
    FILE* in = doc.empty() ? fopen("/dev/null", "r")
                           : fmemopen(const_cast<char*>(doc.data()), doc.size(), "r");
    must(in != nullptr, "no stream in memory");
    return in;
}

bool convert_in_memory(std::string_view doc, const xml_options& o, size_t block, std::string* out,
                       std::string* error) {
    FILE* in = reading(doc);
    char* written = nullptr;
    size_t len = 0;
    FILE* to = open_memstream(&written, &len);
    must(to != nullptr, "no stream in memory");
    bool ok = convert_xml(in, to, o, NAME, block, error);
    fclose(in);
    fclose(to);
    out->assign(written, len);
    free(written);
    return ok;
}

bool lint_in_memory(std::string_view doc, const xml_options& o, size_t block,
                    std::vector<tessarix::finding>* found, std::string* error) {
    FILE* in = reading(doc);
    bool ok = lint_xml(
        in, o, NAME, block,
        [&](const tessarix::finding_view& f) {
            found->push_back({f.line, f.column, std::string(f.check), std::string(f.message),
                              std::string(f.text)});
        },
        error);
    fclose(in);
    return ok;
}

// The program's way to a named output: the unit writes a temporary that replaces the file
// only after a complete run. The file holds the output then, or else its old bytes, and no
// temporary is left beside it.
std::string output_dir;  // made at the first replacement, removed at the exit

void remove_output_dir() {
    unlink((output_dir + "/out.xml").c_str());
    rmdir(output_dir.c_str());
}

void check_replacement(std::string_view doc, const xml_options& o, bool ok,
                       const std::string& out) {
    if (output_dir.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/xml_fuzz.XXXXXX";
        must(mkdtemp(pattern.data()) != nullptr, "no folder for the output file");
        output_dir = pattern;
        atexit(remove_output_dir);
        output_files_prepare(1);
    }
    const std::string path = output_dir + "/out.xml";
    const std::string old = "<old/>\n";
    FILE* f = fopen(path.c_str(), "w");
    must(f != nullptr && fwrite(old.data(), 1, old.size(), f) == old.size() && fclose(f) == 0,
         "the old output file cannot be written");
    output_file file;
    std::string error;
    must(output_open(&file, path.c_str(), -1, &error), "the output file cannot be opened");
    FILE* in = reading(doc);
    bool done = convert_xml(in, file.stream, o, NAME, XML_BLOCK_SIZE, &error);
    fclose(in);
    if (done) {
        must(output_commit(&file, &error), "the output file cannot be committed");
    } else {
        output_discard(&file);
    }
    must(done == ok, "the run to a file ends otherwise than the one in memory");
    f = fopen(path.c_str(), "rb");
    std::string now;
    char buf[4096];
    for (size_t n; f != nullptr && (n = fread(buf, 1, sizeof buf, f)) > 0;) {
        now.append(buf, n);
    }
    must(f != nullptr && fclose(f) == 0, "the output file is gone");
    must(now == (ok ? out : old),
         ok ? "the output file is not the output" : "a failed run changed the output file");
    DIR* d = opendir(output_dir.c_str());
    int entries = 0;
    while (const dirent* entry = d != nullptr ? readdir(d) : nullptr) {
        entries += strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0;
    }
    must(d != nullptr && closedir(d) == 0 && entries == 1,
         "a temporary is left by the output file");
}

bool same(const std::vector<tessarix::finding>& a, const std::vector<tessarix::finding>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.line == y.line && x.column == y.column && x.check == y.check &&
               x.message == y.message && x.text == y.text;
    });
}

// "NAME:LINE:COLUMN: reason": the place, and the reason.
bool split_message(const std::string& m, int* line, int* column, std::string* reason) {
    std::string head = std::string(NAME) + ":";
    int used = 0;
    if (m.compare(0, head.size(), head) != 0 ||
        sscanf(m.c_str() + head.size(), "%d:%d: %n", line, column, &used) != 2 || used == 0) {
        return false;
    }
    *reason = m.substr(head.size() + static_cast<size_t>(used));
    return !reason->empty() && reason->find('\n') == std::string::npos;
}

// A document that is not well-formed: a clear error, the parser's own at its place, or a
// refusal of the unit before it.
void check_malformed(const parsed& p, const plan& pl, bool ok, const std::string& error,
                     bool lint) {
    must(!ok, "a document that is not well-formed went through");
    int line = 0, column = 0;
    std::string reason;
    must(split_message(error, &line, &column, &reason), "an error is not NAME:LINE:COLUMN: reason");
    const std::string parser_error = std::string(NAME) + ":" + p.error;
    const std::string refusal = std::string(NAME) + ":" + (lint ? pl.encoding_refusal : pl.refusal);
    bool before = line < p.line || (line == p.line && column <= p.column);
    must(error == parser_error || (error == refusal && before),
         "a document that is not well-formed fails with another error");
}

// An error of the parser, as in blocks of another size it may be another one: where a token is
// cut, expat may stop at an earlier fault or at another.
bool is_parser_error(const std::string& error) {
    int line = 0, column = 0;
    std::string reason;
    if (!split_message(error, &line, &column, &reason)) {
        return false;
    }
    for (int code = 1; XML_ErrorString(static_cast<XML_Error>(code)) != nullptr; ++code) {
        if (reason == XML_ErrorString(static_cast<XML_Error>(code))) {
            return true;
        }
    }
    return false;
}

// The sniffing of the unit: a UTF-16 document, which expat would follow whatever it is told.
bool looks_utf16(std::string_view doc) {
    return !doc.empty() && (doc[0] == '\xFE' || doc[0] == '\xFF' || doc[0] == '\0' ||
                            (doc.size() > 1 && doc[1] == '\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    const size_t block = in.ConsumeIntegralInRange<size_t>(1, MAX_BLOCK);
    const std::string doc = in.ConsumeRemainingBytesAsString();
    xml_options o;
    if (how & OWN_LANGS) {
        add_greek_langs(&o, LANGS);
    } else {
        default_greek_langs(&o);
    }
    if (how & CONVERT_NAMED) {
        o.attributes = NAMED;
    }
    o.set_lang = SET_LANGS[(how >> SET_LANG_SHIFT) & 3];

    std::string out, error, out_blocks, error_blocks;
    const bool ok = convert_in_memory(doc, o, XML_BLOCK_SIZE, &out, &error);
    must(convert_in_memory(doc, o, block, &out_blocks, &error_blocks) == ok,
         "another block size fails otherwise");
    must_equal(ok ? out_blocks : out, out, "another block size converts otherwise");
    std::vector<tessarix::finding> found, found_blocks;
    std::string lint_error, lint_error_blocks;
    const bool linted = lint_in_memory(doc, o, XML_BLOCK_SIZE, &found, &lint_error);
    must(lint_in_memory(doc, o, block, &found_blocks, &lint_error_blocks) == linted &&
             (!linted || same(found_blocks, found)),
         "another block size finds otherwise");
    if (how & TO_FILE) {
        check_replacement(doc, o, ok, out);
    }
    if (looks_utf16(doc)) {
        const std::string utf16 = std::string(NAME) +
                                  ":1:1: encoding UTF-16 is not supported: only UTF-8 and "
                                  "US-ASCII are read";
        must(!ok && error == utf16 && !linted && lint_error == utf16,
             "a UTF-16 document is not refused as such");
        return 0;
    }
    const parsed p = parse(doc);
    const plan pl = plan_for(doc, p, o);
    if (!p.ok) {
        check_malformed(p, pl, ok, error, false);
        check_malformed(p, pl, linted, lint_error, true);
        // Cut into other blocks, the parser may report less or more of the text before its
        // fault, or another fault: any clear error at or before the place of the whole's.
        for (const std::string* e : {&error_blocks, &lint_error_blocks}) {
            int line = 0, column = 0;
            std::string reason;
            must(split_message(*e, &line, &column, &reason) &&
                     (line < p.line || (line == p.line && column <= p.column) ||
                      is_parser_error(*e)),
                 "another block size fails with an error that is not clear");
        }
        return 0;
    }
    must_equal(error_blocks, error, "another block size fails with another error");
    must_equal(lint_error_blocks, lint_error, "another block size fails the checks otherwise");
    if (pl.refusal.empty()) {
        must(ok, "a well-formed document failed");
        check_output(doc, p, pl, out, o);
    } else {
        must(!ok && error == std::string(NAME) + ":" + pl.refusal,
             "a document that the unit must refuse fails otherwise");
    }
    if (pl.encoding_refusal.empty()) {
        must(linted, "the checks of a well-formed document failed");
        check_findings(doc, pl, found);
    } else {
        must(!linted && lint_error == std::string(NAME) + ":" + pl.encoding_refusal,
             "the checks of a document in another encoding fail otherwise");
    }
    return 0;
}
