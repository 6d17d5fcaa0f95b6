/*
 * Maps private anonymous memory, which the kernel hands out filled with zeros.
 */
#include "platform/ZeroedPages.h"

#include <sys/mman.h>

void *AllocateZeroedPages(size_t bytes)
{
    void *block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is turned into the null that
    // callers test for.
    return block == MAP_FAILED ? nullptr : block;
}

void FreeZeroedPages(void *block, size_t bytes)
{
    if (block)
        ::munmap(block, bytes);
}

void AdviseHugePages(void *start, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    ::madvise(start, bytes, MADV_HUGEPAGE); // a hint: without it, ordinary pages
#else
    (void)start;
    (void)bytes;
#endif
}
