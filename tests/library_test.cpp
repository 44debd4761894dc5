// Tests of the library's interfaces: pieces give the whole, conversions in threads at once,
// the cap and a failed allocation reach the caller, and the C interface.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scanner.h"
#include "support.h"
#include "tessarix.h"
#include "tessarix/tessarix.hpp"

namespace {

// Bytes that make tokens, spans, modes, quotations and final sigmas of every kind, and the
// places where a cut between two pieces can fall inside one.
const std::string pieces[] = {
    "a",
    "s",
    "S",
    "*",
    ")",
    "(",
    "/",
    "\\",
    "=",
    "+",
    "|",
    "'",
    "&",
    "$",
    "{",
    "}",
    " ",
    "\n",
    std::string(1, '\0'),
    "\"",
    "`",
    ":",
    "1",
    "2",
    "$50",
    "&100",
    "$53",
    "&300",
    "\\u03b1",
    "{x\\u0391}",
    "*)/A|",
    "a)/",
    "i+",
    "T2",
    "k2",
    "\xCE\xB1",
    "\xFF",
    "{N KAI\\ > - }",
    "s.",
    "S'",
    "lo/gos ",
    "\\u110000",
    "{\\u110000}",
    "<p n=\"1\">",
    "@",
    "%",
};

std::string random_text(std::mt19937& gen, int max_pieces) {
    std::string s;
    int n = static_cast<int>(gen() % static_cast<unsigned>(max_pieces + 1));
    for (int i = 0; i < n; ++i) {
        s += pieces[gen() % std::size(pieces)];
    }
    return s;
}

tessarix::unicode_options options_with(bool word_end) {
    tessarix::unicode_options o;
    o.word_end = word_end;
    return o;
}

// The text cut at random places, each piece written to one converter.
std::string in_pieces(const std::string& text, bool word_end, std::mt19937& gen) {
    tessarix::converter conv(options_with(word_end));
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t n = gen() % 4 == 0 ? 1 : gen() % (text.size() - at) + 1;
        conv.write(std::string_view(text).substr(at, n), out);
        at += n;
    }
    conv.finish(out);
    return out;
}

TEST(converter, pieces_give_the_whole) {
    std::mt19937 gen(2026);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text = random_text(gen, 40);
        if (trial % 100 == 0) {
            text += "{" + std::string(40000, 'a') + "} " + std::string(20000, 's') + "{open";
        }
        for (bool word_end : {false, true}) {
            SCOPED_TRACE(text);
            std::string whole = tessarix::to_unicode(text, options_with(word_end));
            ASSERT_EQ(in_pieces(text, word_end, gen), whole) << "word_end " << word_end;
        }
    }
}

// Every text of the corpus, where it is at hand, in random pieces.
TEST(converter, corpus_in_pieces_gives_the_whole) {
    const char* dir = getenv("TESSARIX_CORPUS");
    if (dir == nullptr || access(dir, R_OK) != 0) {
        GTEST_SKIP() << "no corpus (TESSARIX_CORPUS)";
    }
    std::mt19937 gen(7);
    FILE* list = popen(("find '" + std::string(dir) + "' -type f -size -30M").c_str(), "r");
    char path[4096];
    int files = 0;
    while (fgets(path, sizeof path, list) != nullptr) {
        path[strcspn(path, "\n")] = '\0';
        std::ifstream f(path, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        SCOPED_TRACE(path);
        EXPECT_EQ(in_pieces(text.str(), false, gen),
                  tessarix::to_unicode(text.str(), options_with(false)));
        ++files;
    }
    pclose(list);
    EXPECT_GT(files, 0);
}

// The ways of writing and reading agree: strings, an output function, reading in place.
TEST(converter, every_way_in_and_out_gives_the_same_bytes) {
    std::mt19937 gen(99);
    for (int trial = 0; trial < 300; ++trial) {
        const std::string text = random_text(gen, 200) + repeat("a)/ ", gen() % 40000);
        for (bool word_end : {false, true}) {
            const std::string whole = tessarix::to_unicode(text, options_with(word_end));
            tessarix::converter conv(options_with(word_end));
            std::string by_function;
            const tessarix::output_function out = [&](std::string_view b) { by_function += b; };
            size_t at = 0;
            const std::function<long(char*, size_t)> read = [&](char* p, size_t room) {
                size_t n = std::min({room, text.size() - at, size_t{1} + gen() % 9000});
                memcpy(p, text.data() + at, n);
                at += n;
                return static_cast<long>(n);
            };
            while (conv.read_from(read, out) > 0) {
                if (gen() % 3 == 0) {
                    conv.flush(out);
                }
            }
            conv.finish(out);
            EXPECT_EQ(by_function, whole);
            // After the finish the converter starts afresh.
            std::string again;
            conv.write(text, again);
            conv.finish(again);
            EXPECT_EQ(again, whole);
        }
    }
}

// Converters in threads at once each give their own text's bytes.
TEST(converter, threads_at_once_each_get_their_own) {
    std::mt19937 gen(5);
    constexpr int N = 8;
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    for (int t = 0; t < N; ++t) {
        texts.push_back(repeat(random_text(gen, 60) + "\n", 3000));
        expected.push_back(tessarix::to_unicode(texts.back()));
    }
    std::vector<std::string> got(N);
    std::vector<std::string> got_whole(N);
    std::vector<std::thread> threads;
    for (int t = 0; t < N; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 own(t);
            for (int round = 0; round < 5; ++round) {
                got[t] = in_pieces(texts[t], true, own);
                got_whole[t] = tessarix::to_unicode(texts[t]);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < N; ++t) {
        EXPECT_EQ(got[t], expected[t]) << "thread " << t;
        EXPECT_EQ(got_whole[t], expected[t]) << "thread " << t;
    }
}

// With the cap lowered, an unclosed span fails where it would whole, however it is fed:
// the bytes before it are written, then tessarix::error.
struct cap_run {
    std::string out;
    bool failed;
};

cap_run convert_capped(const std::string& text, size_t piece) {
    static yy_scanner s;
    yy_init_scanner(s, yy_program_automaton());
    s.buf_cap = 1 << 16;
    cap_run r = {{}, false};
    try {
        for (size_t at = 0; at < text.size(); at += piece) {
            yy_scan(s, text.data() + at, std::min(piece, text.size() - at), string_sink(&r.out));
        }
        yy_scan_end(s, string_sink(&r.out));
    } catch (const tessarix::error& e) {
        EXPECT_EQ(e.code(), tessarix::ERROR_SPAN);
        r.failed = true;
    }
    yy_flush(s, string_sink(&r.out));
    yy_free_scanner(s);
    return r;
}

TEST(converter, the_cap_fails_where_the_whole_would) {
    const size_t cap = 1 << 16;
    struct cap_case {
        const char* name;
        size_t span_bytes;  // after the "{", before the end or the "}"
        bool closed;
        bool fails;
    };
    const cap_case cases[] = {
        {"closed just inside the cap", cap - 3, true, false},
        {"unclosed, the end of the input just inside", cap - 3, false, false},
        {"unclosed, filling the buffer", cap - 2, false, true},
        {"closed one byte too late", cap - 1, true, true},
        {"long past it", 3 * cap, false, true},
    };
    for (const cap_case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string text =
            "a)/ {" + std::string(row.span_bytes, 'x') + (row.closed ? "}" : "");
        const cap_run whole = convert_capped(text, text.size());
        EXPECT_EQ(whole.failed, row.fails);
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{70000}}) {
            cap_run fed = convert_capped(text, piece);
            EXPECT_EQ(fed.failed, whole.failed) << "pieces of " << piece;
            EXPECT_EQ(fed.out, whole.out) << "pieces of " << piece;
        }
        if (row.fails) {
            EXPECT_EQ(whole.out, "\xE1\xBC\x84 ");
        }
    }
}

TEST(converter, the_escape_past_the_range_goes_to_the_handler) {
    std::vector<uint32_t> seen;
    std::vector<std::string> written_before;  // all before each is written first
    std::string out;
    tessarix::unicode_options o;
    o.on_illegal_code_point = [&](uint32_t cp) {
        seen.push_back(cp);
        written_before.push_back(out);
    };
    tessarix::converter conv(std::move(o));
    conv.write("a {\\u110000}b{\\uFFFFFF}", out);
    conv.finish(out);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x110000, 0xFFFFFF}));
    EXPECT_EQ(written_before, (std::vector<std::string>{"\xCE\xB1 ", "\xCE\xB1 \xCE\xB2"}));
    EXPECT_EQ(out, "\xCE\xB1 \xCE\xB2");
    EXPECT_EQ(tessarix::to_unicode("{\\u110000}"), "");  // no handler: nothing, silently
}

TEST(encoder, pieces_give_what_to_betacode_gives) {
    std::mt19937 gen(3);
    const std::string greek[] = {"λόγος ", "Ἄνδρα ", "\n", "ᾅ", "α\u0301", "x", "ϛ", "\u2019"};
    for (int trial = 0; trial < 60; ++trial) {
        std::string text;
        int n = static_cast<int>(gen() % 20000);
        for (int i = 0; i < n; ++i) {
            text += greek[gen() % std::size(greek)];
        }
        const std::string whole = tessarix::to_betacode(text);
        tessarix::encoder e;
        std::string out;
        for (size_t at = 0; at < text.size();) {
            size_t k = std::min(text.size() - at, size_t{1} + gen() % 100000);
            e.write(std::string_view(text).substr(at, k), out);
            at += k;
        }
        e.finish(out);
        ASSERT_EQ(out, whole);
    }
}

TEST(encoder, invalid_utf8_names_its_byte) {
    try {
        tessarix::to_betacode("lo\xC3(gos");
        FAIL() << "no error";
    } catch (const tessarix::error& e) {
        EXPECT_EQ(e.code(), tessarix::ERROR_UTF8);
        EXPECT_EQ(e.offset(), 2u);
    }
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(tessarix::to_betacode(bad), tessarix::error);
    }
}

TEST(lint, the_callback_sees_the_findings_the_vector_holds) {
    const std::string text = "DI' *a)/ lo/gos\n( d) \"open";
    std::vector<tessarix::finding> all = tessarix::lint(text);
    ASSERT_GE(all.size(), 3u);
    size_t k = 0;
    tessarix::lint(text, [&](const tessarix::finding_view& f) {
        ASSERT_LT(k, all.size());
        EXPECT_EQ(f.line, all[k].line);
        EXPECT_EQ(f.column, all[k].column);
        EXPECT_EQ(f.check, all[k].check);
        EXPECT_EQ(f.message, all[k].message);
        EXPECT_EQ(f.text, all[k].text);
        ++k;
    });
    EXPECT_EQ(k, all.size());
    EXPECT_EQ(all[0].check, "ambiguous-apostrophe");
}

// The C interface: the results are the caller's, NUL-terminated, and the same bytes.
TEST(c_interface, gives_what_the_cpp_one_gives) {
    char* out = nullptr;
    size_t n = 0;
    ASSERT_EQ(tessarix_to_unicode("lo/gos", 6, 1, &out, &n), TESSARIX_OK);
    EXPECT_EQ(std::string(out, n), "λόγος");
    EXPECT_EQ(out[n], '\0');
    tessarix_free(out);
    ASSERT_EQ(tessarix_to_unicode("lo/gos", 6, 0, &out, &n), TESSARIX_OK);
    EXPECT_EQ(std::string(out, n), "λόγοσ");
    tessarix_free(out);
    ASSERT_EQ(tessarix_to_betacode("λόγος", strlen("λόγος"), 1, &out, &n), TESSARIX_OK);
    EXPECT_EQ(std::string(out, n), "LO/GOS2");  // the last sigma: no byte follows it
    tessarix_free(out);
    EXPECT_EQ(tessarix_to_betacode("\xFF", 1, 0, &out, &n), TESSARIX_ERROR_UTF8);
    EXPECT_STREQ(tessarix_version(), "2.3");
    EXPECT_STREQ(tessarix_strerror(TESSARIX_OK), "no error");
    for (int code : {TESSARIX_ERROR_SPAN, TESSARIX_ERROR_MEMORY, TESSARIX_ERROR_UTF8, 99}) {
        EXPECT_NE(tessarix_strerror(code), nullptr);
    }
    tessarix_free(nullptr);
    tessarix_converter_free(nullptr);
}

TEST(c_interface, a_converter_in_pieces_and_its_handler) {
    tessarix_converter* c = tessarix_converter_new(1);
    ASSERT_NE(c, nullptr);
    std::vector<uint32_t> seen;
    tessarix_converter_on_illegal_code_point(
        c,
        [](uint32_t cp, void* data) { static_cast<std::vector<uint32_t>*>(data)->push_back(cp); },
        &seen);
    std::string all;
    for (const char* piece : {"lo/", "g", "os {\\u1100", "00} a", "s"}) {
        char* out = nullptr;
        size_t n = 0;
        ASSERT_EQ(tessarix_converter_write(c, piece, strlen(piece), &out, &n), TESSARIX_OK);
        all.append(out, n);
        tessarix_free(out);
    }
    char* out = nullptr;
    size_t n = 0;
    ASSERT_EQ(tessarix_converter_finish(c, &out, &n), TESSARIX_OK);
    all.append(out, n);
    tessarix_free(out);
    tessarix_converter_free(c);
    EXPECT_EQ(all, tessarix::to_unicode("lo/gos {\\u110000} as"));
    EXPECT_EQ(seen, std::vector<uint32_t>{0x110000});
}

TEST(c_interface, lint_is_one_block) {
    const char text[] = "DI' a\0s";
    tessarix_finding* f = nullptr;
    size_t count = 0;
    ASSERT_EQ(tessarix_lint(text, sizeof text - 1, &f, &count), TESSARIX_OK);
    std::vector<tessarix::finding> cpp = tessarix::lint(std::string_view(text, sizeof text - 1));
    ASSERT_EQ(count, cpp.size());
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(f[i].line, cpp[i].line);
        EXPECT_EQ(f[i].column, cpp[i].column);
        EXPECT_STREQ(f[i].check, cpp[i].check.c_str());
        EXPECT_STREQ(f[i].message, cpp[i].message.c_str());
        EXPECT_EQ(std::string(f[i].text, f[i].text_len), cpp[i].text);
    }
    tessarix_free(f);
    ASSERT_EQ(tessarix_lint("", 0, &f, &count), TESSARIX_OK);
    EXPECT_EQ(count, 0u);
    tessarix_free(f);
}

tessarix::fix_options fix_elision(uint32_t elision) {
    tessarix::fix_options o;
    o.elision = elision;
    return o;
}

TEST(fix, options_out_of_range_are_refused) {
    for (uint32_t elision : {0xD800u, 0xDFFFu, 0x110000u}) {
        SCOPED_TRACE(elision);
        try {
            tessarix::fix("di'", fix_elision(elision));
            ADD_FAILURE() << "no throw";
        } catch (const tessarix::error& e) {
            EXPECT_EQ(e.code(), tessarix::ERROR_OPTION);
        }
    }
    tessarix_fix_options o = TESSARIX_FIX_OPTIONS_INIT;
    o.dialect = 3;
    tessarix_fix_result* r = nullptr;
    EXPECT_EQ(tessarix_fix("a", 1, &o, &r), TESSARIX_ERROR_OPTION);
    o = TESSARIX_FIX_OPTIONS_INIT;
    o.apostrophe = -1;
    EXPECT_EQ(tessarix_fix("a", 1, &o, &r), TESSARIX_ERROR_OPTION);
    EXPECT_STRNE(tessarix_strerror(TESSARIX_ERROR_OPTION), "unknown error code");
}

// tessarix_fix gives what tessarix::fix gives, in one block.
TEST(c_interface, fix_is_one_block) {
    const std::string in = "#2 *a)/ lo/gos e= (see)";
    tessarix_fix_options o = TESSARIX_FIX_OPTIONS_INIT;
    o.dialect = TESSARIX_DIALECT_TLG;
    tessarix_fix_result* r = nullptr;
    ASSERT_EQ(tessarix_fix(in.data(), in.size(), &o, &r), TESSARIX_OK);
    tessarix::fix_options tlg;
    tlg.dialect = tessarix::dialect::tlg;
    tessarix::fix_result cpp = tessarix::fix(in, tlg);
    EXPECT_EQ(std::string(r->text, r->text_len), cpp.text);
    EXPECT_EQ(r->text[r->text_len], '\0');
    ASSERT_EQ(r->remaining_count, cpp.remaining.size());
    for (size_t i = 0; i < r->remaining_count; ++i) {
        EXPECT_EQ(r->remaining[i].line, cpp.remaining[i].line);
        EXPECT_EQ(r->remaining[i].column, cpp.remaining[i].column);
        EXPECT_STREQ(r->remaining[i].check, cpp.remaining[i].check.c_str());
        EXPECT_STREQ(r->remaining[i].message, cpp.remaining[i].message.c_str());
        EXPECT_EQ(std::string(r->remaining[i].text, r->remaining[i].text_len),
                  cpp.remaining[i].text);
    }
    ASSERT_EQ(r->rewrite_count, cpp.rewrites.size());
    ASSERT_EQ(r->rewrite_count, 3u);
    for (size_t i = 0; i < r->rewrite_count; ++i) {
        EXPECT_EQ(r->rewrites[i].in_at, cpp.rewrites[i].in_at);
        EXPECT_EQ(r->rewrites[i].in_len, cpp.rewrites[i].in_len);
        EXPECT_EQ(r->rewrites[i].out_at, cpp.rewrites[i].out_at);
        EXPECT_EQ(r->rewrites[i].out_len, cpp.rewrites[i].out_len);
        EXPECT_EQ(r->rewrites[i].kind, cpp.rewrites[i].kind);
    }
    EXPECT_STREQ(r->rewrites[0].kind, "character");
    EXPECT_STREQ(r->rewrites[1].kind, "mark-after-capital");
    tessarix_free(r);
    ASSERT_EQ(tessarix_fix("", 0, nullptr, &r), TESSARIX_OK);
    EXPECT_EQ(r->text_len, 0u);
    EXPECT_EQ(r->remaining_count + r->rewrite_count, 0u);
    tessarix_free(r);
}

// A failed allocation reaches the caller as std::bad_alloc or TESSARIX_ERROR_MEMORY; the
// process goes on and writes nothing on standard error. In a child whose address space is
// capped a little above what it uses, a span long enough that its buffer cannot grow.
#ifndef TESSARIX_SANITIZED
[[noreturn]] void convert_with_little_memory() {
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) {
        _exit(4);
    }
    fclose(statm);
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    rlimit little = {now + (rlim_t{200} << 20), now + (rlim_t{200} << 20)};
    setrlimit(RLIMIT_AS, &little);
    std::string span;
    try {
        span.assign(size_t{120} << 20, 'a');
        span[0] = '{';
    } catch (const std::bad_alloc&) {
        _exit(3);  // the text itself did not fit: the cap is too low for the test
    }
    bool cpp_failed = false;
    try {
        tessarix::converter conv;
        std::string out;
        for (size_t at = 0; at < span.size(); at += 1 << 20) {
            conv.write(std::string_view(span).substr(at, 1 << 20), out);
        }
        conv.finish(out);
    } catch (const std::bad_alloc&) {
        cpp_failed = true;
    }
    char* out = nullptr;
    size_t n = 0;
    int code = tessarix_to_unicode(span.data(), span.size(), 1, &out, &n);
    _exit(cpp_failed && code == TESSARIX_ERROR_MEMORY && tessarix::to_unicode("a") == "\xCE\xB1"
              ? 0
              : 1);
}

TEST(library, a_failed_allocation_reaches_the_caller) {
    EXPECT_EXIT(convert_with_little_memory(), ::testing::ExitedWithCode(0), "^$");
}
#endif

}  // namespace
