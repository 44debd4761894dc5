// note [large output]
// A long text's output goes into memory just taken from the system, and a process spends
// more time taking fresh pages (a fault and a zeroed page for each 4 KiB) than converting
// into them. Where the system has large pages, such memory is asked to use them: one fault
// for each 2 MiB. Only a hint: nothing changes where it is refused. The converter asks it for
// the string it converts into, the Python module for the str and bytes it fills.
#ifndef TESSARIX_LARGE_PAGES_H
#define TESSARIX_LARGE_PAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// Asks for large pages on the whole 2 MiB pages that lie in the n bytes at p.
inline void ask_for_large_pages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t LARGE = uintptr_t{1} << 21;
    uintptr_t from = (reinterpret_cast<uintptr_t>(p) + LARGE - 1) & ~(LARGE - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(LARGE - 1);
    if (to > from) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#else
    (void)p;
    (void)n;
#endif
}

#endif  // TESSARIX_LARGE_PAGES_H
