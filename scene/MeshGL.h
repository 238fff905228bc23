// Entry points of the compiled-vertex-array extension, fetched by TMesh::DetectExtensions and
// shared by all meshes; null when the driver has none.
#pragma once

#include <GL/gl.h>

using TLockArraysProc = void (*)(GLint first, GLsizei count);
using TUnlockArraysProc = void (*)();

extern TLockArraysProc glLockArraysEXTEntry;
extern TUnlockArraysProc glUnlockArraysEXTEntry;
