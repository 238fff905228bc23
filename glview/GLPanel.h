// The OpenGL view: a native window with its own rendering context that hands each repaint to
// its owner and swaps the buffers afterwards.
//
// Where it stands: glview/ stands alone, on Qt and OpenGL only; the main window puts the panel
// into its layout and draws through its OnPaint.
#pragma once

#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>

class QOpenGLContext;
class QWidget;

class TGLPanel : public QWindow {
    Q_OBJECT
public:
    using TDisplayMethod = std::function<void()>;
    using TMouseMethod = std::function<void(Qt::MouseButton button, int x, int y)>;

    explicit TGLPanel(QWindow* parent = nullptr);
    ~TGLPanel() override;

    std::int32_t WantBitsColor = 32;
    std::int32_t WantBitsDepth = 32;
    std::int32_t WantBitsStencil = 8;
    std::int32_t HasBitsColor = 0; // read back from the created context
    std::int32_t HasBitsDepth = 0;
    std::int32_t HasBitsStencil = 0;
    std::unique_ptr<QOpenGLContext> RenderContext; // nullptr until created
    QWindow* Surface = nullptr; // the surface the context draws on, set with RenderContext
    TDisplayMethod OnPaint;
    // The window system blends the view by its alpha channel (Wayland): each paint then ends
    // with every pixel's alpha set to opaque, so nothing behind the window shows through.
    bool OpaqueAlpha = false;

    // Mouse events over the view, in panel pixels; the wheel and keys go to KeyTarget.
    TMouseMethod OnMouseDown;
    TMouseMethod OnMouseUp;
    std::function<void(int x, int y)> OnMouseMove;
    // The form that previews every key typed over the view and receives the wheel.
    QObject* KeyTarget = nullptr;
    // The widget that shows tooltips for the view (its container).
    QWidget* HintTarget = nullptr;

    // Creates the surface and the rendering context if they do not exist yet.
    bool CreateContext();
    // Makes the panel's context current on the calling thread, creating it first if needed.
    bool MakeCurrent();
    // One repaint: remember the current context, make ours current, OnPaint, the opaque alpha
    // where needed, glFinish, swap, make the remembered context current again.
    void Paint();
    // Asks for one more repaint; requests made before it runs count as one.
    void Invalidate();
    // The surface's size in device pixels (the logical size times the device-pixel ratio,
    // rounded as Qt rounds it): what viewports and framebuffer reads work in.
    QSize PixelSize() const;

    // The entry point of an OpenGL function of the current context, nullptr without one.
    static void* ResolveProc(const char* name);
    // Called after a paint's buffer swap; used to report the first frame.
    std::function<void()> OnSwapped;

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void ReleaseContext();
    void MakeOpaque();
    void RestartHintTimer();

    bool UpdatePending = false;
    int HintTimer = 0;
    QPoint HintPos;
};
