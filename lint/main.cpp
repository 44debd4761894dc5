// tessarix-lint: reports the Beta Code that tessarix will probably not convert as meant.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_buffer.h"
#include "command_line.h"
#include "json_finding.h"
#include "lint.h"
#include "utf8.h"
#include "xml_convert.h"

constexpr const char* MSG_BAD_FORMAT = "unknown format '";  // then the name, and MSG_FORMATS
constexpr const char* MSG_FORMATS = "' (text or json)";
constexpr const char* MSG_BAD_CHECK = "unknown check '";  // then the name and a quote
constexpr const char* MSG_XML_OPTIONS = "--lang and --attribute go with --xml";
constexpr const char* MSG_CANNOT_READ = "tessarix-lint: cannot read '%s': %s\n";
constexpr const char* MSG_WRITE_ERROR = "tessarix-lint: error writing output: %s\n";
constexpr const char* MSG_SUMMARY = "tessarix-lint: %s: %d\n";

constexpr int EXIT_CLEAN = 0;   // nothing found
constexpr int EXIT_FOUND = 1;   // something found
constexpr int EXIT_FAILED = 2;  // a file could not be read, the output not written, or a bad option

enum { KEY_FORMAT = CLI_KEY, KEY_DISABLE, KEY_XML, KEY_LANG, KEY_ATTRIBUTE };

static const cli_option options[] = {
    {"format", KEY_FORMAT, "text|json", false,
     "text, the default: a line per finding, FILE:LINE:COLUMN:\n"
     "warning: MESSAGE [CHECK]; json: a JSON object per finding and line"},
    {"disable", KEY_DISABLE, "CHECK,...", false, "leave these checks out (repeatable)"},
    {"xml", KEY_XML, nullptr, false,
     "check only the Beta Code that tessarix-xml converts in each XML\n"
     "document, each finding at its line and column in the document"},
    {"lang", KEY_LANG, "VALUES", false,
     "with --xml: the language values meaning Greek, as for\ntessarix-xml"},
    {"attribute", KEY_ATTRIBUTE, "NAME", true,
     "with --xml: check the values of attribute NAME too (repeatable)"},
    {nullptr, 0, nullptr, false, nullptr},
};

static cli_program program = {
    .name = "tessarix-lint",
    .options = options,
    .operands = "[FILE...]",
    .about =
        "Reports the places where tessarix will probably not write what the Beta Code meant.\n"
        "Reads each FILE whole (standard input when none is given, or for -).\n",
    .after = nullptr,  // the exit statuses and the checks, made at run time
    .usage_status = EXIT_FAILED,
};

constexpr int N_CHECKS_MAX = 32;
constexpr size_t READ_CHUNK = 1 << 16;

static bool json = false;                 // --format=json
static bool xml = false;                  // --xml
static xml_options xml_selection;         // with --xml: --lang and --attribute
static bool disabled[N_CHECKS_MAX];       // by index in lint_checks, set by --disable
static int found_by_check[N_CHECKS_MAX];  // findings written, by index in lint_checks

static int check_index(const char* name) {
    for (int i = 0; lint_checks[i] != nullptr; ++i) {
        if (lint_checks[i] == name) {  // a finding's check is one of these pointers
            return i;
        }
    }
    for (int i = 0; lint_checks[i] != nullptr; ++i) {
        if (strcmp(lint_checks[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

// "a,b,c": each name must be a check.
static bool disable_checks(const char* list) {
    std::string names = list;
    size_t from = 0;
    for (;;) {
        size_t comma = names.find(',', from);
        std::string name = names.substr(from, comma - from);
        int i = check_index(name.c_str());
        if (i < 0) {
            cli_usage_error(program, (MSG_BAD_CHECK + name + "'").c_str());
            return false;
        }
        disabled[i] = true;
        if (comma == std::string::npos) {
            return true;
        }
        from = comma + 1;
    }
}

// A file's bytes, in memory mapped with its pages already there: a fault for each page as
// read() fills it would cost about as much as linting the page.
class file_data {
   public:
    file_data() = default;
    file_data(const file_data&) = delete;
    file_data& operator=(const file_data&) = delete;
    ~file_data() {
        if (bytes_ != nullptr) {
            munmap(bytes_, room_);
        }
    }

    // Room for n bytes in all, the bytes so far kept; false with errno set when there is none.
    bool make_room(size_t n) {
        void* p = bytes_ == nullptr ? mmap(nullptr, n, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0)
                                    : mremap(bytes_, room_, n, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) {
            return false;
        }
        bytes_ = static_cast<char*>(p);
        room_ = n;
        return true;
    }
    char* bytes() const { return bytes_; }
    size_t room() const { return room_; }
    size_t size = 0;

   private:
    char* bytes_ = nullptr;
    size_t room_ = 0;
};

// The whole file, or standard input for "-"; false with errno set when it cannot be read.
// The room is the file's size when it has one, so that a file is read once and not moved.
static bool read_all(const char* name, file_data* data) {
    bool is_stdin = strcmp(name, "-") == 0;
    int fd = is_stdin ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    size_t room = READ_CHUNK;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        room = static_cast<size_t>(st.st_size) + 1;  // one more, to see the end at once
    }
    int err = data->make_room(room) ? 0 : errno;
    while (err == 0) {
        if (data->size == data->room() && !data->make_room(2 * data->room())) {
            err = errno;
            break;
        }
        ssize_t got = read(fd, data->bytes() + data->size, data->room() - data->size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            err = got < 0 ? errno : 0;
            break;
        }
        data->size += static_cast<size_t>(got);
    }
    if (!is_stdin) {
        close(fd);
    }
    errno = err;
    return err == 0;
}

// The output, made by hand and written a block at a time: printf for each finding would cost
// more than finding them on input where most lines have something to report.
using namespace std::string_view_literals;

constexpr size_t OUT_BLOCK = 1 << 16;
static byte_buffer out_text;  // lines not yet written

static void flush_out() {
    fwrite(out_text.data(), 1, out_text.size(), stdout);
    out_text.clear();
}

// Writes the findings of one file as they come, and counts them.
class finding_writer final : public lint_output {
   public:
    explicit finding_writer(std::string_view file) : file_(file) {
        for (size_t i = 0; lint_checks[i] != nullptr; ++i) {
            checks_[i] = lint_checks[i];  // their lengths found once, not for each finding
            tails_[i] = " [" + std::string(lint_checks[i]) + "]\n";
        }
    }

    void finding(const lint_finding_view& f) override {
        int i = check_index(f.check);
        if (disabled[i]) {
            return;
        }
        ++found_by_check[i];
        if (json) {
            put_json_finding(&out_text, file_, checks_[i], f);
        } else {
            // FILE:LINE: is made once a line, most lines with a finding having several.
            if (f.line != line_) {
                line_ = f.line;
                prefix_.clear();
                prefix_.add(file_);
                prefix_.add(':');
                prefix_.add_number(static_cast<unsigned>(f.line));
                prefix_.add(':');
            }
            constexpr std::string_view warning = ": warning: "sv;
            size_t most = prefix_.size() + byte_buffer::MAX_DIGITS + warning.size() +
                          f.message.size() + tails_[i].size();
            char* p = out_text.room_for(most);
            p = byte_buffer::put(p, prefix_.view());
            p = byte_buffer::put_number(p, static_cast<unsigned>(f.column));
            p = byte_buffer::put(p, warning);
            p = byte_buffer::put(p, f.message);
            p = byte_buffer::put(p, tails_[i]);
            out_text.commit(p);
        }
        if (out_text.size() >= OUT_BLOCK) {
            flush_out();
        }
    }

   private:
    std::string_view file_;
    std::string_view checks_[N_CHECKS_MAX];
    std::string tails_[N_CHECKS_MAX];  // " [CHECK]\n"
    int line_ = 0;                     // the line of prefix_
    byte_buffer prefix_;               // FILE:LINE: of the last finding
};

// Lints one file; false when it could not be read.
static bool lint_file(const char* name) {
    file_data data;
    if (!read_all(name, &data)) {
        fprintf(stderr, MSG_CANNOT_READ, name, strerror(errno));
        return false;
    }
    finding_writer writer(name);
    lint_stream(data.bytes(), data.size, &writer);
    flush_out();
    return true;
}

// The check of lint_checks named check, as a finding of tessarix::lint names it.
static const char* check_named(std::string_view check) {
    for (int i = 0; lint_checks[i] != nullptr; ++i) {
        if (check == lint_checks[i]) {
            return lint_checks[i];
        }
    }
    return nullptr;
}

// With --xml: the Beta Code inside the document, each finding at its place in it; false,
// after a message, when the file cannot be read or is not well-formed.
static bool lint_xml_file(const char* name) {
    bool is_stdin = strcmp(name, "-") == 0;
    FILE* in = is_stdin ? stdin : fopen(name, "rb");
    if (in == nullptr) {
        fprintf(stderr, MSG_CANNOT_READ, name, strerror(errno));
        return false;
    }
    finding_writer writer(name);
    std::string error;
    bool ok = lint_xml(
        in, xml_selection, name, XML_BLOCK_SIZE,
        [&](const tessarix::finding_view& f) {
            writer.finding({f.line, f.column, check_named(f.check), f.message, f.text});
        },
        &error);
    flush_out();
    if (!is_stdin) {
        fclose(in);
    }
    if (!ok) {
        fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    }
    return ok;
}

// The help's end: the exit statuses and the names of the checks.
static std::string help_after() {
    std::string text =
        "Exit status: 0 nothing found, 1 something found, 2 a file could not be read\n"
        "(with --xml: or is not well-formed).\n"
        "Checks:";
    for (int i = 0; lint_checks[i] != nullptr; ++i) {
        text += ' ';
        text += lint_checks[i];
    }
    return text + "\n";
}

int main(int argc, char** argv) {
    const std::string after = help_after();
    program.after = after.c_str();
    default_greek_langs(&xml_selection);
    bool langs_given = false;
    int status = 0;
    for (int c; (c = cli_next(program, argc, argv, &status)) != CLI_END;) {
        switch (c) {
            case KEY_FORMAT:
                if (strcmp(optarg, "text") != 0 && strcmp(optarg, "json") != 0) {
                    return cli_usage_error(
                        program, (MSG_BAD_FORMAT + std::string(optarg) + MSG_FORMATS).c_str());
                }
                json = strcmp(optarg, "json") == 0;
                break;
            case KEY_DISABLE:
                if (!disable_checks(optarg)) {
                    return EXIT_FAILED;
                }
                break;
            case KEY_XML:
                xml = true;
                break;
            case KEY_LANG:
                if (!langs_given) {
                    xml_selection.greek_langs.clear();  // the first --lang replaces the default
                    langs_given = true;
                }
                add_greek_langs(&xml_selection, optarg);
                break;
            case KEY_ATTRIBUTE:
                xml_selection.attributes.emplace_back(optarg);
                break;
            default:
                return status;
        }
    }
    if (!xml && (langs_given || !xml_selection.attributes.empty())) {
        return cli_usage_error(program, MSG_XML_OPTIONS);
    }
    bool (*lint_one)(const char*) = xml ? lint_xml_file : lint_file;
    bool unreadable = false;
    if (optind == argc) {
        unreadable = !lint_one("-");
    }
    for (int i = optind; i < argc; ++i) {
        unreadable = !lint_one(argv[i]) || unreadable;
    }
    int found = 0;
    for (int i = 0; lint_checks[i] != nullptr; ++i) {
        found += found_by_check[i];
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, MSG_WRITE_ERROR, strerror(errno));
        return EXIT_FAILED;
    }
    for (int i = 0; found > 0 && lint_checks[i] != nullptr; ++i) {
        if (found_by_check[i] > 0) {
            fprintf(stderr, MSG_SUMMARY, lint_checks[i], found_by_check[i]);
        }
    }
    return unreadable ? EXIT_FAILED : found > 0 ? EXIT_FOUND : EXIT_CLEAN;
}
