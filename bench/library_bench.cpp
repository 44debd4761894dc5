// The library's speed on a text in memory: tessarix::to_unicode whole, and a converter fed in
// pieces of 64 KiB, best of N runs each. Usage: library_bench FILE [RUNS]
// Prints "whole MB/s" and "pieces MB/s" (10^6 input bytes per second), one a line.
#include <tessarix/tessarix.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

template <class Work>
static double best_seconds(int runs, Work work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: library_bench FILE [RUNS]\n", stderr);
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    std::ifstream f(argv[1], std::ios::binary);
    std::stringstream read;
    read << f.rdbuf();
    const std::string text = read.str();
    tessarix::unicode_options options;
    options.word_end = false;
    size_t written = 0;
    double whole = best_seconds(runs, [&] { written = tessarix::to_unicode(text, options).size(); });
    double pieces = best_seconds(runs, [&] {
        tessarix::converter conv(options);
        std::string out;
        for (size_t at = 0; at < text.size(); at += 1 << 16) {
            conv.write(std::string_view(text).substr(at, 1 << 16), out);
            out.clear();
        }
        conv.finish(out);
    });
    printf("whole %.1f\npieces %.1f\n", text.size() / whole / 1e6, text.size() / pieces / 1e6);
    return written > 0 || text.empty() ? 0 : 1;
}
