#pragma once

#include <cstddef>

// Large blocks of zeroed memory that are given back whole, for arrays of
// many megabytes: anonymous pages mapped from the system on POSIX systems
// (ZeroedPagesPosix.cpp), the heap elsewhere (ZeroedPagesWindows.cpp). Pages
// are only backed by memory once they are touched, so an array that is
// mostly left unread costs little.

// A block of bytes zero bytes; null when the memory is not there. Give it
// back with FreeZeroedPages and the same size.
void *AllocateZeroedPages(size_t bytes);

// Gives back a block AllocateZeroedPages made; null does nothing.
void FreeZeroedPages(void *block, size_t bytes);

// Asks the system to back a range of a block with huge pages (fewer page
// faults and translation misses for arrays walked end to end). A hint:
// nothing happens where the system has none.
void AdviseHugePages(void *start, size_t bytes);
