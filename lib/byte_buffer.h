// A string built by appending, its room kept from one use to the next: the messages of the
// checks and the lines of the output, which text with many findings makes by the thousand.
#ifndef TESSARIX_LINT_BYTE_BUFFER_H
#define TESSARIX_LINT_BYTE_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

class byte_buffer {
public:
    void clear() { used_ = 0; }
    size_t size() const { return used_; }
    std::string_view view() const { return std::string_view(room_.data(), used_); }
    const char* data() const { return room_.data(); }

    [[gnu::always_inline]] void add(std::string_view s) {
        if (s.size() > room_.size() - used_) {
            grow(s.size());
        }
        put(room_.data() + used_, s);
        used_ += s.size();
    }

    [[gnu::always_inline]] void add(char c) {
        if (used_ == room_.size()) {
            grow(1);
        }
        room_[used_++] = c;
    }

    // The pieces (string views and bytes) one after another, room made once for all.
    template <typename... Pieces>
    [[gnu::always_inline]] void add_all(const Pieces&... pieces) {
        char* p = room_for((piece_size(pieces) + ...));
        ((p = put(p, pieces)), ...);
        commit(p);
    }

    [[gnu::always_inline]] void add_quoted(std::string_view s) {
        add('"');
        add(s);
        add('"');
    }

    // n in decimal.
    void add_number(unsigned n) {
        char* end = put_number(room_for(MAX_DIGITS), n);
        commit(end);
    }

    // Room for n more bytes: they are written at the pointer returned, and kept by commit.
    [[gnu::always_inline]] char* room_for(size_t n) {
        if (n > room_.size() - used_) {
            grow(n);
        }
        return room_.data() + used_;
    }
    void commit(const char* end) { used_ = static_cast<size_t>(end - room_.data()); }

    // Writers for that room: each returns the end of what it wrote.
    static constexpr size_t MAX_DIGITS = 10;  // of an unsigned
    [[gnu::always_inline]] static char* put(char* p, std::string_view s) {
        if (!s.empty()) {  // an empty view may have no bytes at all, which memcpy may not read
            memcpy(p, s.data(), s.size());
        }
        return p + s.size();
    }
    [[gnu::always_inline]] static char* put(char* p, char c) {
        *p = c;
        return p + 1;
    }
    static char* put_number(char* p, unsigned n) {
        if (n < 10) {  // most columns and many lines: no division
            *p = static_cast<char>('0' + n);
            return p + 1;
        }
        char* end = p + 1;
        for (unsigned rest = n / 10; rest != 0; rest /= 10) {
            ++end;
        }
        for (char* d = end; d != p;) {
            *--d = static_cast<char>('0' + n % 10);
            n /= 10;
        }
        return end;
    }

private:
    static size_t piece_size(std::string_view s) { return s.size(); }
    static size_t piece_size(char) { return 1; }

    [[gnu::noinline]] void grow(size_t more) { room_.resize(std::max(2 * room_.size(), used_ + more + 256)); }

    std::string room_;  // its size is the room; the bytes past used_ mean nothing
    size_t used_ = 0;
};

#endif  // TESSARIX_LINT_BYTE_BUFFER_H
