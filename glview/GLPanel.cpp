// The OpenGL view: a native window with its own rendering context that hands each repaint to
// its owner and swaps the buffers afterwards.
#include "GLPanel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <QWidget>

#include <GL/gl.h>

namespace {

// The event a panel posts to itself to ask for the next repaint.
const QEvent::Type PanelRepaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Milliseconds the pointer must rest before a tooltip is asked for; each press or move over the
// view starts the count again.
constexpr int HintDelayMs = 700;

} // namespace

TGLPanel::TGLPanel(QWindow* parent) : QWindow(parent) {
    setSurfaceType(QSurface::OpenGLSurface);
}

TGLPanel::~TGLPanel() {
    // The callback goes first, so nothing that happens while the window is torn down can call back
    // into the owner. The context is then released while the QWindow base still exists.
    OnPaint = nullptr;
    ReleaseContext();
}

void TGLPanel::ReleaseContext() {
    // Only the panel's own context is unbound; another one that is current on this thread stays
    // so. Both fields are cleared together, because CreateContext takes either one being set as a
    // sign that the work is done.
    if (RenderContext && QOpenGLContext::currentContext() == RenderContext.get()) {
        RenderContext->doneCurrent();
    }
    RenderContext.reset();
    Surface = nullptr;
}

bool TGLPanel::CreateContext() {
    // The failure paths below go through ReleaseContext, so a half-made context never passes this
    // test and the next call tries again.
    if (Surface != nullptr || RenderContext) {
        return true;
    }
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(0); // the frame's own sleep is the only throttle
    // The low byte of the wanted depth is shared out over red, green and blue: 32 and 24 both give
    // 8 bits each, 16 gives 16 / 3 = 5.
    const int channel = (WantBitsColor & 0xFF) >= 24 ? 8 : (WantBitsColor & 0xFF) / 3;
    format.setRedBufferSize(channel);
    format.setGreenBufferSize(channel);
    format.setBlueBufferSize(channel);
    format.setDepthBufferSize(WantBitsDepth & 0xFF);
    format.setStencilBufferSize(WantBitsStencil & 0xFF);
    // The format must be set before create(), since it takes effect when the native window is
    // made. A window that already has a handle keeps the format it was created with.
    if (!handle()) {
        setFormat(format);
        create();
    }
    if (!handle()) {
        return false;
    }
    Surface = this;
    // A Wayland compositor blends the view's buffer by its alpha, whatever the format asked for.
    OpaqueAlpha = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    RenderContext = std::make_unique<QOpenGLContext>();
    RenderContext->setFormat(format);
    if (!RenderContext->create()) {
        ReleaseContext();
        return false;
    }
    // The driver may grant something other than what was asked, so the sizes are read from the
    // created context. Qt reports -1 for a size that is not set, which counts as 0 here: 8 + 8 + 8
    // without alpha gives 24.
    const QSurfaceFormat chosen = RenderContext->format();
    HasBitsColor = chosen.redBufferSize() + chosen.greenBufferSize() + chosen.blueBufferSize() +
                   std::max(chosen.alphaBufferSize(), 0);
    HasBitsDepth = std::max(chosen.depthBufferSize(), 0);
    HasBitsStencil = std::max(chosen.stencilBufferSize(), 0);
    // Binding the context once shows that it works with this window. Whatever was current before
    // is noted first and put back afterwards, so creating the panel's context does not disturb a
    // caller that is drawing elsewhere.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    if (!RenderContext->makeCurrent(this)) {
        ReleaseContext();
        return false;
    }
    if (previous != nullptr && previousSurface != nullptr) {
        previous->makeCurrent(previousSurface);
    } else {
        RenderContext->doneCurrent();
    }
    return true;
}

bool TGLPanel::MakeCurrent() {
    if (Surface == nullptr || !RenderContext) {
        if (!CreateContext()) {
            return false;
        }
    }
    return RenderContext->makeCurrent(Surface);
}

void TGLPanel::Paint() {
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    // When the context cannot be created or bound, the whole paint is skipped: neither OnPaint nor
    // OnSwapped is called, and no buffers are swapped.
    if (MakeCurrent()) {
        if (OnPaint) {
            OnPaint();
        }
        if (OpaqueAlpha) {
            MakeOpaque();
        }
        glFinish();
        // The paint handler may have closed the window; swap only what still exists.
        if (RenderContext && Surface != nullptr) {
            RenderContext->swapBuffers(Surface);
            if (OnSwapped) {
                OnSwapped();
            }
        }
    }
    // Without an earlier context to go back to, the panel's own is unbound, so none stays current
    // after a paint. If the handler has already released it, there is nothing left to unbind.
    if (previous != nullptr && previousSurface != nullptr) {
        previous->makeCurrent(previousSurface);
    } else if (QOpenGLContext* current = QOpenGLContext::currentContext()) {
        current->doneCurrent();
    }
}

void TGLPanel::MakeOpaque() {
    // glClear obeys the scissor box and the colour mask. The scissor test is therefore turned off
    // to reach every pixel, and the mask lets only alpha through, so the picture's colours stay.
    // The pushed attributes bring back the owner's scissor state, mask and clear colour;
    // glPushAttrib needs the compatibility profile that CreateContext asks for.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

void TGLPanel::Invalidate() {
    if (UpdatePending) {
        return;
    }
    // The flag stays set until event() takes the posted event, so a burst of calls queues a single
    // repaint. Qt's event queue owns and deletes the event.
    UpdatePending = true;
    QCoreApplication::postEvent(this, new QEvent(PanelRepaintEvent));
}

void* TGLPanel::ResolveProc(const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(context->getProcAddress(name));
}

bool TGLPanel::event(QEvent* event) {
    if (event->type() == PanelRepaintEvent) {
        // Cleared before painting, so that an Invalidate from within OnPaint queues the next
        // frame; cleared afterwards, that request would be lost. A hidden view drops the repaint,
        // and exposeEvent paints when it shows again.
        UpdatePending = false;
        if (isExposed()) {
            Paint();
        }
        return true;
    }
    // A tooltip still waiting is called off once the pointer has left; the event then goes on to
    // QWindow as usual.
    if (event->type() == QEvent::Leave) {
        if (HintTimer != 0) {
            killTimer(HintTimer);
            HintTimer = 0;
        }
    }
    return QWindow::event(event);
}

void TGLPanel::exposeEvent(QExposeEvent*) {
    if (isExposed()) {
        Paint();
    }
}

void TGLPanel::keyPressEvent(QKeyEvent* event) {
    // sendEvent delivers at once, before this handler returns. With no target the key is dropped.
    if (KeyTarget != nullptr) {
        QCoreApplication::sendEvent(KeyTarget, event);
    }
}

void TGLPanel::keyReleaseEvent(QKeyEvent* event) {
    if (KeyTarget != nullptr) {
        QCoreApplication::sendEvent(KeyTarget, event);
    }
}

void TGLPanel::mousePressEvent(QMouseEvent* event) {
    RestartHintTimer();
    if (OnMouseDown) {
        // Positions are logical pixels rounded to whole numbers, not the device pixels of
        // PixelSize: at a ratio of 2, x = 10 here is column 20 of the framebuffer.
        const QPoint p = event->position().toPoint();
        OnMouseDown(event->button(), p.x(), p.y());
    }
}

void TGLPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp) {
        const QPoint p = event->position().toPoint();
        OnMouseUp(event->button(), p.x(), p.y());
    }
}

void TGLPanel::mouseMoveEvent(QMouseEvent* event) {
    // Stored before the timer starts, because timerEvent places the tooltip at this spot.
    HintPos = event->position().toPoint();
    RestartHintTimer();
    if (OnMouseMove) {
        OnMouseMove(HintPos.x(), HintPos.y());
    }
}

QSize TGLPanel::PixelSize() const {
    return size() * devicePixelRatio();
}

void TGLPanel::wheelEvent(QWheelEvent* event) {
    if (KeyTarget != nullptr) {
        QCoreApplication::sendEvent(KeyTarget, event);
    }
}

void TGLPanel::RestartHintTimer() {
    // 0 stands for no timer running. The old timer is killed first, so only one runs and the delay
    // counts from the latest movement; without a HintTarget none is started.
    if (HintTimer != 0) {
        killTimer(HintTimer);
    }
    HintTimer = HintTarget != nullptr ? startTimer(HintDelayMs) : 0;
}

void TGLPanel::timerEvent(QTimerEvent* event) {
    if (event->timerId() != HintTimer) {
        QWindow::timerEvent(event);
        return;
    }
    // Qt timers repeat, so this one is stopped at its first firing: a resting pointer asks for one
    // tooltip, and the next needs a new move or press.
    killTimer(HintTimer);
    HintTimer = 0;
    // The target may have been cleared while the timer was running.
    if (HintTarget == nullptr) {
        return;
    }
    // The view is a native window: Qt does not start tooltips over it, so its container is
    // asked the way a resting pointer would ask it.
    QHelpEvent help(QEvent::ToolTip, HintPos, mapToGlobal(HintPos));
    QCoreApplication::sendEvent(HintTarget, &help);
}
