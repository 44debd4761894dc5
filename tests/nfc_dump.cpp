// The library's NFC, for tests/nfc_test.py to hold to Python's: what utf8proc assigns (after a
// line naming its version), and the NFC forms of the sequences it is given, one a line, by the
// library and by utf8proc alone.
#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "normalise.h"

constexpr const char* USAGE = "usage: nfc_dump assigned | nfc_dump nfc < SEQUENCES\n";

// Writes the code points of the UTF-8 in s as hexadecimal numbers, a space between them.
static void put_code_points(const std::string& s) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    const char* sep = "";
    for (size_t i = 0; i < s.size();) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t len =
            utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        if (len <= 0) {
            fputs(" ?", stdout);  // not UTF-8: matches no answer
            return;
        }
        printf("%s%X", sep, static_cast<unsigned>(cp));
        sep = " ";
        i += static_cast<size_t>(len);
    }
}

// The text of one line of hexadecimal code points; false for a line that is not one.
static bool text_of(char* line, std::string* text) {
    for (char* tok = strtok(line, " \n"); tok != nullptr; tok = strtok(nullptr, " \n")) {
        char* end = nullptr;
        unsigned long cp = strtoul(tok, &end, 16);
        if (*end != '\0' || !utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(cp))) {
            return false;
        }
        utf8proc_uint8_t bytes[4];
        utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
        text->append(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
    }
    return true;
}

// The NFC form by utf8proc_map alone.
static std::string nfc_by_utf8proc(const std::string& text) {
    utf8proc_uint8_t* out = nullptr;
    utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &out,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    std::string r = n < 0 ? std::string("\xFF") : std::string(reinterpret_cast<char*>(out), n);
    free(out);
    return r;
}

// For each line of input: the library's NFC at once; append_nfc's, through its shortcuts;
// utf8proc_map's. Three fields, separated by ";".
static int dump_nfc() {
    char* line = nullptr;
    size_t size = 0;
    while (getline(&line, &size, stdin) > 0) {
        std::string text;
        if (!text_of(line, &text)) {
            fputs("nfc_dump: not a line of code points\n", stderr);
            return 1;
        }
        std::string at_once;
        append_nfc_at_once(text.data(), text.size(), &at_once);
        std::string shortcuts;
        size_t bad_at = 0;
        if (!append_nfc(text.data(), text.size(), 0, &shortcuts, &bad_at)) {
            fputs("nfc_dump: append_nfc took the text for invalid UTF-8\n", stderr);
            return 1;
        }
        put_code_points(at_once);
        fputs(";", stdout);
        put_code_points(shortcuts);
        fputs(";", stdout);
        put_code_points(nfc_by_utf8proc(text));
        fputs("\n", stdout);
    }
    free(line);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "assigned") == 0) {
        printf("utf8proc %s, Unicode %s\n", utf8proc_version(), utf8proc_unicode_version());
        for (utf8proc_int32_t cp = 0; cp < 0x110000; ++cp) {
            if (utf8proc_codepoint_valid(cp) && utf8proc_category(cp) != UTF8PROC_CATEGORY_CN) {
                printf("%X\n", static_cast<unsigned>(cp));
            }
        }
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "nfc") == 0) {
        return dump_nfc();
    }
    fputs(USAGE, stderr);
    return 1;
}
