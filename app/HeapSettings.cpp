// The heap's settings for the frame loop (glibc's mallopt).
#include "HeapSettings.h"

#include <malloc.h>

void KeepFreedMemoryForTheFrames() {
    // Free memory at the heap's top is given back only beyond 256 MiB, so that it stays for
    // reuse. The mapping threshold is glibc's own: in steady state it rises above every block
    // that a frame or a reload asks for.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}
