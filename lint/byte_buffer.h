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
    bool empty() const { return used_ == 0; }
    std::string_view view() const { return std::string_view(room_.data(), used_); }
    const char* data() const { return room_.data(); }

    [[gnu::always_inline]] void add(std::string_view s) {
        if (s.size() > room_.size() - used_) {
            grow(s.size());
        }
        memcpy(room_.data() + used_, s.data(), s.size());
        used_ += s.size();
    }

    [[gnu::always_inline]] void add(char c) {
        if (used_ == room_.size()) {
            grow(1);
        }
        room_[used_++] = c;
    }

    [[gnu::always_inline]] void add_quoted(std::string_view s) {
        add('"');
        add(s);
        add('"');
    }

    // n in decimal.
    void add_number(unsigned long n) {
        char digits[24];
        char* p = digits + sizeof digits;
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        add(std::string_view(p, digits + sizeof digits - p));
    }

private:
    [[gnu::noinline]] void grow(size_t more) { room_.resize(std::max(2 * room_.size(), used_ + more + 256)); }

    std::string room_;  // its size is the room; the bytes past used_ mean nothing
    size_t used_ = 0;
};

#endif  // TESSARIX_LINT_BYTE_BUFFER_H
