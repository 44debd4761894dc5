// Prints the web page's key of the codes, an HTML fragment, from the rule table.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "automaton.h"
#include "convert.h"
#include "rules.h"
#include "tessarix/tessarix.hpp"

// note [the page's key]
// The key is a short chart of Greek mode, where every text starts: which byte writes which
// letter or mark. Like the code chart it knows no output of its own: the tokens are spelled
// from the rows of the rule table, kind by kind, and what each writes is what the converter
// writes for it. A token that writes itself is left out, and so are the upper-case spellings,
// which write what the lower-case ones do; each mode code names the mode its row selects.

constexpr const char* DOTTED_CIRCLE = "\u25CC";  // carries a combining mark shown alone
constexpr const char* EXAMPLE = "*)/andra moi e)/nnepe, *mou=sa";  // shown with what it writes

static std::string html(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

static std::string converted(const std::string& beta) {
    tessarix::unicode_options options;
    options.word_end = false;
    return tessarix::to_unicode(beta, options);
}

// A combining mark (U+0300 to U+036F, two bytes from CC 80 to CD AF) shown on a dotted circle.
static std::string shown(const std::string& out) {
    auto lead = static_cast<unsigned char>(out[0]);
    bool mark = out.size() == 2 &&
                (lead == 0xCC || (lead == 0xCD && static_cast<unsigned char>(out[1]) <= 0xAF));
    return mark ? DOTTED_CIRCLE + out : out;
}

// The first string of a row spelled out, position by position, without upper-case letters.
static std::vector<std::string> spell(const yy_rule& row) {
    std::vector<std::string> all = {""};
    for (const char* p = row.strings[0]; *p != '\0';) {
        bool in[256];
        p = yy_position_bytes(p, false, in);
        std::vector<std::string> longer;
        for (const std::string& head : all) {
            for (int b = 0; b < 256; ++b) {
                if (in[b] && !(b >= 'A' && b <= 'Z')) {
                    longer.push_back(head + static_cast<char>(b));
                }
            }
        }
        all.swap(longer);
    }
    return all;
}

struct key_line {
    std::string typed;   // as typed
    std::string writes;  // what it writes, as shown
};

static void print_group(const char* title, const char* css, const std::vector<key_line>& lines) {
    printf("<section class=\"key-group %s\">\n<h3>%s</h3>\n<dl>\n", css, title);
    for (const key_line& l : lines) {
        printf("<div><dt><kbd>%s</kbd></dt><dd>%s</dd></div>\n", html(l.typed).c_str(),
               l.writes.c_str());
    }
    printf("</dl>\n</section>\n");
}

// The tokens of the rows of one kind that write something other than themselves.
static std::vector<key_line> lines_of(const yy_rule* table, int section, size_t longest) {
    std::vector<key_line> lines;
    for (int i = 0; i < YY_N_RULES; ++i) {
        if (table[i].section != section || (table[i].flags & (YY_SPAN | YY_ANY))) {
            continue;
        }
        for (const std::string& token : spell(table[i])) {
            std::string out = converted(token);
            if (token.size() <= longest && !out.empty() && out != token) {
                lines.push_back({token, "<span lang=\"grc\">" + html(shown(out)) + "</span>"});
            }
        }
    }
    return lines;
}

int main() {
    const yy_rule* table = yy_rule_table();

    // A final sigma is an s before a byte that ends a word: a space stands for them all.
    std::vector<key_line> sigma = {
        {"s", "<span lang=\"grc\">" + converted("s ").substr(0, 2) + "</span> at a word’s end"}};
    for (const key_line& l : lines_of(table, YY_SEC_TABLE_F, 2)) {
        sigma.push_back(l);
    }
    std::vector<key_line> quotes = lines_of(table, YY_SEC_QUOTES, 1);
    for (key_line& l : quotes) {
        if (l.typed == "\"") {  // the next one closes
            std::string both = converted("\"\"");
            l.writes = "<span lang=\"grc\">" + html(both.substr(0, both.size() / 2)) + " … " +
                       html(both.substr(both.size() / 2)) + "</span>";
        }
    }
    std::vector<key_line> modes;
    for (int i = 0; i < YY_N_RULES; ++i) {
        const yy_rule& row = table[i];
        if (row.section != YY_SEC_MODES) {
            continue;
        }
        std::string name = mode_rows[mode_of_lang(static_cast<int>(row.arg[0]))].name;
        bool named = false;
        for (const key_line& l : modes) {
            named = named || l.writes == name;
        }
        if (!named) {
            modes.push_back({row.strings[0], name});
        }
    }
    std::vector<key_line> capital;
    for (const key_line& l : lines_of(table, YY_SEC_LETTERS, 2)) {
        if (l.typed[0] == '*' && capital.empty()) {
            capital.push_back(l);
        }
    }

    printf("<!-- Generated by gen_web_key from the rule table; do not edit. -->\n");
    print_group("Letters", "key-letters", lines_of(table, YY_SEC_LETTERS, 1));
    print_group("Capital", "key-capital", capital);
    print_group("Marks", "key-marks", lines_of(table, YY_SEC_MARKS, 1));
    print_group("Sigma", "key-sigma", sigma);
    print_group("Quotation marks", "key-quotes", quotes);
    print_group("Language", "key-modes", modes);
    printf(
        "<p class=\"key-example\"><kbd>%s</kbd> writes <span lang=\"grc\">%s</span>; "
        "<kbd>{…}</kbd> is written as typed.</p>\n",
        html(EXAMPLE).c_str(), html(converted(EXAMPLE)).c_str());
    return 0;
}
