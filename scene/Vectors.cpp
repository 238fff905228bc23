// Zeroed storage for the geometry arrays.
#include "Vectors.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

// From this size on a block gets its own mapping.
constexpr std::size_t MappedBlockBytes = std::size_t(4) << 20;

} // namespace

void* AllocateZeroed(std::size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    if (bytes < MappedBlockBytes) {
        void* memory = std::calloc(1, bytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Fewer, larger page faults while the pool fills; without huge pages nothing changes.
    madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

void ReleaseZeroed(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) {
        return;
    }
    if (bytes < MappedBlockBytes) {
        std::free(memory);
    } else {
        munmap(memory, bytes);
    }
}
