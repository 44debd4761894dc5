// The companions' output files: temporaries beside their targets, renamed into place, and
// the stop handlers that remove them.
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>

constexpr int STOP_SIGNALS[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
constexpr int MAX_LINKS = 40;     // links followed from the output's name, as the kernel does
constexpr int NAME_TRIES = 100;   // temporary names tried, each taken already, before giving up
constexpr int SUFFIX_LENGTH = 6;  // random letters and digits at the end of a temporary's name
constexpr const char* STDOUT_NAME = "-";
constexpr const char* MSG_CREATE = "cannot create output file '";  // then the name, "': ", why
constexpr const char* MSG_WRITE = "error writing '";
constexpr const char* MSG_RENAME = "cannot replace '";
constexpr const char* MSG_WRITE_STDOUT = "error writing output: ";  // then the reason
constexpr const char* MSG_IS_INPUT = "' is the input, and not a file that can be replaced";

// note [temporaries and signals]
// A stop handler removes every temporary there is. A temporary is recorded before it is
// created and forgotten only after its rename or removal, so the handler may try a name that
// is not there yet, or no longer, but never misses one. A record goes FREE, TAKEN (its name
// being written, which the handler leaves alone), CREATING (the openat under way), MADE, and
// FREE again. The thread that owns a record holds the stop signals while it creates, renames
// or removes the temporary, so no handler runs on that thread then; a handler that runs on
// another thread first sets `stopping`, which keeps every thread from starting another
// openat, waits out each CREATING record (it becomes MADE or TAKEN in a moment) and removes
// the MADE ones, then ends the process by its signal. A record's directory stays open until
// the record is FREE.

enum record_state : int { FREE, TAKEN, CREATING, MADE };

struct temp_record {
    std::atomic<int> state;   // a record_state
    int dir;                  // the directory the temporary is in, while it is not FREE
    char name[NAME_MAX + 1];  // the temporary's name in dir, while it is not FREE
};

static temp_record* records;        // output_files_prepare's, read by the stop handler
static int n_records;               // how many
static std::atomic<bool> stopping;  // set by a stop handler: no temporary may be created
static sigset_t stop_signals;       // STOP_SIGNALS, held while a record changes
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the stop handler reads them");

static void remove_temporaries_and_stop(int sig) {
    stopping.store(true);
    for (int i = 0; i < n_records; i++) {
        while (records[i].state.load() == CREATING) {
            // another thread's openat, over in a moment: note [temporaries and signals]
        }
        if (records[i].state.load() == MADE) {
            unlinkat(records[i].dir, records[i].name, 0);
        }
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

void output_files_prepare(int at_once) {
    assert(records == nullptr && at_once > 0);
    records = new temp_record[at_once];
    for (int i = 0; i < at_once; i++) {
        records[i].state.store(FREE);
    }
    n_records = at_once;
    sigemptyset(&stop_signals);
    for (int sig : STOP_SIGNALS) {
        sigaddset(&stop_signals, sig);
    }
    struct sigaction stop = {};
    stop.sa_handler = remove_temporaries_and_stop;
    stop.sa_mask = stop_signals;  // one handler at a time
    for (int sig : STOP_SIGNALS) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(sig, &stop, nullptr);
        }
    }
}

static std::string quoted(const char* what, const std::string& name, const char* then = "': ") {
    return what + name + then + strerror(errno);
}

// The name a chain of symbolic links from path ends at (path itself when it is no link),
// whether that file exists or not; false with errno ELOOP for a chain that does not end.
static bool follow_links(const char* path, std::string* end) {
    *end = path;
    for (int hops = 0; hops <= MAX_LINKS; hops++) {
        char link[PATH_MAX];
        ssize_t n = readlink(end->c_str(), link, sizeof link);
        if (n < 0 || static_cast<size_t>(n) == sizeof link) {
            return true;  // no link (or one we cannot read): the name itself is opened
        }
        size_t slash = end->rfind('/');
        std::string dir =
            link[0] == '/' || slash == std::string::npos ? "" : end->substr(0, slash + 1);
        *end = dir + std::string(link, static_cast<size_t>(n));
    }
    errno = ELOOP;
    return false;
}

// A number that differs from call to call and from process to process: the temporary's name
// need not be unguessable, since O_EXCL refuses a name that is taken and another is tried.
static uint64_t next_random() {
    static std::atomic<uint64_t> counter;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = counter.fetch_add(0x9E3779B97F4A7C15) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 static_cast<uint64_t>(now.tv_sec) << 30 ^ static_cast<uint64_t>(getpid()) << 40;
    x = (x ^ x >> 30) * 0xBF58476D1CE4E5B9;  // splitmix64's finish
    x = (x ^ x >> 27) * 0x94D049BB133111EB;
    return x ^ x >> 31;
}

// ".NAME.XXXXXX" in record->name, NAME shortened (at a UTF-8 character's start) to keep the
// whole within the directory's limit on names.
static void make_temp_name(temp_record* record, const std::string& base, long name_max) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    size_t room = static_cast<size_t>(name_max) - 2 - SUFFIX_LENGTH;  // the two dots
    size_t keep = base.size() <= room ? base.size() : room;
    while (keep > 0 && keep < base.size() && (base[keep] & 0xC0) == 0x80) {
        keep--;
    }
    char* p = record->name;
    *p++ = '.';
    memcpy(p, base.data(), keep);
    p += keep;
    *p++ = '.';
    uint64_t r = next_random();
    for (int i = 0; i < SUFFIX_LENGTH; i++, r /= sizeof letters - 1) {
        *p++ = letters[r % (sizeof letters - 1)];
    }
    *p = '\0';
}

static temp_record* take_record() {
    for (int i = 0; i < n_records; i++) {
        int expected = FREE;
        if (records[i].state.compare_exchange_strong(expected, TAKEN)) {
            return &records[i];
        }
    }
    assert(false && "more outputs open at once than output_files_prepare made room for");
    return nullptr;
}

// Creates the temporary for base in dir, recorded (note [temporaries and signals]); its
// descriptor, or -1 with errno set and the record given back.
static int create_temporary(output_file* f, const std::string& dir_name, const std::string& base) {
    long name_max = pathconf(dir_name.c_str(), _PC_NAME_MAX);
    if (name_max < 0 || name_max > NAME_MAX) {
        name_max = NAME_MAX;  // the record's room
    }
    temp_record* record = take_record();
    record->dir = f->dir;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < NAME_TRIES; tries++) {
        make_temp_name(record, base, name_max);
        sigset_t held;
        pthread_sigmask(SIG_BLOCK, &stop_signals, &held);
        record->state.store(CREATING);
        if (stopping.load()) {
            errno = EINTR;
        } else {
            fd = openat(f->dir, record->name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        int err = errno;
        record->state.store(fd >= 0 ? MADE : TAKEN);
        pthread_sigmask(SIG_SETMASK, &held, nullptr);
        errno = err;
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        record->state.store(FREE);
        return -1;
    }
    f->record = static_cast<int>(record - records);
    return fd;
}

// Forgets the temporary (after its rename or removal, with the stop signals held) and closes
// its directory.
static void free_record(output_file* f) {
    if (f->record >= 0) {
        records[f->record].state.store(FREE);
        f->record = -1;
    }
    if (f->dir >= 0) {
        close(f->dir);
        f->dir = -1;
    }
}

// A device or a named pipe is written in place: a file renamed onto it would put a regular
// file where it was (as root, where /dev/null was).
static bool open_in_place(output_file* f, const struct stat& st, int input_fd, std::string* error) {
    struct stat in;
    if (input_fd >= 0 && !S_ISCHR(st.st_mode) && fstat(input_fd, &in) == 0 &&
        in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
        *error = "'" + f->name + MSG_IS_INPUT;
        return false;
    }
    f->stream = fopen(f->name.c_str(), "w");
    if (f->stream == nullptr) {
        *error = quoted(MSG_CREATE, f->name);
        return false;
    }
    return true;
}

bool output_open(output_file* f, const char* path, int input_fd, std::string* error) {
    assert(records != nullptr && "output_files_prepare first");
    *f = output_file();
    f->name = path;
    if (f->name == STDOUT_NAME) {
        f->stream = stdout;
        return true;
    }
    std::string file;
    if (!follow_links(path, &file)) {
        *error = quoted(MSG_CREATE, f->name);
        return false;
    }
    struct stat st;
    bool exists = stat(file.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        return open_in_place(f, st, input_fd, error);
    }
    size_t slash = file.rfind('/');
    std::string dir_name = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    f->target = slash == std::string::npos ? file : file.substr(slash + 1);
    f->dir = open(dir_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int fd = f->dir < 0 ? -1 : create_temporary(f, dir_name, f->target);
    // A replaced file keeps its mode, which the umask would narrow; a new one is as created.
    if (fd >= 0 && exists) {
        fchmod(fd, st.st_mode & 07777);  // not on every file system: then as created
    }
    if (fd < 0 || (f->stream = fdopen(fd, "w")) == nullptr) {
        *error = quoted(MSG_CREATE, f->name);
        if (fd >= 0) {
            close(fd);
        }
        output_discard(f);
        return false;
    }
    return true;
}

bool output_commit(output_file* f, std::string* error) {
    bool to_stdout = f->stream == stdout;
    bool ok = fflush(f->stream) == 0 && ferror(f->stream) == 0;
    int err = errno;
    if (fclose(f->stream) != 0 && ok) {
        ok = false;
        err = errno;
    }
    f->stream = nullptr;
    errno = err;
    if (!ok) {
        *error = to_stdout ? MSG_WRITE_STDOUT + std::string(strerror(errno))
                           : quoted(MSG_WRITE, f->name);
        output_discard(f);
        return false;
    }
    if (f->record < 0) {
        return true;  // written in place
    }
    sigset_t held;
    pthread_sigmask(SIG_BLOCK, &stop_signals, &held);
    ok = renameat(f->dir, records[f->record].name, f->dir, f->target.c_str()) == 0;
    err = errno;
    if (!ok) {
        unlinkat(f->dir, records[f->record].name, 0);
    }
    free_record(f);
    pthread_sigmask(SIG_SETMASK, &held, nullptr);
    errno = err;
    if (!ok) {
        *error = quoted(MSG_RENAME, f->name);
    }
    return ok;
}

void output_discard(output_file* f) {
    if (f->stream == stdout) {
        fflush(stdout);  // what it received stays there
    } else if (f->stream != nullptr) {
        fclose(f->stream);
    }
    f->stream = nullptr;
    if (f->record < 0) {
        free_record(f);
        return;
    }
    sigset_t held;
    pthread_sigmask(SIG_BLOCK, &stop_signals, &held);
    unlinkat(f->dir, records[f->record].name, 0);
    free_record(f);
    pthread_sigmask(SIG_SETMASK, &held, nullptr);
}
