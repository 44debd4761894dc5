// libFuzzer target: every finding of the checks lies inside the input at the line and column
// of the bytes it quotes, every way of reading the input finds the same, and each finding's
// JSON line is valid JSON for any bytes, which reads back to the finding.
#include <fuzzer/FuzzedDataProvider.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "byte_buffer.h"
#include "json_finding.h"
#include "lint.h"
#include "tessarix.h"
#include "tessarix/tessarix.hpp"

// The target's own names stay in this file: the units it links have types of the same names.
namespace {

// The input: the Beta Code first, then, read from the end, `how`: its low four bits are the
// length of the file name that the JSON lines carry, taken from the front of the text (a name
// on the command line may hold any byte but NUL, which it stops at). The fast reading reads
// the input in runs of 64 KiB, and no mode of the rule table has quick lines: a run's end is
// left to the tests, a text that long taking a second here.
constexpr uint8_t NAME_BITS = 0x0F;
constexpr size_t JSON_CHECKED = 8;  // findings of an input whose JSON lines are read back

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "lint_fuzz: %s\n", what);
    abort();
}

void must(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// A finding with its own copies, comparable across the ways.
struct found {
    int line;
    int column;
    std::string check;
    std::string message;
    std::string text;
    bool operator==(const found&) const = default;
};

// A string as a JSON reader hands it back, surrogateescape undone: each U+DC80 to U+DCFF
// (ED B2 80 to ED B3 BF in the reader's UTF-8) becomes the byte it stands for.
std::string escapes_undone(std::string_view s) {
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c1 = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        if (static_cast<unsigned char>(s[i]) == 0xED && (c1 == 0xB2 || c1 == 0xB3)) {
            bytes += static_cast<char>(((c1 & 1) << 6 | (s[i + 2] & 0x3F)) + 0x80);
            i += 2;
        } else {
            bytes += s[i];
        }
    }
    return bytes;
}

// What a JSON reader reports of a line, one entry for each call, strings as bytes again.
class json_events : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, json_events> {
   public:
    std::vector<std::string> seen;

    bool Default() {
        seen.emplace_back("other");
        return true;
    }
    bool Uint(unsigned n) {
        seen.push_back("number " + std::to_string(n));
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        seen.push_back("string " + escapes_undone(std::string_view(s, n)));
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        seen.push_back("key " + std::string(s, n));
        return true;
    }
    bool StartObject() {
        seen.emplace_back("{");
        return true;
    }
    bool EndObject(rapidjson::SizeType members) {
        seen.push_back("} " + std::to_string(members));
        return true;
    }
};

// The JSON line of f reads as one object with the finding's fields, in order, and nothing else.
void check_json(std::string_view file, const lint_finding_view& f) {
    byte_buffer line;
    put_json_finding(&line, file, f.check, f);
    std::string_view written = line.view();
    must(!written.empty() && written.find('\n') == written.size() - 1,
         "a JSON line is not one line");
    json_events events;
    rapidjson::Reader reader;
    rapidjson::MemoryStream bytes(written.data(), written.size());
    must(!reader.Parse<rapidjson::kParseValidateEncodingFlag>(bytes, events).IsError(),
         "a finding's line is not valid JSON");
    const std::vector<std::string> want = {"{",
                                           "key file",
                                           "string " + std::string(file),
                                           "key line",
                                           "number " + std::to_string(f.line),
                                           "key column",
                                           "number " + std::to_string(f.column),
                                           "key check",
                                           "string " + std::string(f.check),
                                           "key message",
                                           "string " + std::string(f.message),
                                           "key text",
                                           "string " + std::string(f.text),
                                           "} 6"};
    must(events.seen == want, "a finding's JSON line reads back as another finding");
}

// The fast reading, as the program runs it: each finding checked where it lies, the first few
// written as JSON while their views hold.
class checked_output final : public lint_output {
   public:
    checked_output(std::string_view text, std::string_view file) : text_(text), file_(file) {}
    std::vector<found> all;

    void finding(const lint_finding_view& f) override {
        must(f.line >= 1 && f.column >= 1, "a finding before the first line or column");
        for (; line_ < f.line; ++line_) {
            size_t nl = text_.find('\n', line_start_);
            must(nl != std::string_view::npos, "a finding past the last line");
            line_start_ = nl + 1;
        }
        must(f.line == line_, "the findings are not in input order");
        size_t at = line_start_ + static_cast<size_t>(f.column) - 1;
        size_t line_end = std::min(text_.find('\n', line_start_), text_.size());
        must(at <= line_end, "a finding's column is past the end of its line");
        must(at >= last_at_, "the findings are not in input order");
        last_at_ = at;
        must(text_.substr(at, f.text.size()) == f.text,
             "a finding's text is not the input's bytes at its line and column");
        bool known = false;
        for (size_t i = 0; lint_checks[i] != nullptr; ++i) {
            known = known || f.check == lint_checks[i];
        }
        must(known, "a finding of a check that is not in lint_checks");
        must(!f.message.empty(), "a finding without a message");
        if (all.size() < JSON_CHECKED) {
            check_json(file_, f);
        }
        all.push_back({f.line, f.column, f.check, std::string(f.message), std::string(f.text)});
    }

   private:
    std::string_view text_;
    std::string_view file_;
    int line_ = 1;
    size_t line_start_ = 0;
    size_t last_at_ = 0;
};

std::vector<found> copies(const std::vector<lint_finding>& v) {
    std::vector<found> r;
    for (const lint_finding& f : v) {
        r.push_back({f.line, f.column, f.check, f.message, f.text});
    }
    return r;
}

// The library's interfaces: the vector, the callback and the C array.
void check_interfaces(std::string_view text, const std::vector<found>& want) {
    std::vector<found> got;
    for (const tessarix::finding& f : tessarix::lint(text)) {
        got.push_back({f.line, f.column, f.check, f.message, f.text});
    }
    must(got == want, "tessarix::lint finds otherwise than the program");
    got.clear();
    tessarix::lint(text, [&](const tessarix::finding_view& f) {
        got.push_back(
            {f.line, f.column, std::string(f.check), std::string(f.message), std::string(f.text)});
    });
    must(got == want, "tessarix::lint with a callback finds otherwise than the program");
    tessarix_finding* c = nullptr;
    size_t count = 0;
    must(tessarix_lint(text.data(), text.size(), &c, &count) == TESSARIX_OK,
         "tessarix_lint failed");
    // A message that quotes a NUL byte of the input ends there in C, which has no length for it.
    std::vector<found> cut = want;
    for (found& f : cut) {
        f.message.resize(std::min(f.message.size(), f.message.find('\0')));
    }
    got.clear();
    for (size_t i = 0; i < count; ++i) {
        got.push_back({c[i].line, c[i].column, c[i].check, c[i].message,
                       std::string(c[i].text, c[i].text_len)});
    }
    tessarix_free(c);
    must(got == cut, "tessarix_lint finds otherwise than the program");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    std::string text = in.ConsumeRemainingBytesAsString();
    std::string file = text.substr(0, how & NAME_BITS);
    file = file.substr(0, file.find('\0'));
    checked_output program(text, file);
    lint_stream(text.data(), text.size(), &program);
    std::vector<lint_finding> every;
    lint_block_every_token(text.data(), text.size(), &every);
    must(copies(every) == program.all, "the fast reading finds otherwise than every token read");
    check_interfaces(text, program.all);
    return 0;
}
