// Seeded random checks: where the input is split between writes never changes the output, and
// no input makes the program write anything but its conversion and the allowed diagnostics.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

namespace {

// Pieces that inputs are drawn from: tokens of every kind, beginnings of longer tokens (so
// that the engine must back up, across a read boundary too), and the bytes between them.
// clang-format off
constexpr std::string_view beta_pieces[] = {
    "a", "e", "h", "i", "o", "u", "w", "r", "s", "S", "b", "A", "H", "W", "I", "U", "Q", "c",
    "*", ")", "(", "/", "=", "\\", "+", "|", "'", "&", "$", "{", "}", "\"", "`", "?", ":", ";",
    "-", "_", "#", "!", ".", ",", "<", ">", "1", "2", "3", "0", "5", "9", " ", "\n", "\r\n",
    "\t", "a)/", "*)/A|", "h(=|", "w|", "lo/gos", "i+/", "u=+", "I+", "*i+", "s1", "s2", "s3",
    "*s3", "T1", "k2", "s'", "S.", "s ", "$50", "$51", "$53", "$70", "&100", "&300", "&1",
    "$4", "\\u03b1", "\\u", "\\u110000", "\\uFFFFFF", "\\u10FFFF", "\\u0000041", "{a)/}",
    "{\\u", "{{", "}}", "*)", "*(/", "*)=A", "a)", "h(/", "i+", "*s", "$5", "&10", "&30",
    "{abc", "\\u0", "%", "@", "[", "]", "^", "~", {"\0", 1}, {"s\0", 2}, {"{\0}", 3},
    "\x80", "\xFF", "\xCE\xB1", "\xE1\xBC\x84", "\x7F", "\x01",
};
// clang-format on

constexpr unsigned SEED = 20251222;  // fixed: the same inputs every run
#ifdef TESSARIX_SANITIZED
constexpr int N_INPUTS = 200;  // a sanitized run starts slowly; the fuzz target explores more
#else
constexpr int N_INPUTS = 1000;  // random inputs: whole, in two writes, one byte at a time
#endif
constexpr int N_EVERY_CUT = 10;  // the first ones also in two writes cut at every byte
constexpr int MAX_PIECES = 24;   // pieces in one input, at most

std::string random_input(std::mt19937& random) {
    std::uniform_int_distribution<int> count(1, MAX_PIECES);
    std::uniform_int_distribution<size_t> pick(0, std::size(beta_pieces) - 1);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::string input;
    for (int n = count(random); n > 0; n--) {
        if (random() % 16 == 0) {
            input += static_cast<char>(any_byte(random));  // now and then a byte of any value
        } else {
            input += beta_pieces[pick(random)];
        }
    }
    return input;
}

// The input as C source, for a failure message that shows every byte.
std::string escaped(const std::string& s) {
    std::string e = "\"";
    char buf[8];
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            e += '\\';
            e += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            e += static_cast<char>(c);
        } else {
            snprintf(buf, sizeof buf, "\\x%02X\"\"", c);  // closed, so no digit joins it
            e += buf;
        }
    }
    return e + "\"";
}

// Whether every line of `err` is the out-of-range code point diagnostic, for a value past
// U+10FFFF as print_utf8 reports it.
bool only_allowed_diagnostics(const std::string& err) {
    const std::string prefix = "print_utf8() called with illegal Unicode code point U+";
    for (size_t at = 0; at < err.size();) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos || err.compare(at, prefix.size(), prefix) != 0 ||
            end - at != prefix.size() + 6) {
            return false;
        }
        std::string digits = err.substr(at + prefix.size(), 6);
        if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos ||
            std::stoul(digits, nullptr, 16) <= 0x10FFFF) {
            return false;
        }
        at = end + 1;
    }
    return true;
}

// Waits until the child has read everything in its input pipe, so that the next write
// reaches it in a read of its own; gives up when the child has closed the pipe.
void wait_until_read(int fd) {
    for (int tries = 0; tries < 100000; tries++) {
        int left = 0;
        pollfd closed = {fd, POLLOUT, 0};
        if (ioctl(fd, FIONREAD, &left) != 0 || left == 0 ||
            (poll(&closed, 1, 0) == 1 && (closed.revents & POLLERR) != 0)) {
            return;
        }
        usleep(20);
    }
}

// Feeds the input to the program through a pipe, cut into writes at the given offsets, each
// write taken by the program before the next one is made.
run_result run_in_writes(const std::string& input, const std::vector<size_t>& cuts) {
    child_process child = start_program(tessarix_spec({}, ""));
    size_t from = 0;
    for (size_t k = 0; k <= cuts.size() && child.in_fd >= 0; k++) {
        size_t to = k < cuts.size() ? cuts[k] : input.size();
        while (from < to) {
            pollfd writable = {child.in_fd, POLLOUT, 0};
            poll(&writable, 1, 5000);
            ssize_t n = write(child.in_fd, input.data() + from, to - from);
            if (n <= 0) {
                break;
            }
            from += static_cast<size_t>(n);
        }
        wait_until_read(child.in_fd);
    }
    return finish_program(child, "");
}

// Converts the input whole, then in the given cuts, and expects the same bytes, status 0
// and nothing on stderr but the allowed diagnostics.
void expect_split_as_whole(const std::string& input,
                           const std::vector<std::vector<size_t>>& cut_sets) {
    run_result whole = run_tessarix({}, input);
    EXPECT_EQ(whole.status, 0);
    EXPECT_TRUE(only_allowed_diagnostics(whole.err)) << whole.err;
    for (const std::vector<size_t>& cuts : cut_sets) {
        run_result split = run_in_writes(input, cuts);
        std::string where = cuts.size() == 1 ? "cut at " + std::to_string(cuts[0])
                                             : std::to_string(cuts.size()) + " cuts";
        EXPECT_EQ(split.out, whole.out) << where;
        EXPECT_EQ(split.err, whole.err) << where;
        EXPECT_EQ(split.status, whole.status) << where;
    }
}

std::vector<size_t> every_byte(size_t size) {
    std::vector<size_t> cuts;
    for (size_t at = 1; at < size; at++) {
        cuts.push_back(at);
    }
    return cuts;
}

TEST(properties, input_split_anywhere_converts_as_whole) {
    std::mt19937 random(SEED);
    for (int i = 0; i < N_INPUTS && !HasFailure(); i++) {
        std::string input = random_input(random);
        SCOPED_TRACE("input " + std::to_string(i) + ": " + escaped(input));
        std::vector<std::vector<size_t>> cut_sets = {every_byte(input.size())};
        if (input.size() > 1) {
            cut_sets.push_back({1 + random() % (input.size() - 1)});
        }
        if (i < N_EVERY_CUT) {
            for (size_t at = 1; at < input.size(); at++) {
                cut_sets.push_back({at});
            }
        }
        expect_split_as_whole(input, cut_sets);
    }
}

// Each seed of the fuzz corpus, fed whole and one byte at a time.
TEST(properties, fuzz_seeds_convert_cleanly) {
    const std::string corpus = TESSARIX_FIXTURES "/../fuzz/tessarix_fuzz";
    std::vector<std::string> names = list_dir(corpus);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string input = read_file(corpus + "/" + name);
        expect_split_as_whole(input, {every_byte(input.size())});
    }
}

}  // namespace
