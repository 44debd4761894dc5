// Many files in one run: the files of a corpus, their outputs, and their conversion on
// several threads.
#include "corpus.h"

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

constexpr const char* MSG_CANNOT_READ = "cannot read '";  // then the name, "': ", the reason
constexpr const char* MSG_SAME_OUTPUT = "' would be written to '";  // then OUT', as 'A' is
constexpr const char* MSG_NO_NAME = "' names no file to write under the output directory";
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);  // the line's redraws at most

static std::string why(const char* what, const std::string& name) {
    return what + name + "': " + strerror(errno);
}

static bool ends_with(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

static void take(corpus* c, const std::string& path, const struct stat& st) {
    if (c->taken.insert({st.st_dev, st.st_ino}).second) {
        c->files.push_back({path, path, static_cast<uint64_t>(st.st_size)});
    }
}

// Every file under the directory dir whose name ends in suffix, in the order of the names'
// bytes, each subdirectory walked where its name comes.
static void walk(corpus* c, const std::string& dir, const char* suffix) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        c->errors.push_back(why(MSG_CANNOT_READ, dir));
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string prefix = dir.back() == '/' ? dir : dir + "/";
    for (const std::string& name : names) {
        std::string path = prefix + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            c->errors.push_back(why(MSG_CANNOT_READ, path));
        } else if (S_ISDIR(st.st_mode)) {
            walk(c, path, suffix);
        } else if (S_ISREG(st.st_mode) && ends_with(name, suffix)) {
            take(c, path, st);
        }
    }
}

void corpus_add(corpus* c, const char* name, bool recursive, const char* suffix) {
    struct stat st;
    if (stat(name, &st) != 0) {
        c->errors.push_back(why(MSG_CANNOT_READ, name));
    } else if (S_ISDIR(st.st_mode) && recursive) {
        walk(c, name, suffix);
    } else if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        c->errors.push_back(why(MSG_CANNOT_READ, name));
    } else {
        take(c, name, st);
    }
}

// path with "/", "." and ".." dropped: a path that stays beneath any folder it is put under.
static std::string relative_form(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t from = 0; from <= path.size();) {
        size_t slash = std::min(path.find('/', from), path.size());
        std::string part = path.substr(from, slash - from);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : "/") + part;
    }
    return joined;
}

void corpus_outputs_under(corpus* c, const std::string& dir) {
    std::map<std::string, std::string> written_by;  // output, the file that writes it
    std::vector<corpus_file> kept;
    for (corpus_file& f : c->files) {
        std::string rel = relative_form(f.path);
        if (rel.empty()) {
            c->errors.push_back("'" + f.path + MSG_NO_NAME);
            continue;
        }
        f.output = (dir.back() == '/' ? dir : dir + "/") + rel;
        auto [at, added] = written_by.emplace(f.output, f.path);
        if (!added) {
            c->errors.push_back("'" + f.path + MSG_SAME_OUTPUT + f.output + "', as '" + at->second +
                                "' is");
            continue;
        }
        kept.push_back(f);
    }
    c->files = std::move(kept);
}

bool corpus_make_parents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

int corpus_processors() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        return std::max(1, CPU_COUNT(&cpus));
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// The messages and the progress line of a run, written by one thread at a time.
struct run_report {
    std::mutex lock;
    const char* program;
    size_t total;                                      // files in the run
    size_t done = 0;                                   // files converted or failed
    uint64_t bytes = 0;                                // their input, converted or not
    bool terminal;                                     // standard error is one: the line is shown
    size_t shown = 0;                                  // length of the line on the screen
    std::chrono::steady_clock::time_point start;       // of the run
    std::chrono::steady_clock::time_point drawn = {};  // when the line was last written
};

// Writes the progress line over the one on the screen (padded with spaces, which every
// terminal understands, where an escape code to clear it might not be).
static void draw_progress(run_report* r) {
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - r->start).count();
    char line[160];
    int n = snprintf(line, sizeof line, "%s: %zu/%zu files, %.1f MB/s", r->program, r->done,
                     r->total, seconds > 0 ? static_cast<double>(r->bytes) / 1e6 / seconds : 0.0);
    size_t len = static_cast<size_t>(std::max(n, 0));
    fprintf(stderr, "\r%s%*s", line, static_cast<int>(r->shown > len ? r->shown - len : 0), "");
    fflush(stderr);
    r->shown = len;
    r->drawn = now;
}

static void clear_progress(run_report* r) {
    if (r->shown > 0) {
        fprintf(stderr, "\r%*s\r", static_cast<int>(r->shown), "");
        r->shown = 0;
    }
}

static void file_done(run_report* r, const corpus_file& f, int status, const std::string& message) {
    std::lock_guard<std::mutex> held(r->lock);
    r->done++;
    r->bytes += f.size;
    if (status != 0 && !message.empty()) {
        clear_progress(r);
        fprintf(stderr, "%s: %s\n", r->program, message.c_str());
    }
    bool last = r->done == r->total;
    if (r->terminal &&
        (last || status != 0 || std::chrono::steady_clock::now() - r->drawn >= PROGRESS_EVERY)) {
        draw_progress(r);
        if (last) {
            fputc('\n', stderr);
        }
    }
}

int corpus_run(const char* program, const std::vector<corpus_file>& files, int jobs,
               const std::function<int(const corpus_file&, std::string*)>& convert) {
    run_report report;
    report.program = program;
    report.total = files.size();
    report.terminal = isatty(STDERR_FILENO) == 1;
    report.start = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    std::atomic<int> worst{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            std::string message;
            int status = convert(files[i], &message);
            for (int w = worst.load(); status > w && !worst.compare_exchange_weak(w, status);) {
            }
            file_done(&report, files[i], status, message);
        }
    };
    size_t threads = std::min(files.size(), static_cast<size_t>(std::max(jobs, 1)));
    std::vector<std::thread> others;
    for (size_t t = 1; t < threads; t++) {
        others.emplace_back(work);
    }
    work();
    for (std::thread& t : others) {
        t.join();
    }
    return worst.load();
}
