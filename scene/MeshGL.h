// Entry points of the compiled-vertex-array and vertex-buffer-object extensions, fetched by
// TMesh::DetectExtensions and shared by all meshes; null when the driver has none.
#pragma once

#include <GL/gl.h>

using TGenBuffersProc = void (*)(GLsizei n, GLuint* buffers);
using TDeleteBuffersProc = void (*)(GLsizei n, const GLuint* buffers);
using TBindBufferProc = void (*)(GLenum target, GLuint buffer);
using TBufferDataProc = void (*)(GLenum target, GLsizeiptr size, const void* data, GLenum usage);

using TLockArraysProc = void (*)(GLint first, GLsizei count);
using TUnlockArraysProc = void (*)();

extern TLockArraysProc glLockArraysEXTEntry;
extern TGenBuffersProc glGenBuffersEntry;
extern TDeleteBuffersProc glDeleteBuffersEntry;
extern TBindBufferProc glBindBufferEntry;
extern TBufferDataProc glBufferDataEntry;
extern TUnlockArraysProc glUnlockArraysEXTEntry;
