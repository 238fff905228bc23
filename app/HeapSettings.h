// The heap's settings for the frame loop, set once before the player's windows start.
#pragma once

// Keeps freed memory in the process instead of handing it back to the system at once: the
// software renderer allocates and frees large blocks every frame, and trimming the heap made
// each frame fault those pages in again. The heap may so stay up to a few tens of megabytes
// larger than what is in use.
void KeepFreedMemoryForTheFrames();
