#include "platform/ZeroedPages.h"

#include <cstdlib>

void *AllocateZeroedPages(size_t bytes)
{
    return std::calloc(1, bytes);
}

void FreeZeroedPages(void *block, size_t bytes)
{
    (void)bytes;
    std::free(block);
}

void AdviseHugePages(void *start, size_t bytes)
{
    (void)start;
    (void)bytes; // large pages need a privilege the program does not hold
}
