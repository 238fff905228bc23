// A real OpenGL context for tests, made with Qt on the X display the tests run under.
#include "GLTestContext.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWindow>

#include <GL/gl.h>

namespace {

// Opens a Qt window with an OpenGL context and reads back what tests draw into it. Qt needs an
// application object before a window, so one is created unless the process already has one. The
// constructor makes the context current and the destructor releases it, while Resolve asks
// whichever context is current at the call.
void EnsureApplication() {
    if (QGuiApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        // Lives until the process ends.
        new QGuiApplication(argc, argv);
    }
}

} // namespace

GLTestContext::GLTestContext(int width, int height) : SurfaceWidth(width), SurfaceHeight(height) {
    EnsureApplication();
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);

    Window = std::make_unique<QWindow>();
    Window->setSurfaceType(QSurface::OpenGLSurface);
    Window->setFormat(format);
    Window->setGeometry(0, 0, width, height);
    Window->create();

    Context = std::make_unique<QOpenGLContext>();
    Context->setFormat(format);
    if (!Context->create() || !Context->makeCurrent(Window.get())) {
        // Leaving here keeps IsValid false, which is how a test learns that there is no context.
        return;
    }
    glViewport(0, 0, width, height);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    IsValid = glGetString(GL_VERSION) != nullptr;
}

GLTestContext::~GLTestContext() {
    if (Context) {
        Context->doneCurrent();
    }
}

std::vector<std::uint8_t> GLTestContext::ReadPixels(int x, int y, int width, int height) const {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    // Rows must be packed tightly to fit the vector: an alignment of 8 would stretch a 3-pixel row
    // from 12 to 16 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void* GLTestContext::Resolve(const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}
