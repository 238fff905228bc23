// A real OpenGL context for tests: a small Qt window with a compatibility-profile context,
// current for the life of the object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QOpenGLContext;
class QWindow;

class GLTestContext {
public:
    explicit GLTestContext(int width = 64, int height = 64);
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool Valid() const { return IsValid; }
    int Width() const { return SurfaceWidth; }
    int Height() const { return SurfaceHeight; }
    // RGBA bytes of a rectangle of the back buffer, bottom row first.
    std::vector<std::uint8_t> ReadPixels(int x, int y, int width, int height) const;
    // Resolves extension entry points in the current context (for a TRenderer).
    static void* Resolve(const char* name);

private:
    std::unique_ptr<QWindow> Window;
    std::unique_ptr<QOpenGLContext> Context;
    int SurfaceWidth;
    int SurfaceHeight;
    bool IsValid = false;
};
