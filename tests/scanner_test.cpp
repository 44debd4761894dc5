// Tests of the engine through the built program: bytes passed through, read failures and
// terminal input.
#include "scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "support.h"

namespace {

// The engine through the program. Bytes that no rule names pass through the default rule.

TEST(engine, copies_unnamed_bytes_byte_for_byte) {
    std::string input;
    uint32_t x = 12345;
    const char unnamed[] = " %@[]^~}\n\t\r\x7f";
    for (int i = 0; i < 5 * 1024 * 1024; ++i) {
        x = x * 1103515245u + 12345u;
        int r = (x >> 16) % 160;
        input += r < 128 ? static_cast<char>(0x80 + r) : unnamed[r % (sizeof unnamed - 1)];
        if (r == 7) {
            input += '\0';
        }
    }
    run_result r = run_tessarix({}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == input) << "output differs from input of " << input.size() << " bytes";
}

TEST(engine, directory_as_input_is_a_read_failure) {
    std::string dir = make_temp_dir();
    run_spec job = tessarix_spec({}, "");
    job.stdin_from = STDIN_FILE;
    job.input = dir;
    run_result r = run_program(job);
    EXPECT_EQ(r.err, READ_FAILED);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    r = run_tessarix({"-i", dir}, "");
    EXPECT_EQ(r.err, READ_FAILED);
    EXPECT_EQ(r.status, 2);
    remove_tree(dir);
}

// Reads from fd until `want` has appeared or a few seconds pass.
std::string read_until(int fd, const std::string& want) {
    std::string got;
    char buf[256];
    while (got.find(want) == std::string::npos) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) {
            break;
        }
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        got.append(buf, n);
    }
    return got;
}

// A terminal is read a line at a time: each line is converted as soon as it is typed,
// while the program still waits for the rest of the input.
// Long stretches are stepped two at a time, the second from a guessed state (see note [two
// stretches at once] in scanner.cpp): whether the guess holds or not, the bytes must be
// those that the actions alone write. Each text is repeated to many blocks and reads, so
// that the split falls on every kind of place: a verse, an open quotation or span across
// a line feed, markup with mode codes, a text without line feeds. Plain lines take the
// split; a quotation open across a line feed makes the guess at a line's start wrong, so
// the second stretch is dropped there, and must leave no trace; markup stops too often for
// a split to be tried.
TEST(engine, two_stretches_write_what_the_actions_write) {
    struct row {
        const char* name;
        std::string text;  // repeated to about 200 KB
        bool taken;        // some splits are taken
        bool dropped;      // some are dropped
    };
    std::string mixed;  // lines of several lengths, so that the split moves within them
    uint32_t x = 2024;
    const char* pieces[] = {"a)/",       "lo/gos ",     "kai\\ ", "\"",       "{var}",
                            "\n",        "*)ihsou=s ",  "s.\n",   "&1 text&", "$",
                            "{\\u03b1}", "<p n=\"1\">", "i+"};
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        mixed += pieces[(x >> 16) % std::size(pieces)];
    }
    const row rows[] = {
        {"verses",
         "01:18 ? *TOU= DE\\ *)IHSOU= XRISTOU= H( GE/NNHSIS {N GE/NNHSIS > GE/NESIS }"
         " OU(/TWS H)=N: MNHSTEUQEI/SHS GA\\R {N GA\\R > - } TH=S MHTRO\\S AU)TOU=.\n",
         true, false},
        {"quotation open across line feeds", "kai\\ le/gei \"a)/nqrwpe,\nti/ poiei=s\" au)tw=|\n",
         true, true},
        {"quotation open on odd lines", "o( de\\ ei)=pen \"ou)\nkai\\ e)/rgon\n", true, true},
        {"span across a line feed", "a)/nqrwpos {open\nspan} lo/gos\n", true, false},
        {"markup and mode codes", "<entry key=\"lo/gos\">$lo/gos &1word&$ \"quoted\"</entry>\n",
         false, false},
        {"no line feed", "lo/gos kai\\ e)/rgon ", true, false},
        {"mixed lines", mixed, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string input = repeat(r.text, 200000 / r.text.size() + 1);
        split_counts splits;
        const std::string stepped = convert_here(input, yy_program_automaton(), false, &splits);
        const std::string by_actions = convert_here(input, yy_program_automaton(), true);
        EXPECT_EQ(first_difference(stepped, by_actions), std::string::npos)
            << stepped.size() << " bytes stepped, " << by_actions.size() << " by the actions";
        EXPECT_EQ(splits.taken > 0, r.taken) << splits.taken << " taken";
        EXPECT_EQ(splits.dropped > 0, r.dropped) << splits.dropped << " dropped";
    }
}

TEST(engine, terminal_input_is_converted_line_by_line) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode = {};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    mode.c_lflag &= ~ECHO;  // lines as typed, ^D ends the input, nothing echoed back
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    run_spec job = tessarix_spec({}, "");
    job.stdin_from = STDIN_FD;
    job.stdin_fd = slave;
    child_process child = start_program(job);
    close(slave);

    ASSERT_EQ(write(master, "a)/\n", 4), 4);
    EXPECT_EQ(read_until(child.out_fd, "\xE1\xBC\x84\n"), "\xE1\xBC\x84\n");
    ASSERT_EQ(write(master, "lo/gos {open\n", 13), 13);
    const std::string logos = "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 ";
    EXPECT_EQ(read_until(child.out_fd, logos), logos);  // the open span waits for its brace
    ASSERT_EQ(write(master, "span}\n\x04", 7), 7);  // ^D: end of input on the terminal
    run_result r = finish_program(child, "");
    close(master);
    EXPECT_EQ(r.out, "open\nspan\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
