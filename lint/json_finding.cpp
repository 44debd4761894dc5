// tessarix-lint's findings as JSON lines, written by hand into the output's buffer.
#include "json_finding.h"

#include "utf8.h"

using namespace std::string_view_literals;

// A JSON string (see put_json_finding).
static void put_json_string(byte_buffer* out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out->add('"');
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            size_t j = i + 1;
            while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
                   static_cast<unsigned char>(s[j]) < 0x80 && s[j] != '"' && s[j] != '\\') {
                ++j;
            }
            out->add(s.substr(i, j - i));
            i = j;
            continue;
        }
        codept cp = 0;
        int len = c >= 0x80 ? utf8_decode(s.data() + i, s.size() - i, &cp) : 0;
        if (len > 0) {
            out->add(s.substr(i, len));
            i += len;
            continue;
        }
        if (c == '"' || c == '\\') {
            out->add('\\');
            out->add(static_cast<char>(c));
        } else {
            out->add(c < 0x20 ? "\\u00"sv : "\\udc"sv);
            out->add(hex[c >> 4]);
            out->add(hex[c & 0xF]);
        }
        ++i;
    }
    out->add('"');
}

void put_json_finding(byte_buffer* out, std::string_view file, std::string_view check,
                      const lint_finding_view& f) {
    out->add("{\"file\": "sv);
    put_json_string(out, file);
    out->add(", \"line\": "sv);
    out->add_number(static_cast<unsigned>(f.line));
    out->add(", \"column\": "sv);
    out->add_number(static_cast<unsigned>(f.column));
    out->add(", \"check\": "sv);
    put_json_string(out, check);
    out->add(", \"message\": "sv);
    put_json_string(out, f.message);
    out->add(", \"text\": "sv);
    put_json_string(out, f.text);
    out->add("}\n"sv);
}
