// What the generator and the checks alike ask of what a row writes.
#include "lint_tables.h"
#include "utf8.h"

long single_codept(const std::string& s) {
    codept cp = 0;
    int len = utf8_decode(s.data(), s.size(), &cp);
    return len == 0 || static_cast<size_t>(len) != s.size() ? -1 : static_cast<long>(cp);
}
