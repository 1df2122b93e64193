// Memory for the run's arenas, straight from the system: blocks that come
// zeroed and are returned whole, the larger ones backed by large pages
// where the system offers them, so that a large run takes far fewer page
// faults. The one file of tarvo that asks the system for memory itself.
#include <new>
#include <sys/mman.h>

#include "as.h"

namespace tarvo {

uint8_t *memory_block_new(size_t size, bool large) {
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the block is made of small ones.
    if (large)
        madvise(block, size, MADV_HUGEPAGE);
#else
    (void)large;
#endif
    return static_cast<uint8_t *>(block);
}

uint8_t *memory_block_grow(uint8_t *block, size_t size, size_t new_size) {
    // The pages move rather than their bytes, and the old range is gone
    // afterwards: growing never holds the contents twice.
    void *grown = mremap(block, size, new_size, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<uint8_t *>(grown);
}

void memory_block_free(uint8_t *block, size_t size) {
    munmap(block, size);
}

} // namespace tarvo
