// How many rasterizer threads Mesa's software renderer starts for the player's view.
#pragma once

#include <string_view>

// The rasterizer threads that serve the player's view best: one, beside the program's own thread,
// which hands it each frame before its sleep. Left to itself the software renderer starts one
// thread per core, and for a view of this size their hand-offs cost more than the drawing.
inline constexpr int SoftwareRasterizerThreads = 1;

// Sets LP_NUM_THREADS to SoftwareRasterizerThreads unless the user has set it; true when it did.
// Before the first OpenGL context of the process, which is when the renderer reads it; only Mesa's
// software renderer reads it.
bool ChooseRasterizerThreads();

// Once the view's context exists: when the variable was set by ChooseRasterizerThreads and the
// context's renderer (GL_RENDERER) is not the software one, takes it away again, so that the
// environment is the user's. Only the first call after ChooseRasterizerThreads decides.
void KeepRasterizerThreadsFor(std::string_view renderer);
