// The heap's settings for the frame loop (glibc's mallopt).
#include "HeapSettings.h"

#include <malloc.h>

void KeepFreedMemoryForTheFrames() {
    // Free memory at the heap's top is given back only beyond 256 MiB, and blocks below 32 MiB
    // come from the heap rather than from mappings of their own, so that both stay for reuse.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}
