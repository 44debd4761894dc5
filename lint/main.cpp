// tessarix-lint: reports the Beta Code that tessarix will probably not convert as meant.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_buffer.h"
#include "command_line.h"
#include "corpus.h"
#include "fix.h"
#include "json_finding.h"
#include "lint.h"
#include "output_file.h"
#include "utf8.h"
#include "xml_convert.h"

constexpr const char* MSG_BAD_FORMAT = "unknown format '";  // then the name, and MSG_FORMATS
constexpr const char* MSG_FORMATS = "' (text or json)";
constexpr const char* MSG_BAD_CHECK = "unknown check '";  // then the name and a quote
constexpr const char* MSG_BAD_DIALECT = "unknown dialect '";  // then the name, and MSG_DIALECTS
constexpr const char* MSG_DIALECTS = "' (perseus or tlg)";
constexpr const char* MSG_BAD_APOSTROPHE = "unknown apostrophe '";  // then MSG_APOSTROPHES
constexpr const char* MSG_APOSTROPHES = "' (elision or breve)";
constexpr const char* MSG_BAD_ELISION = "invalid elision mark '";  // then it, and MSG_ELISION
constexpr const char* MSG_ELISION = "' (a character, as U+XXXX)";
constexpr const char* MSG_NEEDS_FIX = "' needs --fix";  // after "option '--NAME"
constexpr const char* MSG_NEEDS_TLG = "option '--keep-format' needs --dialect=tlg";
constexpr const char* MSG_TWO_INPUTS = "--fix reads one FILE (--in-place takes many)";
constexpr const char* MSG_TWO_OUTPUTS = "-o and --in-place exclude each other";
constexpr const char* MSG_NO_FILES = "--in-place needs files";
constexpr const char* MSG_STDIN = "standard input (-) has no name to write in place";
constexpr const char* MSG_XML_OPTIONS = "--lang and --attribute go with --xml";
constexpr const char* MSG_CANNOT_READ = "tessarix-lint: cannot read '%s': %s\n";
constexpr const char* MSG_WRITE_ERROR = "tessarix-lint: error writing output: %s\n";
constexpr const char* MSG_SUMMARY = "tessarix-lint: %s: %d\n";

constexpr int EXIT_CLEAN = 0;   // nothing found
constexpr int EXIT_FOUND = 1;   // something found
constexpr int EXIT_FAILED = 2;  // a file could not be read, the output not written, or a bad option

enum {
    KEY_FORMAT = CLI_KEY,
    KEY_DISABLE,
    KEY_XML,
    KEY_LANG,
    KEY_ATTRIBUTE,
    KEY_FIX,
    KEY_IN_PLACE,
    KEY_DIALECT,
    KEY_KEEP_FORMAT,
    KEY_APOSTROPHE,
    KEY_ELISION
};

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
    {"fix", KEY_FIX, nullptr, false,
     "write FILE with every finding that has one meaning rewritten as\n"
     "meant (with --xml, in its Beta Code alone); the findings left go to\n"
     "standard error"},
    {"output", 'o', "OUTPUT", false,
     "with --fix: write to OUTPUT, replaced only after a complete run"},
    {"in-place", KEY_IN_PLACE, nullptr, false,
     "with --fix: replace each FILE, after its own complete run"},
    {"dialect", KEY_DIALECT, "perseus|tlg", false,
     "read the text as typed in that convention: perseus (a_ and a^ for\n"
     "a& and a'), tlg (the TLG manual's numbered codes, #2 for stigma)"},
    {"keep-format", KEY_KEEP_FORMAT, nullptr, false,
     "with --dialect=tlg: keep the formatting codes as text in spans"},
    {"apostrophe", KEY_APOSTROPHE, "elision|breve", false,
     "with --fix: an apostrophe after a, i or u at the end of a word is\n"
     "an elision (the default) or the letter with breve"},
    {"elision", KEY_ELISION, "U+XXXX", false, "with --fix: the elision mark written (U+02BC)"},
    {nullptr, 0, nullptr, false, nullptr},
};

static cli_program program = {
    .name = "tessarix-lint",
    .options = options,
    .operands = "[FILE...]",
    .about =
        "Reports the places where tessarix will probably not write what the Beta Code meant.\n"
        "Reads each FILE whole (standard input when none is given, or for -); with --fix,\n"
        "writes it fixed to standard output or OUTPUT, or with --in-place replaces each FILE.\n",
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
static bool fixing = false;               // --fix
static const char* output = nullptr;      // -o, with --fix; null for none
static bool in_place = false;             // --in-place, with --fix
static fix_settings fix_with;             // --dialect, --keep-format, --apostrophe, --elision
static const char* needs_fix = nullptr;   // the last option given that only --fix uses
static FILE* findings_to = stdout;        // standard error with --fix, the text on stdout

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

// The file, or standard input for "-": its descriptor, -1 with errno set when it cannot be
// opened.
static int open_input(const char* name) {
    return strcmp(name, "-") == 0 ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
}

static void close_input(int fd) {
    if (fd != STDIN_FILENO) {
        close(fd);
    }
}

// All that fd holds; false with errno set when it cannot be read. The room is the file's
// size when it has one, so that a file is read once and not moved.
static bool read_fd(int fd, file_data* data) {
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
    errno = err;
    return err == 0;
}

// The whole file, or standard input for "-"; false with errno set when it cannot be read.
static bool read_all(const char* name, file_data* data) {
    int fd = open_input(name);
    if (fd < 0) {
        return false;
    }
    bool read = read_fd(fd, data);
    int err = errno;
    close_input(fd);
    errno = err;
    return read;
}

// The output, made by hand and written a block at a time: printf for each finding would cost
// more than finding them on input where most lines have something to report.
using namespace std::string_view_literals;

constexpr size_t OUT_BLOCK = 1 << 16;
static byte_buffer out_text;  // lines not yet written

static void flush_out() {
    fwrite(out_text.data(), 1, out_text.size(), findings_to);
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
    if (fix_with.dialect != DIALECT_NONE) {
        lint_in_dialect(data.bytes(), data.size, static_cast<dialect_name>(fix_with.dialect),
                        fix_with.keep_format, &writer);
    } else {
        lint_stream(data.bytes(), data.size, &writer);
    }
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

// Hands the findings of the checks on a stretch of a document to fix_xml.
class stretch_findings final : public lint_output {
   public:
    explicit stretch_findings(const std::function<void(const tessarix::finding_view&)>& left)
        : left_(left) {}
    void finding(const lint_finding_view& f) override {
        left_({f.line, f.column, f.check, f.message, f.text});
    }

   private:
    const std::function<void(const tessarix::finding_view&)>& left_;
};

static std::vector<fix_rewrite> stretch_rewrites;  // --xml --fix: those of the stretch last fixed

// With --xml and --fix or --dialect: a stretch of a document's Beta Code fixed as a whole
// input, or only checked in the dialect when nothing is to be written (fix_xml's xml_fixer).
static void fix_stretch(std::string_view text, std::string* fixed,
                        std::vector<tessarix::rewrite>* rewrites,
                        const std::function<void(const tessarix::finding_view&)>& left) {
    stretch_findings found(left);
    if (fixed == nullptr) {
        lint_in_dialect(text.data(), text.size(), static_cast<dialect_name>(fix_with.dialect),
                        fix_with.keep_format, &found);
        return;
    }
    stretch_rewrites.clear();
    fix_report report;
    report.remaining = &found;
    report.rewrites = &stretch_rewrites;
    fix_text(text.data(), text.size(), fix_with, fixed, report);
    for (const fix_rewrite& w : stretch_rewrites) {
        rewrites->push_back({w.in_at, w.in_len, w.out_at, w.out_len, w.kind});
    }
}

// With --xml: the Beta Code inside the document read from in, checked, or with an output
// fixed into it, each finding at its place in the document; false, after a message, when the
// file cannot be read or is not well-formed.
static bool run_document(FILE* in, const char* name, FILE* fixed_to) {
    finding_writer writer(name);
    auto each = [&](const tessarix::finding_view& f) {
        writer.finding({f.line, f.column, check_named(f.check), f.message, f.text, 0, {}});
    };
    std::string error;
    bool ok =
        fixed_to == nullptr && fix_with.dialect == DIALECT_NONE
            ? lint_xml(in, xml_selection, name, XML_BLOCK_SIZE, each, &error)
            : fix_xml(in, fixed_to, xml_selection, name, XML_BLOCK_SIZE, fix_stretch, each, &error);
    flush_out();
    if (!ok) {
        fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    }
    return ok;
}

// With --xml: checks one document; false after a message.
static bool lint_xml_file(const char* name) {
    bool is_stdin = strcmp(name, "-") == 0;
    FILE* in = is_stdin ? stdin : fopen(name, "rb");
    if (in == nullptr) {
        fprintf(stderr, MSG_CANNOT_READ, name, strerror(errno));
        return false;
    }
    bool ok = run_document(in, name, nullptr);
    if (!is_stdin) {
        fclose(in);
    }
    return ok;
}

// The Beta Code read from fd fixed into `to`; false after a message.
static bool fix_text_from(int fd, const char* name, FILE* to) {
    file_data data;
    if (!read_fd(fd, &data)) {
        fprintf(stderr, MSG_CANNOT_READ, name, strerror(errno));
        return false;
    }
    std::string fixed;
    finding_writer writer(name);
    fix_report report;
    report.remaining = &writer;
    fix_text(data.bytes(), data.size, fix_with, &fixed, report);
    flush_out();
    fwrite(fixed.data(), 1, fixed.size(), to);
    return true;
}

// The document read from fd fixed into `to`; false after a message.
static bool fix_document_from(int fd, const char* name, FILE* to) {
    FILE* in = fd == STDIN_FILENO ? stdin : fdopen(fd, "rb");
    if (in == nullptr) {
        fprintf(stderr, MSG_CANNOT_READ, name, strerror(errno));
        close(fd);
        return false;
    }
    bool ok = run_document(in, name, to);
    if (in != stdin) {
        fclose(in);  // and fd with it
    }
    return ok;
}

// Writes one file, or standard input for "-", with its findings fixed to `to` ("-": standard
// output), replaced only after a complete run, the findings left to standard error; false
// after a message.
static bool fix_file(const char* name, const char* to) {
    int fd = open_input(name);
    if (fd < 0) {
        fprintf(stderr, MSG_CANNOT_READ, name, strerror(errno));
        return false;
    }
    // Opened before the input is read: a named pipe that is both is refused, not read.
    output_file out;
    std::string error;
    if (!output_open(&out, to, fd, &error)) {
        fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        close_input(fd);
        return false;
    }
    bool fixed = false;
    if (xml) {
        fixed = fix_document_from(fd, name, out.stream);
    } else {
        fixed = fix_text_from(fd, name, out.stream);
        close_input(fd);
    }
    if (!fixed) {
        output_discard(&out);
        return false;
    }
    if (!output_commit(&out, &error)) {
        fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        return false;
    }
    return true;
}

// --in-place: every FILE fixed into itself, each once, one after the other; false when any
// could not be.
static bool fix_in_place(int n, char** names) {
    corpus c;
    for (int i = 0; i < n; ++i) {
        corpus_add(&c, names[i], false, "");
    }
    for (const std::string& e : c.errors) {
        fprintf(stderr, "%s: %s\n", program.name, e.c_str());
    }
    bool all = c.errors.empty();
    for (const corpus_file& f : c.files) {
        all = fix_file(f.path.c_str(), f.path.c_str()) && all;
    }
    return all;
}

// "U+02BC": a Unicode character, into *cp.
static bool parse_code_point(const char* s, uint32_t* cp) {
    if ((s[0] != 'U' && s[0] != 'u') || s[1] != '+' || s[2] == '\0' || strlen(s + 2) > 6) {
        return false;
    }
    char* end = nullptr;
    unsigned long v = strtoul(s + 2, &end, 16);
    if (*end != '\0' || !isxdigit(static_cast<unsigned char>(s[2])) || v > 0x10FFFF ||
        (v >= 0xD800 && v <= 0xDFFF)) {
        return false;
    }
    *cp = static_cast<uint32_t>(v);
    return true;
}

// The help's end: the exit statuses and the names of the checks.
static std::string help_after() {
    std::string text =
        "Exit status: 0 nothing found (with --fix: nothing left), 1 something found\n"
        "(left), 2 a file could not be read or written (with --xml: or is not\n"
        "well-formed).\n"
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
                take_lang_option(&xml_selection, &langs_given, optarg);
                break;
            case KEY_ATTRIBUTE:
                xml_selection.attributes.emplace_back(optarg);
                break;
            case KEY_FIX:
                fixing = true;
                break;
            case 'o':
                output = optarg;
                needs_fix = "output";
                break;
            case KEY_IN_PLACE:
                in_place = true;
                needs_fix = "in-place";
                break;
            case KEY_DIALECT:
                if (strcmp(optarg, "perseus") != 0 && strcmp(optarg, "tlg") != 0) {
                    return cli_usage_error(
                        program, (MSG_BAD_DIALECT + std::string(optarg) + MSG_DIALECTS).c_str());
                }
                fix_with.dialect = strcmp(optarg, "perseus") == 0 ? DIALECT_PERSEUS : DIALECT_TLG;
                break;
            case KEY_KEEP_FORMAT:
                fix_with.keep_format = true;
                break;
            case KEY_APOSTROPHE:
                if (strcmp(optarg, "elision") != 0 && strcmp(optarg, "breve") != 0) {
                    return cli_usage_error(
                        program,
                        (MSG_BAD_APOSTROPHE + std::string(optarg) + MSG_APOSTROPHES).c_str());
                }
                fix_with.breve = strcmp(optarg, "breve") == 0;
                needs_fix = "apostrophe";
                break;
            case KEY_ELISION:
                if (!parse_code_point(optarg, &fix_with.elision)) {
                    return cli_usage_error(
                        program, (MSG_BAD_ELISION + std::string(optarg) + MSG_ELISION).c_str());
                }
                needs_fix = "elision";
                break;
            default:
                return status;
        }
    }
    if (!xml && (langs_given || !xml_selection.attributes.empty())) {
        return cli_usage_error(program, MSG_XML_OPTIONS);
    }
    if (needs_fix != nullptr && !fixing) {
        return cli_usage_error(program,
                               ("option '--" + std::string(needs_fix) + MSG_NEEDS_FIX).c_str());
    }
    if (fix_with.keep_format && fix_with.dialect != DIALECT_TLG) {
        return cli_usage_error(program, MSG_NEEDS_TLG);
    }
    if (in_place && output != nullptr) {
        return cli_usage_error(program, MSG_TWO_OUTPUTS);
    }
    if (in_place && optind == argc) {
        return cli_usage_error(program, MSG_NO_FILES);
    }
    for (int i = optind; in_place && i < argc; ++i) {
        if (strcmp(argv[i], "-") == 0) {
            return cli_usage_error(program, MSG_STDIN);
        }
    }
    if (fixing && !in_place && argc - optind > 1) {
        return cli_usage_error(program, MSG_TWO_INPUTS);
    }
    bool (*lint_one)(const char*) = xml ? lint_xml_file : lint_file;
    bool unreadable = false;
    if (fixing) {
        findings_to = stderr;
        for (int i = 0; lint_checks[i] != nullptr; ++i) {
            fix_with.left_out |= disabled[i] ? 1u << i : 0;
        }
        output_files_prepare(1);
        unreadable = in_place ? !fix_in_place(argc - optind, argv + optind)
                              : !fix_file(optind < argc ? argv[optind] : "-",
                                          output != nullptr ? output : "-");
    } else {
        if (optind == argc) {
            unreadable = !lint_one("-");
        }
        for (int i = optind; i < argc; ++i) {
            unreadable = !lint_one(argv[i]) || unreadable;
        }
        if (fflush(stdout) != 0 || ferror(stdout)) {
            fprintf(stderr, MSG_WRITE_ERROR, strerror(errno));
            return EXIT_FAILED;
        }
    }
    int found = 0;
    for (int i = 0; lint_checks[i] != nullptr; ++i) {
        found += found_by_check[i];
    }
    // With --fix the findings are on standard error: in JSON, a line of counts would break it.
    for (int i = 0; found > 0 && !(fixing && json) && lint_checks[i] != nullptr; ++i) {
        if (found_by_check[i] > 0) {
            fprintf(stderr, MSG_SUMMARY, lint_checks[i], found_by_check[i]);
        }
    }
    return unreadable ? EXIT_FAILED : found > 0 ? EXIT_FOUND : EXIT_CLEAN;
}
