// The OpenGL view: a native window with its own rendering context that hands each repaint to
// its owner and swaps the buffers afterwards.
#include "KvxPanelGL.h"

#include <QCoreApplication>
#include <QCursor>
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

// How long, in milliseconds, the pointer has to stay still over the view before its container is
// asked for a tooltip.
constexpr int HintDelayMs = 700;

} // namespace

// Only the kind of surface is settled here, ahead of the native window's creation; the window and
// context follow in CreateContext.
TvxPanelGL::TvxPanelGL(QWindow* parent) : QWindow(parent) {
    setSurfaceType(QSurface::OpenGLSurface);
}

// Clearing OnPaint first keeps the owner from being called during destruction. The context goes
// next, before the QWindow base takes the surface away.
TvxPanelGL::~TvxPanelGL() {
    OnPaint = nullptr;
    ReleaseContext();
}

// A context that is current here is unbound before it is deleted. Both members are emptied
// together because CreateContext and MakeCurrent read them as a pair to decide whether anything
// has to be made.
void TvxPanelGL::ReleaseContext() {
    if (RenderContext && QOpenGLContext::currentContext() == RenderContext.get()) {
        RenderContext->doneCurrent();
    }
    RenderContext.reset();
    DeviceContext = nullptr;
}

// Returns true at once when a context exists, so repeated calls cost nothing. On failure after
// DeviceContext is set, ReleaseContext undoes the partial work and a later call can try again; the
// native window itself is kept.
bool TvxPanelGL::CreateContext() {
    if (DeviceContext != nullptr || RenderContext) {
        return true;
    }
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(0); // the frame's own sleep is the only throttle
    // The wanted depth is split over three channels and capped at 8 bits each: 24 and 32 both give
    // 8, 16 gives 5, 15 also gives 5.
    const int channel = (WantBitsColor & 0xFF) >= 24 ? 8 : (WantBitsColor & 0xFF) / 3;
    format.setRedBufferSize(channel);
    format.setGreenBufferSize(channel);
    format.setBlueBufferSize(channel);
    format.setDepthBufferSize(WantBitsDepth & 0xFF);
    format.setStencilBufferSize(WantBitsStencil & 0xFF);
    // The format must be in place before create() makes the native window; with a handle already
    // present both steps are skipped.
    if (!handle()) {
        setFormat(format);
        create();
    }
    if (!handle()) {
        return false;
    }
    DeviceContext = this;
    RenderContext = std::make_unique<QOpenGLContext>();
    RenderContext->setFormat(format);
    if (!RenderContext->create()) {
        ReleaseContext();
        return false;
    }
    const QSurfaceFormat chosen = RenderContext->format();
    // These are the sizes granted, not those wanted. Sizes that Qt leaves at -1 count as 0, so 8
    // bits each of red, green and blue without alpha give 24.
    HasBitsColor = chosen.redBufferSize() + chosen.greenBufferSize() + chosen.blueBufferSize() +
                   std::max(chosen.alphaBufferSize(), 0);
    HasBitsDepth = std::max(chosen.depthBufferSize(), 0);
    HasBitsStencil = std::max(chosen.stencilBufferSize(), 0);
    HasBitsAccum = 0;
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    // A trial run: a context can be created and still fail to bind to this window. Afterwards the
    // caller's own context is put back, or none is left current if there was none.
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

// Creates on demand, so the first paint needs no separate setup call. On success the context stays
// current; putting the former one back is left to the caller, as Paint does.
bool TvxPanelGL::MakeCurrent() {
    if (DeviceContext == nullptr || !RenderContext) {
        if (!CreateContext()) {
            return false;
        }
    }
    return RenderContext->makeCurrent(DeviceContext);
}

void TvxPanelGL::Paint() {
    // The context and its surface are noted before MakeCurrent replaces them, since both are
    // needed to bind it again at the end.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    if (MakeCurrent()) {
        if (OnPaint) {
            OnPaint();
        }
        // Waits until the drawing commands have been carried out, so the swap and OnSwapped come
        // after finished work.
        glFinish();
        // The paint handler may have closed the window; swap only what still exists.
        if (RenderContext && DeviceContext != nullptr) {
            RenderContext->swapBuffers(DeviceContext);
            if (OnSwapped) {
                OnSwapped();
            }
        }
    }
    // This runs even when MakeCurrent failed, so the caller gets its context back on either path.
    if (previous != nullptr && previousSurface != nullptr) {
        previous->makeCurrent(previousSurface);
    } else if (QOpenGLContext* current = QOpenGLContext::currentContext()) {
        current->doneCurrent();
    }
}

// UpdatePending is set from the first request until event() takes the posted event, and further
// requests in between return at once. Painting is thus deferred to the event loop and never
// happens inside this call.
void TvxPanelGL::Invalidate() {
    if (UpdatePending) {
        return;
    }
    UpdatePending = true;
    QCoreApplication::postEvent(this, new QEvent(PanelRepaintEvent));
}

// The lookup goes through whichever context is current, not this panel's own, so it has to be
// called while the intended context is bound, for example from OnPaint.
void* TvxPanelGL::ResolveProc(const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(context->getProcAddress(name));
}

bool TvxPanelGL::event(QEvent* event) {
    if (event->type() == PanelRepaintEvent) {
        // The flag falls before Paint so that a handler can ask for the next frame from within
        // this one; cleared afterwards, it would make that request vanish.
        UpdatePending = false;
        if (isExposed()) {
            Paint();
        }
        return true;
    }
    // Stops the hint delay once the pointer is outside, then lets QWindow handle the event as
    // usual.
    if (event->type() == QEvent::Leave) {
        if (HintTimer != 0) {
            killTimer(HintTimer);
            HintTimer = 0;
        }
    }
    return QWindow::event(event);
}

// Paints directly so that newly shown contents need not wait for a posted event; a window that has
// just been covered or hidden is skipped.
void TvxPanelGL::exposeEvent(QExposeEvent*) {
    if (isExposed()) {
        Paint();
    }
}

// The event is handed over synchronously and is not passed to QWindow; without a KeyTarget the key
// has no effect here.
void TvxPanelGL::keyPressEvent(QKeyEvent* event) {
    if (KeyTarget != nullptr) {
        QCoreApplication::sendEvent(KeyTarget, event);
    }
}

void TvxPanelGL::keyReleaseEvent(QKeyEvent* event) {
    if (KeyTarget != nullptr) {
        QCoreApplication::sendEvent(KeyTarget, event);
    }
}

void TvxPanelGL::mousePressEvent(QMouseEvent* event) {
    // A click starts the delay afresh, so no hint appears right after it. Releasing the button
    // leaves the timer as it is.
    RestartHintTimer();
    if (OnMouseDown) {
        const QPoint p = event->position().toPoint();
        OnMouseDown(event->button(), p.x(), p.y());
    }
}

void TvxPanelGL::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp) {
        const QPoint p = event->position().toPoint();
        OnMouseUp(event->button(), p.x(), p.y());
    }
}

void TvxPanelGL::mouseMoveEvent(QMouseEvent* event) {
    // Stored before the timer restarts, because the later tooltip request uses this position both
    // in the view and mapped to the screen.
    HintPos = event->position().toPoint();
    RestartHintTimer();
    if (OnMouseMove) {
        OnMouseMove(HintPos.x(), HintPos.y());
    }
}

QSize TvxPanelGL::PixelSize() const {
    return size() * devicePixelRatio();
}

void TvxPanelGL::wheelEvent(QWheelEvent* event) {
    if (KeyTarget != nullptr) {
        QCoreApplication::sendEvent(KeyTarget, event);
    }
}

// The old timer is killed first so that at most one hint timer runs at a time. HintTimer holds 0
// when there is none, which also covers a panel without a HintTarget.
void TvxPanelGL::RestartHintTimer() {
    if (HintTimer != 0) {
        killTimer(HintTimer);
    }
    HintTimer = HintTarget != nullptr ? startTimer(HintDelayMs) : 0;
}

void TvxPanelGL::timerEvent(QTimerEvent* event) {
    // Timers other than the hint delay belong to the base class.
    if (event->timerId() != HintTimer) {
        QWindow::timerEvent(event);
        return;
    }
    killTimer(HintTimer);
    HintTimer = 0;
    // The target may have been cleared while the delay was running, so it is tested again before
    // the request is sent.
    if (HintTarget == nullptr) {
        return;
    }
    // The view is a native window: Qt does not start tooltips over it, so its container is
    // asked the way a resting pointer would ask it.
    QHelpEvent help(QEvent::ToolTip, HintPos, mapToGlobal(HintPos));
    QCoreApplication::sendEvent(HintTarget, &help);
}
